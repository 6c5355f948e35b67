// control-panel --listen HOST --port PORT --cert FILE --key FILE
//               --account LOGIN PASSWORD [--domain NAME ID ADDRESS]...  (repeatable)
//               [--hosts-file FILE [--hosts-preamble TEXT]] [--journal FILE]
//               [--end-session-after login|list|selection]
//               [--fault ENDPOINT=FAULT]...
#include <iostream>

#include "standins/control-panel/ControlPanelServer.h"

int main(int argc, char** argv) {
  try {
    std::string hosts_file, preamble, session_end;
    std::vector<standins::PanelAccount> accounts;
    const auto options =
        standins::ParseOptions(argc, argv, [&](const std::string& a, const auto& next) {
          if (a == "--hosts-file") {
            hosts_file = next();
          } else if (a == "--hosts-preamble") {
            preamble = next();
          } else if (a == "--end-session-after") {
            session_end = next();
          } else if (a == "--account") {
            standins::PanelAccount account;
            account.login = next();
            account.password = next();
            accounts.push_back(account);
          } else if (a == "--domain") {
            if (accounts.empty()) throw std::invalid_argument("--domain before any --account");
            standins::PanelDomain d;
            d.name = next();
            d.id = next();
            d.address = next();
            accounts.back().domains.push_back(d);
          } else {
            return false;
          }
          return true;
        });
    if (accounts.empty()) throw std::invalid_argument("an --account is required");
    standins::BlockTerminationSignals();
    standins::ControlPanelServer server(options.cert, options.key, accounts);
    server.SetHostsPreamble(preamble);
    server.SetSessionEnd(session_end);
    if (!hosts_file.empty()) server.SetHostsFile(hosts_file);
    standins::Serve(server, options);
  } catch (const std::exception& e) {
    std::cerr << "control-panel: " << e.what() << std::endl;
    return 2;
  }
  return 0;
}
