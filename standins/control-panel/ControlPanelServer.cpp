// Answers as the provider's control panel does, and refuses any request not in the form its
// pages send.
#include "standins/control-panel/ControlPanelServer.h"

#include <cstring>
#include <random>

namespace standins {

namespace {

// The domain-list request as the panel's own page sends it.
const char kDomainList[] =
    "__lf=MCPrivacyFlow&__sendingdata=1&__currentindex%5BDomainOverview%5D=0&"
    "__SYNT%3Ad1e523d0%3AdomainFilter.Set=true&__SYNT%3Ad1e523d0%3AextendedDomainFilter.Set=true&"
    "__SYNT%3Ad1e523d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=extendedDomainFilter&"
    "__SYNT%3Ad1e523d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=domainFilter&"
    "__SYNT%3Ad1e629d0%3AdomainPager.ShowNext=true&"
    "__SYNT%3Ad1e629d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=domainPager&"
    "__SYNT%3Ad1e635d0%3AdomainPager.ShowLast=true&"
    "__SYNT%3Ad1e635d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=domainPager&"
    "__SYNT%3Ad1e652d0%3AdomainPager.Interval=5&"
    "__SYNT%3Ad1e652d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=domainPager&"
    "__SYNT%3Ad1e672d0%3AdomainPager.Interval=20&"
    "__SYNT%3Ad1e672d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=domainPager&"
    "__SYNT%3Ad1e682d0%3AdomainPager.Interval=50&"
    "__SYNT%3Ad1e682d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=domainPager&foo=&"
    "__SYNT%3Ad1e1108d0%3A__pageflow=settings_wizard_flow&__SYNT%3Ad1e1117d0%3A__pageflow=MCFlow&"
    "__SYNT%3Ad1e1126d0%3A__pageflow=dns_wizard_flow&"
    "__SYNT%3Ad1e1136d0%3A__pageflow=subdomain_delete_flow&"
    "__SYNT%3Ad1e1154d0%3A__pageflow=settings_info_flow&domainFilter.DomainnameSubstring=&"
    "__SYNT%3Ad1e1187d0%3AdomainFilter.Set=true&__SYNT%3Ad1e1187d0%3AextendedDomainFilter.Set=true&"
    "__SYNT%3Ad1e1187d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=extendedDomainFilter&"
    "__SYNT%3Ad1e1187d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=domainFilter&domainFilter.DomainType="
    "all&"
    "extendedDomainFilter.TargetType=all&extendedDomainFilter.FrontpageStatus=all&"
    "__SYNT%3Ad1e1295d0%3AdomainFilter.Set=true&__SYNT%3Ad1e1295d0%3AextendedDomainFilter.Set=true&"
    "__SYNT%3Ad1e1295d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=extendedDomainFilter&"
    "__SYNT%3Ad1e1295d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=domainFilter&"
    "__SYNT%3Ad1e1395d0%3AselectDomain.Action=reset&__SYNT%3Ad1e1395d0%3AdomainOrder.OrderBy="
    "domainname&"
    "__SYNT%3Ad1e1395d0%3AdomainOrder.OrderAscending=true&"
    "__SYNT%3Ad1e1395d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=selectDomain&"
    "__SYNT%3Ad1e1395d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=domainOrder&"
    "__SYNT%3Ad1e1502d0%3AselectDomain.Action=reset&__SYNT%3Ad1e1502d0%3AdomainOrder.OrderBy="
    "domaintype&"
    "__SYNT%3Ad1e1502d0%3AdomainOrder.OrderAscending=false&"
    "__SYNT%3Ad1e1502d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=selectDomain&"
    "__SYNT%3Ad1e1502d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=domainOrder&"
    "__SYNT%3Ad1e1702d0%3AselectDomain.Action=reset&__SYNT%3Ad1e1702d0%3AdomainOrder.OrderBy=state&"
    "__SYNT%3Ad1e1702d0%3AdomainOrder.OrderAscending=false&"
    "__SYNT%3Ad1e1702d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=selectDomain&"
    "__SYNT%3Ad1e1702d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=domainOrder&&"
    "__SBMT%3Ad1e682d0%3A.x=12&__SBMT%3Ad1e682d0%3A.y=10&__pageflow=dns_flow2";

// The DNS settings form, field by field; "*" marks a value the user supplies.
const char* const kDnsFields[] = {
    "__lf=dns_flow2",
    "__sendingdata=1",
    "__currentindex%5BDomainNGDnsUpdate%5D=0",
    "dnsUpdate.UseCname=0",
    "dnsUpdate.Cname=",
    "dnsUpdate.UseCompanyNameserver=1",
    "dnsUpdate.Nameserver0=",
    "dnsUpdate.UseCompanySecondaryNameserver=0",
    "dnsUpdate.Nameserver1=",
    "dnsUpdate.Nameserver2=",
    "dnsUpdate.Nameserver3=",
    "dnsUpdate.SelectIP=2",
    "dnsUpdate.IP0=*",
    "dnsUpdate.IP1=*",
    "dnsUpdate.IP2=*",
    "dnsUpdate.IP3=*",
    "dnsUpdate.UseCompanyMx=1",
    "dnsUpdate.UseCompanyMx=0",
    "dnsUpdate.Mx0=*",
    "dnsUpdate.Mx0Prio=10",
    "dnsUpdate.Mx1=",
    "dnsUpdate.Mx1Prio=",
    "dnsUpdate.UseBackupMx=0",
    "dnsUpdate.Mx2=",
    "dnsUpdate.Mx2Prio=",
    "dnsUpdate.Mx3=",
    "dnsUpdate.Mx3Prio=",
    "__SYNT%3Ad1e1879d0%3AdnsReset.Reset=true",
    "__SYNT%3Ad1e1879d0%3A__CMD%5BDomainNGDnsUpdate%5D%3ASELWRP=dnsReset",
    "__SBMT%3Ad1e1895d0%3A.x=18",
    "__SBMT%3Ad1e1895d0%3A.y=15"};

// An empty string gives one empty field, never zero, and neighbouring separators keep the empty
// field between them: "a&&b" gives "a", "" and "b". Login and Dns rely on this, because they count
// the fields and match them by position.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == sep)
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// Decodes a form value, refusing any spelling the panel's pages would not produce: a byte
// that should have been escaped, lower-case hex, or an escape of a byte that needs none.
std::optional<std::string> StrictDecode(const std::string& raw) {
  // The bytes that must appear unescaped. The test for c comes first because strchr also finds the
  // terminating zero of its string, so a zero byte would otherwise count as plain.
  auto plain = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c && std::strchr("!$'()*-.@_", c));
  };
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both hex digits must lie inside the string: "%4" has size 2, so at i = 0 the test is 2 >=
      // 2 and the value is refused.
      if (i + 2 >= raw.size()) return std::nullopt;
      auto hex = [](char h) {
        return h >= '0' && h <= '9' ? h - '0' : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
      };
      const int hi = hex(raw[i + 1]), lo = hex(raw[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      const auto b = static_cast<unsigned char>(hi * 16 + lo);
      // Each byte has one accepted spelling. "%2F" decodes to a slash, but "%41" is refused
      // because A is plain, and "%20" because a space is written as "+". Zero needs its own test,
      // since plain() is false for it.
      if (plain(b) || b == ' ' || b == 0) return std::nullopt;
      out += static_cast<char>(b);
      i += 2;
    } else if (plain(c)) {
      out += static_cast<char>(c);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// The length is checked before std::stoi, so the number is at most 999 and the conversion can't
// overflow. With digits only, stoi can't throw either. "255" passes; "256", "" and "-1" don't.
bool IsOctet(const std::string& s) {
  if (s.empty() || s.size() > 3) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return std::stoi(s) <= 255;
}

std::string NewSessionID() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // One generator per thread, so drawing an ID needs no lock of its own.
  thread_local std::mt19937 rng{std::random_device{}()};
  // Both bounds are inclusive: 0 to 35 covers the 36 characters and leaves out the array's
  // terminating zero.
  std::uniform_int_distribution<int> pick(0, 35);
  std::string id;
  for (int i = 0; i < 38; ++i) id += kChars[pick(rng)];
  return id;
}

// These prefixes differ right after "/xml/config", by a slash or a semicolon, and then by page
// name, so a target can match only one of them. EndpointOf and SidOf both match against them.
const std::string kOverviewPrefix = "/xml/config/DomainOverview;jsessionid=";
const std::string kDnsPrefix = "/xml/config/DomainNGDnsUpdate;jsessionid=";
const std::string kLoginPrefix = "/xml/config;jsessionid=";

// The session ID in a target of the form PREFIX + SID + SUFFIX, or nothing.
std::optional<std::string> SessionIn(const std::string& target, const std::string& prefix,
                                     const std::string& suffix) {
  // The length test keeps prefix and suffix from overlapping in a short target, and keeps the
  // unsigned subtractions below from wrapping round.
  if (target.rfind(prefix, 0) != 0 || target.size() < prefix.size() + suffix.size())
    return std::nullopt;
  if (target.compare(target.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::nullopt;
  std::string sid = target.substr(prefix.size(), target.size() - prefix.size() - suffix.size());
  // Keeps a query or another parameter from passing as part of the ID. With the login form's empty
  // suffix, a target ending in "?__frame=" would otherwise match with the query inside the ID. An
  // empty ID does pass here, but no session is stored under one.
  if (sid.find_first_of("?/;&") != std::string::npos) return std::nullopt;
  return sid;
}

// Tries the same prefix and suffix pairs as EndpointOf. A target form added to one must be added
// to the other, or its requests would be routed but find no session. The result is empty when no
// form matches.
std::string SidOf(const httplib::Request& req) {
  for (auto [prefix, suffix] : {std::pair{kLoginPrefix, std::string()},
                                {kOverviewPrefix, std::string("?__frame=")},
                                {kDnsPrefix, std::string("?__frame=_top")}})
    if (auto sid = SessionIn(req.target, prefix, suffix)) return *sid;
  return {};
}

}  // namespace

// The string is built once and lives as long as the program, so the reference stays valid.
// Overview compares bodies with it and also derives the selection's form from it.
const std::string& ControlPanelServer::DomainListBody() {
  static const std::string body = kDomainList;
  return body;
}

// The accounts are moved in once and the lists are not resized afterwards. Sessions hold pointers
// to the accounts and domains inside accounts_, and adding or removing elements would leave those
// pointers dangling.
ControlPanelServer::ControlPanelServer(const std::string& cert_file, const std::string& key_file,
                                       std::vector<PanelAccount> accounts)
    : StandinServer(cert_file, key_file), accounts_(std::move(accounts)) {}

void ControlPanelServer::SetHostsFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  hosts_file_ = path;
}

void ControlPanelServer::SetHostsPreamble(const std::string& text) {
  std::lock_guard lock(mutex_);
  hosts_preamble_ = text;
}

// Returns a copy made under the lock, so a DNS post on another thread can't change it while the
// caller reads it. If several accounts list the same name, the first one counts. Since it takes
// mutex_, it can't be called from code that already runs under Answer.
std::optional<std::string> ControlPanelServer::AddressOf(const std::string& domain) const {
  std::lock_guard lock(mutex_);
  for (const auto& a : accounts_)
    for (const auto& d : a.domains)
      if (d.name == domain) return d.address;
  return std::nullopt;
}

// The text stays until the next refusal replaces it; a request that succeeds in between doesn't
// clear it.
std::string ControlPanelServer::LastRefusal() const {
  std::lock_guard lock(mutex_);
  return last_refusal_;
}

// Looks at method and target alone, so it needs no lock. A wrong body or Content-Type still gets
// its endpoint here and is refused later, in Answer or the step's own method. Only the entry page
// is a GET.
std::string ControlPanelServer::EndpointOf(const httplib::Request& req) const {
  if (req.method == "GET" && req.target == "/") return "entry";
  if (req.method != "POST") return "";
  if (SessionIn(req.target, kLoginPrefix, "")) return "login";
  if (SessionIn(req.target, kOverviewPrefix, "?__frame=")) return "overview";
  if (SessionIn(req.target, kDnsPrefix, "?__frame=_top")) return "dns";
  return "";
}

void ControlPanelServer::SetSessionEnd(const std::string& step) {
  // The check comes before the assignment, so a wrong name throws and leaves the earlier setting
  // in place. "dns" is not among the steps.
  if (!step.empty() && step != "login" && step != "list" && step != "selection")
    throw std::invalid_argument("a session ends after login, list or selection, not " + step);
  std::lock_guard lock(mutex_);
  session_end_ = step;
}

// Only writes the page. The caller must pass the ID of a session that is in sessions_, because the
// form posts back to it. The note is escaped, and when it is empty its paragraph is left out.
void ControlPanelServer::LoginForm(httplib::Response& res, const std::string& sid,
                                   const std::string& note) {
  Page(res, "Velmora Control Panel",
       (note.empty() ? "" : "<p>" + HtmlEscape(note) + "</p>") +
           "<form name=\"login\" method=\"post\" action=\"/xml/config;jsessionid=" + sid +
           "\"><input name=\"login.User\"><input type=\"password\" name=\"login.Pass\">"
           "<input type=\"submit\" value=\"Login\"></form>");
}

// Runs with mutex_ held. The erase destroys the Session that the calling method holds by
// reference, so this has to be the last thing a step does with it. An empty session_end_ matches
// no step.
void ControlPanelServer::EndSessionAfter(const std::string& step, const std::string& sid) {
  if (step == session_end_) sessions_.erase(sid);
}

// Answers 400 and records the reason, with mutex_ already held by Answer. The session is left as
// it was, so a client can send the request again in the right form.
void ControlPanelServer::Refuse(httplib::Response& res, const std::string& why) {
  last_refusal_ = why;
  Page(res, "Bad Request", "<p>" + HtmlEscape(why) + "</p>", 400);
}

// Truncating drops the old content, so the preamble and the domains of all accounts are written
// each time, not just the one that changed. Called with mutex_ held; without a file name it does
// nothing.
void ControlPanelServer::WriteHostsFile() {
  if (hosts_file_.empty()) return;
  // Written in place, not renamed over: the file may be bind-mounted as /etc/hosts.
  std::ofstream out(hosts_file_, std::ios::trunc);
  out << hosts_preamble_;
  for (const auto& a : accounts_)
    for (const auto& d : a.domains) out << d.address << "\t" << d.name << "\n";
}

// The pointer goes into a std::map, so it survives the insertion of other sessions but not the
// erasure of its own. It is null for an unknown or ended session.
ControlPanelServer::Session* ControlPanelServer::SessionOf(const httplib::Request& req) {
  auto it = sessions_.find(SidOf(req));
  return it == sessions_.end() ? nullptr : &it->second;
}

void ControlPanelServer::Answer(const std::string& endpoint, const httplib::Request& req,
                                httplib::Response& res) {
  // Held for the whole answer, so requests are handled one at a time and the sessions, accounts
  // and hosts file change together. The private methods called from here must not lock mutex_
  // again, as it isn't recursive.
  std::lock_guard lock(mutex_);
  if (endpoint == "entry") {
    const std::string sid = NewSessionID();
    // The session is stored before the form is sent, so that the login post finds it. It has no
    // account yet.
    sessions_[sid] = Session{};
    return LoginForm(res, sid, "");
  }
  // The match is exact, so a value with a charset parameter is refused too. The entry page has
  // returned by now, being a GET without a body.
  if (req.get_header_value("Content-Type") != "application/x-www-form-urlencoded")
    return Refuse(res, "Content-Type is not application/x-www-form-urlencoded");
  Session* session = SessionOf(req);
  if (!session) {
    // Like the panel: the login form again, in a new session.
    const std::string sid = NewSessionID();
    sessions_[sid] = Session{};
    return LoginForm(res, sid, "Your session has expired. Please log in again.");
  }
  // The ID is worked out again from the target because a Session doesn't hold its own; the methods
  // need it for links, forms and ending the session.
  if (endpoint == "login") return Login(*session, SidOf(req), req, res);
  if (endpoint == "overview") return Overview(*session, SidOf(req), req, res);
  return Dns(*session, SidOf(req), req, res);
}

void ControlPanelServer::Login(Session& s, const std::string& sid, const httplib::Request& req,
                               httplib::Response& res) {
  // The body is split before anything is decoded, so an ampersand in a password, sent as "%26",
  // stays inside its field.
  const auto fields = Split(req.body, '&');
  static const char* const kNames[] = {"__lf=",       "__sendingauthdata=", "login.SelectContract=",
                                       "login.User=", "login.Pass=",        "__SBMT:d3e177d0:="};
  if (fields.size() != 6) return Refuse(res, "login: expected 6 fields");
  std::vector<std::string> values;
  for (std::size_t i = 0; i < 6; ++i) {
    // Name and position must both match. Each name includes its "=", so what follows it is the raw
    // value, still encoded.
    if (fields[i].rfind(kNames[i], 0) != 0)
      return Refuse(res, std::string("login: expected ") + kNames[i]);
    values.push_back(fields[i].substr(std::strlen(kNames[i])));
  }
  if (values[0] != "HomeFlow" || values[1] != "1" || !values[2].empty() || !values[5].empty())
    return Refuse(res, "login: fixed fields differ");
  const auto user = StrictDecode(values[3]), pass = StrictDecode(values[4]);
  if (!user || !pass) return Refuse(res, "login: badly encoded user or password");
  // A well-formed login starts the session afresh, so a wrong password also logs out whoever was
  // logged in and drops the selected domain. A refusal above leaves both alone.
  s = Session{};
  // Taken by reference, since the session keeps the address of the element in accounts_; a copy's
  // address would dangle. If two accounts have the same login and password, the last one is used.
  for (auto& a : accounts_)
    if (a.login == *user && a.password == *pass) s.account = &a;
  if (!s.account) return LoginForm(res, sid, "The domain or password is wrong.");
  Page(res, "Welcome", "<p>Logged in as " + HtmlEscape(*user) + "</p>");
  EndSessionAfter("login", sid);
}

void ControlPanelServer::Overview(Session& s, const std::string& sid, const httplib::Request& req,
                                  httplib::Response& res) {
  const std::string& list = DomainListBody();
  // A selection repeats the domain list's body up to its double ampersand, then carries the domain
  // ID and the page flow in place of the submit coordinates. Deriving the prefix keeps the two
  // forms in step when the list's text changes.
  static const std::string prefix = list.substr(0, list.find("&&")) + "&domainOverview.DomainIds=";
  static const std::string suffix = "&__pageflow=dns_flow2";
  const bool is_list = req.body == list;
  const bool is_selection =
      !is_list && req.body.rfind(prefix, 0) == 0 &&
      req.body.size() >= prefix.size() + suffix.size() &&
      req.body.compare(req.body.size() - suffix.size(), suffix.size(), suffix) == 0;
  // The form is judged before the login, so a malformed body gets 400 even in a session that isn't
  // logged in.
  if (!is_list && !is_selection)
    return Refuse(res, "overview: neither the domain list nor a selection");
  if (!s.account) return LoginForm(res, sid, "Please log in.");
  if (is_list) {
    std::string rows;
    for (const auto& d : s.account->domains)
      rows += "<tr><td><a href=\"" + kOverviewPrefix + sid + "?__frame=&amp;DomainIds=" + d.id +
              "&amp;__pageflow=dns_flow2\">" + HtmlEscape(d.name) + "</a></td><td>" +
              HtmlEscape(d.address) + "</td></tr>";
    Page(res, "Domain overview", "<table>" + rows + "</table>");
    return EndSessionAfter("list", sid);
  }
  // Whatever stands between prefix and suffix is taken as the ID. An extra field slipped in there
  // is refused by the decoding, because a raw "&" or "=" is not a plain byte.
  const auto id =
      StrictDecode(req.body.substr(prefix.size(), req.body.size() - prefix.size() - suffix.size()));
  if (!id) return Refuse(res, "selection: badly encoded domain ID");
  // Cleared first, so an unknown ID leaves nothing selected and a following DNS post gets 409
  // instead of changing the domain chosen earlier.
  s.selected = nullptr;
  for (auto& d : s.account->domains)
    if (d.id == *id) s.selected = &d;
  if (!s.selected) {
    // An answer a program can tell from success without reading the panel's words.
    Page(res, "Domain overview", "<p>No such domain.</p>", 404);
    return;
  }
  Page(res, "DNS settings", "<h1>DNS settings for " + HtmlEscape(s.selected->name) + "</h1>");
  EndSessionAfter("selection", sid);
}

void ControlPanelServer::Dns(Session& s, const std::string& sid, const httplib::Request& req,
                             httplib::Response& res) {
  const auto fields = Split(req.body, '&');
  // Computed from the table, now 31 fields, so adding a row there changes the expected count as
  // well.
  constexpr std::size_t kCount = sizeof kDnsFields / sizeof *kDnsFields;
  if (fields.size() != kCount)
    return Refuse(res, "dns: expected " + std::to_string(kCount) + " fields");
  std::vector<std::string> values;
  for (std::size_t i = 0; i < kCount; ++i) {
    const std::string expected = kDnsFields[i];
    // A fixed field must match byte for byte, including those that end in "=" and so must be
    // empty. Only the starred ones add to values, in table order: the four address parts at 0 to
    // 3, then Mx0 at 4.
    if (expected.back() != '*') {
      if (fields[i] != expected) return Refuse(res, "dns: expected " + expected);
      continue;
    }
    const std::string name = expected.substr(0, expected.size() - 1);
    if (fields[i].rfind(name, 0) != 0) return Refuse(res, "dns: expected " + name);
    const auto value = StrictDecode(fields[i].substr(name.size()));
    if (!value) return Refuse(res, "dns: badly encoded " + name);
    values.push_back(*value);
  }
  // Only the address parts are checked for content. Mx0 needs to be properly encoded and is not
  // stored.
  for (int i = 0; i < 4; ++i)
    if (!IsOctet(values[i])) return Refuse(res, "dns: not an address field: " + values[i]);
  if (!s.account) return LoginForm(res, sid, "Please log in.");
  if (!s.selected) {
    Page(res, "Domain overview", "<p>Select a domain first.</p>", 409);
    return;
  }
  // Writes through to the domain in accounts_, so AddressOf, the domain list and other sessions
  // see the new address at once. It has to come before WriteHostsFile, which reads the addresses
  // from there. The selection stays, so a further post changes the same domain.
  s.selected->address = values[0] + "." + values[1] + "." + values[2] + "." + values[3];
  WriteHostsFile();
  Page(res, "Changes saved", "<p>Your changes will be processed shortly.</p>");
}

}  // namespace standins
