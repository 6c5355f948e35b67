// Display detection over plain sockets: a stale DISPLAY or WAYLAND_DISPLAY (a timer started
// from a desktop session inherits them) must give a headless run, not an abort in Qt.
#include "platform/vcl/Display.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QLibraryInfo>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace vcl {

namespace {

// How long a display on another host may take to accept a connection.
constexpr int kTcpConnectMs = 1000;

// An unset variable and one set to nothing read the same.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// An abstract name lives outside the file system and starts with a NUL byte, which the zeroed
// address supplies when the path is copied in at offset 1.
bool ConnectUnix(const std::string& path, bool abstract) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  // The limit keeps at least one zero byte after the copied path.
  if (path.empty() || path.size() + offset >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path + offset, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // In an abstract name each byte counted belongs to the name, so the length must be exact: for
  // /tmp/.X11-unix/X0 it is the offset of sun_path plus 1 plus 17.
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0;
  close(fd);
  return ok;
}

// Tries the host's addresses in turn until one accepts; each may take up to kTcpConnectMs, so a
// host with several can take a multiple of it.
bool ConnectTcp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  for (addrinfo* a = found; a && !ok; a = a->ai_next) {
    // A blocking connect could wait far longer than kTcpConnectMs on a silent host.
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      ok = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      // A refused connection also makes the socket writable, so SO_ERROR tells success from
      // failure; a poll that times out returns 0.
      ok = poll(&p, 1, kTcpConnectMs) == 1 &&
           getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    close(fd);
  }
  freeaddrinfo(found);
  return ok;
}

// DISPLAY is [host]:number[.screen]; a local one is a socket named after the number.
bool XDisplayAnswers() {
  const std::string display = Env("DISPLAY");
  // The last colon separates the number, as the host may hold colons itself: ::1:0 gives host ::1
  // and number 0.
  const auto colon = display.rfind(':');
  if (display.empty() || colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  const std::string rest = display.substr(colon + 1);
  const std::string number = rest.substr(0, rest.find('.'));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
  // A host part starting with a slash is itself the path of the socket.
  if (!host.empty() && host[0] == '/') return ConnectUnix(display.substr(0, colon), false);
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + number;
    // A server may listen on either form, so one answer is enough.
    return ConnectUnix(path, true) || ConnectUnix(path, false);
  }
  // Display n listens on TCP port 6000 + n: for box:10.0 the number is 10 and the port 6010.
  return ConnectTcp(host, 6000 + std::atoi(number.c_str()));
}

bool WaylandAnswers() {
  std::string name = Env("WAYLAND_DISPLAY");
  if (name.empty()) return false;
  // A relative name such as wayland-0 is looked up in XDG_RUNTIME_DIR; an absolute path needs no
  // directory.
  if (name[0] != '/') {
    const std::string dir = Env("XDG_RUNTIME_DIR");
    if (dir.empty()) return false;
    name = dir + "/" + name;
  }
  return ConnectUnix(name, false);
}

}  // namespace

bool PlatformPluginInstalled(const std::string& platform) {
  const QDir dir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
  // The xcb plugin's file already has the q in its name. For others the pattern is built from the
  // name: wayland gives libqwayland*.so, which also matches files with a suffix such as -egl.
  const QString prefix = platform == "xcb"
                             ? QStringLiteral("libqxcb")
                             : QStringLiteral("libq") + QString::fromStdString(platform);
  return !dir.entryList({prefix + QStringLiteral("*.so")}, QDir::Files).isEmpty();
}

namespace {

// The platform QT_QPA_PLATFORM asks for, without its options.
std::string WantedPlatform() {
  const std::string wanted = Env("QT_QPA_PLATFORM");
  // Cuts at the first colon or semicolon, so wayland;xcb gives wayland; without either, the whole
  // value stays.
  return wanted.substr(0, wanted.find_first_of(":;"));
}

// An empty wish admits both kinds of display, while offscreen or minimal fits neither test, so
// FindDisplay then connects to nothing.
bool AsksX(const std::string& wanted) { return wanted.empty() || wanted == "xcb"; }
bool AsksWayland(const std::string& wanted) {
  return wanted.empty() || wanted.rfind("wayland", 0) == 0;
}

}  // namespace

TDisplay FindDisplay() {
  const std::string wanted = WantedPlatform();
  // X is asked first, so it wins when both answer and no platform was named.
  if (AsksX(wanted) && XDisplayAnswers()) return {"xcb"};
  // A named variant such as wayland-egl is passed on as given.
  if (AsksWayland(wanted) && WaylandAnswers()) return {wanted.empty() ? "wayland" : wanted};
  return {};
}

std::vector<std::string> DisplaysAsked() {
  const std::string wanted = WantedPlatform();
  std::vector<std::string> asked;
  // Uses the same tests as FindDisplay, so a variable that the wanted platform rules out is not
  // listed.
  auto note = [&](const char* name, bool asks) {
    if (asks && !Env(name).empty()) asked.push_back(std::string(name) + "=" + Env(name));
  };
  note("DISPLAY", AsksX(wanted));
  note("WAYLAND_DISPLAY", AsksWayland(wanted));
  return asked;
}

}  // namespace vcl
