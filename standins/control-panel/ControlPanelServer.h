// Stands in for the provider's control panel, holding every request to the exact form the
// panel's pages send, so that a wrong byte in a body is refused.
#pragma once

#include <optional>

#include "standins/common/StandinServer.h"

namespace standins {

struct PanelDomain {
  std::string name, id, address;
};

struct PanelAccount {
  std::string login, password;       // the login name is the account's main domain
  std::vector<PanelDomain> domains;  // listed in this order
};

class ControlPanelServer : public StandinServer {
 public:
  // Endpoints for faults: "entry", "login", "overview" (domain list and selection), "dns".
  ControlPanelServer(const std::string& cert_file, const std::string& key_file,
                     std::vector<PanelAccount> accounts);
  // Writes "ADDRESS NAME" lines for every domain there whenever an address changes.
  void SetHostsFile(const std::string& path);
  // Lines this file starts with, kept when it is rewritten.
  void SetHostsPreamble(const std::string& text);
  std::optional<std::string> AddressOf(const std::string& domain) const;
  // Ends a session right after the answer to STEP ("login", "list" or "selection"), as a
  // panel whose sessions time out; "" keeps them.
  void SetSessionEnd(const std::string& step);
  // Why the last request was refused, for tests to show.
  std::string LastRefusal() const;

  static const std::string& DomainListBody();

 protected:
  std::string EndpointOf(const httplib::Request& req) const override;
  void Answer(const std::string& endpoint, const httplib::Request& req,
              httplib::Response& res) override;

 private:
  struct Session {
    PanelAccount* account = nullptr;
    PanelDomain* selected = nullptr;
  };
  void Refuse(httplib::Response& res, const std::string& why);
  // What the panel answers a wrong password and any post of a session not logged in:
  // status 200 and the login form again.
  void LoginForm(httplib::Response& res, const std::string& sid, const std::string& note);
  void EndSessionAfter(const std::string& step, const std::string& sid);
  void WriteHostsFile();
  Session* SessionOf(const httplib::Request& req);
  void Login(Session& s, const std::string& sid, const httplib::Request& req,
             httplib::Response& res);
  void Overview(Session& s, const std::string& sid, const httplib::Request& req,
                httplib::Response& res);
  void Dns(Session& s, const std::string& sid, const httplib::Request& req, httplib::Response& res);

  std::vector<PanelAccount> accounts_;
  std::map<std::string, Session> sessions_;
  std::string hosts_file_, hosts_preamble_, last_refusal_, session_end_;
};

}  // namespace standins
