// gethostbyname over glibc's NSS resolver, so /etc/hosts and resolv.conf apply as anywhere.
#include "platform/winsock/Winsock.h"

#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace winsock {

namespace {

// Answers Winsock-style calls through glibc's reentrant resolver. WSAStartup must succeed before a
// lookup, and a process-wide count lets each WSACleanup undo one startup. The last error and the
// lookup's storage are per thread, so threads do not overwrite each other's results.
std::atomic<int> g_startups{0};
thread_local int t_last_error = 0;

struct ThreadEntry {
  ::hostent entry{};
  std::vector<char> buffer = std::vector<char>(16 * 1024);
  HOSTENT result{};
};
thread_local ThreadEntry t_entry;

int MapHErrno(int h) {
  switch (h) {
    case HOST_NOT_FOUND:
      return WSAHOST_NOT_FOUND;
    case TRY_AGAIN:
      return WSATRY_AGAIN;
    case NO_RECOVERY:
      return WSANO_RECOVERY;
    case NO_DATA:
      return WSANO_DATA;
    default:
      return WSANO_RECOVERY;
  }
}

}  // namespace

int WSAStartup(std::uint16_t wVersionRequested, WSADATA* data) {
  // The major version is the low byte: 0x0101 asks for 1.1, 0x0002 for 2.0.
  const int major = wVersionRequested & 0xFF, minor = wVersionRequested >> 8;
  if (major < 1 || (major == 1 && minor < 1)) return 10092;  // WSAVERNOTSUPPORTED
  if (data) *data = WSADATA{0x0101, 0x0202};
  ++g_startups;
  return 0;
}

HOSTENT* gethostbyname(const char* name) {
  if (g_startups.load() == 0) {
    t_last_error = WSANOTINITIALISED;
    return nullptr;
  }
  ThreadEntry& t = t_entry;
  ::hostent* found = nullptr;
  int herr = 0;
  int rc;
  // ERANGE means the buffer was too small, so it doubles, 16 KiB to 32 KiB and on, and this thread
  // keeps the larger one.
  while ((rc = ::gethostbyname_r(name, &t.entry, t.buffer.data(), t.buffer.size(), &found,
                                 &herr)) == ERANGE)
    t.buffer.resize(t.buffer.size() * 2);
  if (rc != 0 || !found) {
    t_last_error = MapHErrno(herr);
    return nullptr;
  }
  t_last_error = 0;
  // Only pointers are copied; the names and addresses stay in this thread's buffer.
  t.result = HOSTENT{found->h_name, found->h_aliases, static_cast<short>(found->h_addrtype),
                     static_cast<short>(found->h_length), found->h_addr_list};
  return &t.result;
}

int WSAGetLastError() { return t_last_error; }

int WSACleanup() {
  if (g_startups.load() == 0) {
    t_last_error = WSANOTINITIALISED;
    return -1;
  }
  --g_startups;
  return 0;
}

}  // namespace winsock
