// name-server --listen ADDRESS [--port PORT] [--answer NAME ADDRESS]... [--delay MS | --drop]
// A name server on UDP that stands in for the system's: it answers A queries for the names
// it is given (NXDOMAIN for any other), after a delay, or drops every query.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "standins/common/StandinServer.h"

namespace {

// The query's name, lower-cased and dotted, and where its question ends; empty if malformed.
std::string QuestionName(const unsigned char* q, size_t size, size_t& end) {
  std::string name;
  size_t at = 12;
  while (at < size && q[at] != 0) {
    const size_t length = q[at++];
    if (length > 63 || at + length > size) return {};
    if (!name.empty()) name += '.';
    for (size_t i = 0; i < length; ++i) name += static_cast<char>(std::tolower(q[at + i]));
    at += length;
  }
  end = at + 1 + 4;  // the root label, then type and class
  return end <= size ? name : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  std::string listen = "127.0.0.53";
  int port = 53;
  long delay_ms = 0;
  bool drop = false;
  std::map<std::string, in_addr> answers;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      auto next = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
        return argv[++i];
      };
      if (a == "--listen") {
        listen = next();
      } else if (a == "--port") {
        port = std::stoi(next());
      } else if (a == "--delay") {
        delay_ms = std::stol(next());
      } else if (a == "--drop") {
        drop = true;
      } else if (a == "--answer") {
        const std::string name = next();
        in_addr address{};
        if (inet_pton(AF_INET, next().c_str(), &address) != 1)
          throw std::invalid_argument("not an IPv4 address for " + name);
        answers[name] = address;
      } else {
        throw std::invalid_argument("unknown option " + a);
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "name-server: " << e.what() << std::endl;
    return 2;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || inet_pton(AF_INET, listen.c_str(), &self.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
    std::cerr << "name-server: cannot listen on " << listen << ":" << port << std::endl;
    return 1;
  }
  standins::BlockTerminationSignals();
  std::thread([fd, delay_ms, drop, answers] {
    unsigned char q[512];
    for (;;) {
      sockaddr_in peer{};
      socklen_t peer_size = sizeof peer;
      const ssize_t n =
          recvfrom(fd, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&peer), &peer_size);
      if (n < 12 || drop) continue;
      size_t end = 0;
      const std::string name = QuestionName(q, static_cast<size_t>(n), end);
      if (name.empty()) continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      std::string r(reinterpret_cast<char*>(q), end);  // header and question, as asked
      const bool type_a = q[end - 4] == 0 && q[end - 3] == 1;
      const auto found = answers.find(name);
      r[2] = static_cast<char>(0x80 | (q[2] & 0x01));  // a response; the query's RD
      r[3] = static_cast<char>(0x80 | (found == answers.end() ? 3 : 0));  // RA; NXDOMAIN
      r[4] = 0, r[5] = 1;                                                 // one question
      r[6] = 0, r[7] = found != answers.end() && type_a ? 1 : 0;
      std::memset(&r[8], 0, 4);
      if (r[7]) {
        const unsigned char rr[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
        r.append(reinterpret_cast<const char*>(rr), sizeof rr);
        r.append(reinterpret_cast<const char*>(&found->second), 4);
      }
      sendto(fd, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&peer), peer_size);
    }
  }).detach();
  std::cout << "listening on " << listen << ":" << port << std::endl;
  standins::WaitForTermination();
  return 0;
}
