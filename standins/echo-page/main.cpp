// echo-page --listen HOST --port PORT --cert FILE --key FILE --address IP
//           [--title TEXT] [--path PATH] [--fault ENDPOINT=FAULT]... [--journal FILE]
#include <iostream>

#include "standins/echo-page/EchoPageServer.h"

int main(int argc, char** argv) {
  try {
    std::string address, title, path = "/";
    const auto options =
        standins::ParseOptions(argc, argv, [&](const std::string& a, const auto& next) {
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
    if (address.empty()) throw std::invalid_argument("--address is required");
    standins::BlockTerminationSignals();
    standins::EchoPageServer server(options.cert, options.key, address);
    if (!title.empty()) server.SetTitle(title);
    server.SetPath(path);
    standins::Serve(server, options);
  } catch (const std::exception& e) {
    std::cerr << "echo-page: " << e.what() << std::endl;
    return 2;
  }
  return 0;
}
