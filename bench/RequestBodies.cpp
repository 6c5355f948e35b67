// bench-bodies: the program's own URLs and request bodies, so the reference client sends
// byte for byte what the program sends.
//   bench-bodies urls SID               echo, entry, login, overview and DNS URLs, one a line
//   bench-bodies login DOMAIN PASSWORD  bench-bodies selection ID  bench-bodies dns IP DOMAIN
#include <iostream>
#include <string>

#include "panel/DnsAddress.h"
#include "panel/Endpoints.h"
#include "panel/SessionLogin.h"

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "urls" && argc == 3) {
    std::cout << panel::CurrentEndpoints().ExternalIPEchoURL << "\n"
              << panel::EntryURL() << "\n"
              << panel::LoginURL(argv[2]) << "\n"
              << panel::DomainOverviewURL(argv[2]) << "\n"
              << panel::DnsUpdateURL(argv[2]) << "\n";
  } else if (what == "login" && argc == 4) {
    std::cout << panel::LoginBody(argv[2], argv[3]);
  } else if (what == "selection" && argc == 3) {
    std::cout << panel::SelectionBody(argv[2]);
  } else if (what == "dns" && argc == 4) {
    panel::Octets ip;
    std::string rest = argv[2];
    for (auto& octet : ip) {
      const auto dot = rest.find('.');
      octet = rest.substr(0, dot);
      rest = dot == std::string::npos ? "" : rest.substr(dot + 1);
    }
    std::cout << panel::DnsBody(ip, argv[3]);
  } else {
    std::cerr << "usage: bench-bodies urls SID | login DOMAIN PASSWORD | selection ID | "
                 "dns IP DOMAIN\n";
    return 2;
  }
  return 0;
}
