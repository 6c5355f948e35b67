// control-panel --listen HOST --port PORT --cert FILE --key FILE
//               --account LOGIN PASSWORD [--domain NAME ID ADDRESS]...  (repeatable)
//               [--hosts-file FILE [--hosts-preamble TEXT]] [--journal FILE]
//               [--end-session-after login|list|selection]
//               [--fault ENDPOINT=FAULT]...
#include <iostream>

#include "standins/control-panel/ControlPanelServer.h"

namespace {

// Covers only the options handled in main; the help for the common ones is printed after it.
constexpr const char* kUsage =
    "Usage: control-panel --cert FILE --key FILE --account LOGIN PASSWORD\n"
    "                     [--domain NAME ID ADDRESS]... [OPTION]...\n"
    "A local stand-in of the provider's control panel, over HTTPS: entry page, login, domain\n"
    "list, selection and DNS settings, for the accounts and domains given.\n"
    "  --account LOGIN PASSWORD   an account (repeatable); the --domain options after it are\n"
    "                             its domains, each with its 9-character ID and address\n"
    "  --hosts-file FILE          rewrites FILE with \"ADDRESS NAME\" lines for the domains\n"
    "                             whenever a DNS post changes an address\n"
    "  --hosts-preamble TEXT      written at the top of that file\n"
    "  --end-session-after STEP   ends the session after login, list or selection\n"
    "Fault endpoints: entry, login, overview (domain list and selection), dns.\n";

}  // namespace

int main(int argc, char** argv) {
  // Comes before parsing, so that help works without the required options, and goes to standard
  // output with status 0.
  if (standins::AsksForHelp(argc, argv)) {
    std::cout << kUsage << standins::CommonOptionsHelp();
    return 0;
  }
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
            // A domain joins the account named last, so the order of options matters: two accounts
            // followed by one domain give that domain to the second.
            if (accounts.empty()) throw std::invalid_argument("--domain before any --account");
            standins::PanelDomain d;
            d.name = next();
            d.id = next();
            d.address = next();
            accounts.back().domains.push_back(d);
          } else {
            // Tells ParseOptions that the option is unknown here as well.
            return false;
          }
          return true;
        });
    if (accounts.empty()) throw std::invalid_argument("an --account is required");
    // New threads inherit the signal mask, so this must precede anything that could start one.
    standins::BlockTerminationSignals();
    standins::ControlPanelServer server(options.cert, options.key, accounts);
    // The settings are made before Serve, so they hold from the first request. SetSessionEnd
    // throws on an unknown step, which ends the program before it listens.
    server.SetHostsPreamble(preamble);
    server.SetSessionEnd(session_end);
    if (!hosts_file.empty()) server.SetHostsFile(hosts_file);
    standins::Serve(server, options);
  } catch (const std::exception& e) {
    // Bad options and failures while setting up or serving all end here, with a message and status
    // 2.
    std::cerr << "control-panel: " << e.what() << std::endl;
    return 2;
  }
  return 0;
}
