// echo-page --listen HOST --port PORT --cert FILE --key FILE --address IP
//           [--title TEXT] [--path PATH] [--fault ENDPOINT=FAULT]... [--journal FILE]
#include <iostream>

#include "standins/echo-page/EchoPageServer.h"

namespace {

// Turns the command line into one configured echo server and hands it to Serve. Help ends with
// status 0 before anything is parsed; an exception from parsing, setup or serving is printed and
// ends with 2.
constexpr const char* kUsage =
    "Usage: echo-page --cert FILE --key FILE --address IP [OPTION]...\n"
    "A local stand-in of the external-IP echo page, over HTTPS: a page whose title is IP.\n"
    "  --address IP   the address the page reports\n"
    "  --title TEXT   the page's title instead of the address\n"
    "  --path PATH    where the page is (/)\n"
    "Fault endpoints: root (the page), post (any POST).\n";

}  // namespace

int main(int argc, char** argv) {
  if (standins::AsksForHelp(argc, argv)) {
    std::cout << kUsage << standins::CommonOptionsHelp();
    return 0;
  }
  try {
    std::string address, title, path = "/";
    const auto options =
        standins::ParseOptions(argc, argv, [&](const std::string& a, const auto& next) {
          // next() is called only in a matching branch, so an option unknown here keeps its value
          // unread when false is returned.
          if (a == "--address")
            address = next();
          else if (a == "--title")
            title = next();
          else if (a == "--path")
            path = next();
          else
            return false;
          return true;
        });
    // Needed even with --title, which replaces the address only afterwards.
    if (address.empty()) throw std::invalid_argument("--address is required");
    // Threads inherit their creator's signal mask, so this precedes the server.
    standins::BlockTerminationSignals();
    standins::EchoPageServer server(options.cert, options.key, address);
    // An empty --title counts as none.
    if (!title.empty()) server.SetTitle(title);
    server.SetPath(path);
    standins::Serve(server, options);
  } catch (const std::exception& e) {
    std::cerr << "echo-page: " << e.what() << std::endl;
    return 2;
  }
  return 0;
}
