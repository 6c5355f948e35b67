// echo-page --listen HOST --port PORT --cert FILE --key FILE --address IP
//           [--title TEXT] [--fault ENDPOINT=SPEC]... [--journal FILE]
#include <iostream>

#include "standins/echo-page/EchoPageServer.h"

int main(int argc, char** argv) {
  std::string host = "127.0.0.1", cert, key, address, title, journal;
  int port = 0;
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
      else if (a == "--address")
        address = next();
      else if (a == "--title")
        title = next();
      else if (a == "--journal")
        journal = next();
      else if (a == "--fault") {
        const std::string spec = next();
        const auto eq = spec.find('=');
        faults.emplace_back(spec.substr(0, eq), standins::ParseFault(spec.substr(eq + 1)));
      } else
        throw std::invalid_argument("unknown option " + a);
    }
    if (cert.empty() || key.empty() || address.empty())
      throw std::invalid_argument("--cert, --key and --address are required");
    standins::BlockTerminationSignals();
    standins::EchoPageServer server(cert, key, address);
    if (!title.empty()) server.SetTitle(title);
    for (const auto& [endpoint, fault] : faults) server.SetFault(endpoint, fault);
    if (!journal.empty()) server.SetJournalFile(journal);
    const int bound = server.Start(host, port);
    std::cout << "listening on " << host << ":" << bound << std::endl;
    standins::WaitForTermination();
    server.Stop();
  } catch (const std::exception& e) {
    std::cerr << "echo-page: " << e.what() << std::endl;
    return 2;
  }
  return 0;
}
