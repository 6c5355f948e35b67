// The Windows Sockets 1.1 calls the resolution check makes, over the system's resolver.
#pragma once

#include <cstdint>

namespace winsock {

inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;
inline constexpr int WSANOTINITIALISED = 10093;

struct WSADATA {
  std::uint16_t wVersion;
  std::uint16_t wHighVersion;
};

struct HOSTENT {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;
};

// 0 when the library is ready for the version asked (1.1 and later).
int WSAStartup(std::uint16_t wVersionRequested, WSADATA* data);
// The host entry for `name`, addresses in the resolver's order; null on failure, with the
// reason in WSAGetLastError. The entry stays valid until this thread's next lookup.
HOSTENT* gethostbyname(const char* name);
int WSAGetLastError();
int WSACleanup();

}  // namespace winsock
