// x-ping DISPLAY_NUMBER WINDOW SECONDS: pings a window the way a window manager does
// (_NET_WM_PING, over the X protocol with no library) every 100 ms for SECONDS, and prints
// the longest the window's program took to answer, in milliseconds. A program whose GUI
// thread is blocked answers only once it is free, as it repaints only then.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int fd = -1;

bool ReadAll(void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void Send(const std::vector<uint8_t>& request) {
  if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
    std::exit(3);
}

void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)});
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Reads one event, reply or error (32 bytes, plus a reply's extra data).
bool Next(uint8_t (&packet)[32]) {
  if (!ReadAll(packet, 32)) return false;
  if (packet[0] == 1) {
    std::vector<uint8_t> extra(Get32(packet + 4) * 4);
    if (!extra.empty() && !ReadAll(extra.data(), extra.size())) return false;
  }
  return true;
}

uint32_t InternAtom(const std::string& name) {
  std::vector<uint8_t> r = {16, 0};
  Put16(r, uint16_t(2 + (name.size() + 3) / 4));
  Put16(r, uint16_t(name.size()));
  Put16(r, 0);
  r.insert(r.end(), name.begin(), name.end());
  while (r.size() % 4) r.push_back(0);
  Send(r);
  uint8_t packet[32];
  while (Next(packet))
    if (packet[0] == 1) return Get32(packet + 8);
  std::exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: x-ping DISPLAY_NUMBER WINDOW SECONDS\n");
    return 2;
  }
  const uint32_t window = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0));
  const double seconds = std::atof(argv[3]);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%s", argv[1]);
  fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 3;
  Send({'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  uint8_t head[8];
  if (!ReadAll(head, 8) || head[0] != 1) return 3;
  std::vector<uint8_t> setup((head[6] | head[7] << 8) * 4);
  if (!ReadAll(setup.data(), setup.size())) return 3;
  const size_t vendor = (setup[16] | setup[17] << 8), formats = setup[21];
  const uint32_t root = Get32(&setup[32 + (vendor + 3) / 4 * 4 + formats * 8]);
  const uint32_t protocols = InternAtom("WM_PROTOCOLS"), ping = InternAtom("_NET_WM_PING");
  // The answer goes to the root window, to whoever listens for its structure's changes (as
  // Qt sends it; a window manager's own mask, SubstructureRedirect, is one a test cannot take).
  std::vector<uint8_t> listen = {2, 0};
  Put16(listen, 4);
  Put32(listen, root);
  Put32(listen, 0x800);    // the event mask
  Put32(listen, 0x20000);  // StructureNotify
  Send(listen);

  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  long longest = 0;
  for (uint32_t stamp = 1; Clock::now() < end; ++stamp) {
    std::vector<uint8_t> send = {25, 0};
    Put16(send, 11);
    Put32(send, window);
    Put32(send, 0);  // to the window's own program
    send.insert(send.end(), {33, 32, 0, 0});
    Put32(send, window);
    Put32(send, protocols);
    for (uint32_t word : {ping, stamp, window, 0u, 0u}) Put32(send, word);
    const auto sent = Clock::now();
    Send(send);
    for (bool answered = false; !answered;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0) return 4;  // no answer in a minute: a hang
      uint8_t packet[32];
      if (!Next(packet)) return 3;
      answered =
          (packet[0] & 0x7F) == 33 && Get32(packet + 12) == ping && Get32(packet + 16) == stamp;
    }
    const long took = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
    longest = std::max(longest, took);
    usleep(100000);
  }
  std::printf("%ld\n", longest);
  return 0;
}
