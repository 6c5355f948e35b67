// Resolution check over Windows Sockets 1.1.
#include "address/DomainResolution.h"

#include "platform/winsock/Winsock.h"

namespace address {

rtl::AnsiString ResolveDomain(const rtl::AnsiString& Domain) {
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
  return resolved;
}

bool DomainResolvesToIP(const rtl::AnsiString& Domain, const rtl::AnsiString& Address,
                        rtl::AnsiString* Resolved) {
  rtl::AnsiString resolved = ResolveDomain(Domain);
  const bool same = Address == resolved;
  if (Resolved) *Resolved = std::move(resolved);
  return same;
}

}  // namespace address
