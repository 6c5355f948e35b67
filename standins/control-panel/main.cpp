// control-panel --listen HOST --port PORT --cert FILE --key FILE
//               --account LOGIN PASSWORD [--domain NAME ID ADDRESS]...  (repeatable)
//               [--hosts-file FILE [--hosts-preamble TEXT]] [--journal FILE]
//               [--fault ENDPOINT=SPEC]...
#include <iostream>

#include "standins/control-panel/ControlPanelServer.h"

int main(int argc, char** argv) {
  std::string host = "127.0.0.1", cert, key, hosts_file, preamble, journal;
  int port = 0;
  std::vector<standins::PanelAccount> accounts;
  std::vector<std::pair<std::string, standins::Fault>> faults;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      auto next = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
        return argv[++i];
      };
      if (a == "--listen")
        host = next();
      else if (a == "--port")
        port = std::stoi(next());
      else if (a == "--cert")
        cert = next();
      else if (a == "--key")
        key = next();
      else if (a == "--hosts-file")
        hosts_file = next();
      else if (a == "--hosts-preamble")
        preamble = next();
      else if (a == "--journal")
        journal = next();
      else if (a == "--account") {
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
      } else if (a == "--fault") {
        const std::string spec = next();
        const auto eq = spec.find('=');
        faults.emplace_back(spec.substr(0, eq), standins::ParseFault(spec.substr(eq + 1)));
      } else
        throw std::invalid_argument("unknown option " + a);
    }
    if (cert.empty() || key.empty() || accounts.empty())
      throw std::invalid_argument("--cert, --key and an --account are required");
    standins::BlockTerminationSignals();
    standins::ControlPanelServer server(cert, key, accounts);
    server.SetHostsPreamble(preamble);
    if (!hosts_file.empty()) server.SetHostsFile(hosts_file);
    if (!journal.empty()) server.SetJournalFile(journal);
    for (const auto& [endpoint, fault] : faults) server.SetFault(endpoint, fault);
    const int bound = server.Start(host, port);
    std::cout << "listening on " << host << ":" << bound << std::endl;
    standins::WaitForTermination();
    server.Stop();
  } catch (const std::exception& e) {
    std::cerr << "control-panel: " << e.what() << std::endl;
    return 2;
  }
  return 0;
}
