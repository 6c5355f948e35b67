// Stands in for the external-IP echo page: its root answers with the caller's "public" address
// as the page title.
#pragma once

#include "standins/common/StandinServer.h"

namespace standins {

class EchoPageServer : public StandinServer {
 public:
  // Endpoints for faults: "root" (GET of the page's path, / unless set) and "post" (any POST, which
  // it answers with the number of body bytes it got).
  EchoPageServer(const std::string& cert_file, const std::string& key_file, std::string address);
  // The title the root page gives, in place of the address (for pages that are not one).
  void SetTitle(const std::string& title);
  // Where the page is, for an echo URL with a path; before Start.
  void SetPath(const std::string& path);

 protected:
  std::string EndpointOf(const httplib::Request& req) const override;
  void Answer(const std::string& endpoint, const httplib::Request& req,
              httplib::Response& res) override;

 private:
  std::string title_, path_ = "/";
};

}  // namespace standins
