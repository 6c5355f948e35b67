// Answers as the external echo page does: a page whose title is the caller's address.
#include "standins/echo-page/EchoPageServer.h"

namespace standins {

// EndpointOf sorts a request into an endpoint name, and Answer builds the page for such a name.
// The title may change while requests are served, so mutex_ guards it; path_ is read without a
// lock and must be settled first.
EchoPageServer::EchoPageServer(const std::string& cert_file, const std::string& key_file,
                               std::string address)
    : StandinServer(cert_file, key_file), title_(std::move(address)) {}

void EchoPageServer::SetTitle(const std::string& title) {
  std::lock_guard lock(mutex_);
  title_ = title;
}

void EchoPageServer::SetPath(const std::string& path) { path_ = path; }

std::string EchoPageServer::EndpointOf(const httplib::Request& req) const {
  if (req.method == "POST") return "post";
  // With path_ "/ip", a GET of /ip is "root" and a GET of / gives the empty name.
  return req.path == path_ ? "root" : "";
}

void EchoPageServer::Answer(const std::string& endpoint, const httplib::Request& req,
                            httplib::Response& res) {
  if (endpoint == "post") {
    Page(res, "Received", "<p>" + std::to_string(req.body.size()) + " bytes</p>");
    return;
  }
  std::string title;
  {
    // Copying under the lock keeps title and body alike if SetTitle runs meanwhile.
    std::lock_guard lock(mutex_);
    title = title_;
  }
  Page(res, title,
       "<p>Your address is " + HtmlEscape(title) + ".</p><p><a href=\"/\">Check again</a></p>");
}

}  // namespace standins
