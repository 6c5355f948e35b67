// Asks the system resolver, through the Winsock calls, whether the domain already points at
// the address, so that a run with nothing to do sends nothing.
#include "address/DomainResolution.h"

#include "platform/winsock/Winsock.h"

namespace address {

bool DomainResolvesToIP(const rtl::AnsiString& Domain, const rtl::AnsiString& Address) {
  using namespace winsock;
  WSADATA data;
  if (WSAStartup(0x0101, &data) != 0) throw rtl::Exception("Winsock is not responding.\"");

  rtl::AnsiString host = Domain;
  if (const std::size_t at = rtl::Pos("//", host)) host.erase(0, at + 1);
  if (const std::size_t at = rtl::Pos("/", host)) host.erase(at - 1);

  rtl::AnsiString error, resolved;
  HOSTENT* entry = gethostbyname(host.c_str());
  const int code = WSAGetLastError();
  if (code != 0 || !entry || !entry->h_addr_list || !entry->h_addr_list[0]) {
    error = "WinSock Error: " + std::to_string(code) + ".  Could not continue.";
  } else {
    const auto* bytes = reinterpret_cast<const unsigned char*>(entry->h_addr_list[0]);
    for (int i = 0; i < entry->h_length; ++i) {
      if (i) resolved += '.';
      resolved += std::to_string(bytes[i]);
    }
  }
  WSACleanup();
  if (!error.empty()) throw rtl::Exception(error);
  return Address == resolved;
}

}  // namespace address
