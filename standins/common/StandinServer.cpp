// Stand-in server base.
#include "standins/common/StandinServer.h"

#include <csignal>
#include <iostream>
#include <stdexcept>

namespace standins {

namespace {

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::string Request::Header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return {};
}

Fault ParseFault(const std::string& text) {
  const auto colon = text.find(':');
  const std::string kind = text.substr(0, colon);
  const int value = colon == std::string::npos ? 0 : std::stoi(text.substr(colon + 1));
  if (kind == "delay") return {Fault::Delay, value};
  if (kind == "stall") return {Fault::Stall, 0};
  if (kind == "drop") return {Fault::Drop, 0};
  if (kind == "status") return {Fault::Status, value};
  if (kind == "none") return {};
  throw std::invalid_argument("unknown fault: " + text);
}

std::string HtmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

StandinServer::StandinServer(const std::string& cert_file, const std::string& key_file)
    : server_(cert_file.c_str(), key_file.c_str()) {
  if (!server_.is_valid()) throw std::runtime_error("cannot load certificate " + cert_file);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
  // Idle keep-alive connections hold a worker each, and a stop waits for them.
  server_.set_keep_alive_timeout(1);
  server_.Get(".*", handler);
  server_.Post(".*", handler);
}

StandinServer::~StandinServer() { Stop(); }

int StandinServer::Start(const std::string& host, int port) {
  const int bound =
      port == 0 ? server_.bind_to_any_port(host) : (server_.bind_to_port(host, port) ? port : -1);
  if (bound <= 0) throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // Until the loop runs, a stop would be missed and the thread never end.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return bound;
}

void StandinServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void StandinServer::SetFault(const std::string& endpoint, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_[endpoint] = fault;
}

std::vector<Request> StandinServer::Journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

void StandinServer::ClearJournal() {
  std::lock_guard lock(mutex_);
  journal_.clear();
}

void StandinServer::SetJournalFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  journal_file_.open(path, std::ios::app);
}

void StandinServer::Page(httplib::Response& res, const std::string& title, const std::string& body,
                         int status) {
  res.status = status;
  res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + HtmlEscape(title) +
                      "</title></head><body>" + body + "</body></html>",
                  "text/html; charset=utf-8");
}

void StandinServer::Handle(const httplib::Request& req, httplib::Response& res) {
  const std::string endpoint = EndpointOf(req);
  Fault fault;
  {
    std::lock_guard lock(mutex_);
    Request r{req.method, req.target, req.body, {}};
    for (const auto& h : req.headers) r.headers.insert(h);
    journal_.push_back(r);
    if (journal_file_.is_open()) {
      journal_file_ << "{\"method\":" << JsonString(r.method)
                    << ",\"target\":" << JsonString(r.target)
                    << ",\"endpoint\":" << JsonString(endpoint)
                    << ",\"body\":" << JsonString(r.body) << "}" << std::endl;
    }
    if (auto it = faults_.find(endpoint); it != faults_.end()) fault = it->second;
  }
  switch (fault.kind) {
    case Fault::Delay:
    case Fault::Stall: {
      // A stall still ends when the server stops, so tests never leave a thread behind.
      std::unique_lock lock(mutex_);
      const auto wait = fault.kind == Fault::Delay ? std::chrono::milliseconds(fault.value)
                                                   : std::chrono::milliseconds(120'000);
      stop_cv_.wait_for(lock, wait, [this] { return stopping_; });
      if (fault.kind == Fault::Stall || stopping_) {
        res.status = 503;
        return;
      }
      break;
    }
    case Fault::Drop:
      // A provider that fails at once closes the connection before any response byte.
      res.set_content_provider(1, "text/html",
                               [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    case Fault::Status:
      Page(res, "Error", "<p>Injected error</p>", fault.value);
      return;
    case Fault::None:
      break;
  }
  if (endpoint.empty()) {
    Page(res, "Not Found", "<p>No such page</p>", 404);
    return;
  }
  Answer(endpoint, req, res);
}

namespace {
sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

CommonOptions ParseOptions(int argc, char** argv,
                           const std::function<bool(const std::string&, const OptionValue&)>& own) {
  CommonOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const OptionValue next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return argv[++i];
    };
    if (a == "--listen") {
      o.host = next();
    } else if (a == "--port") {
      o.port = std::stoi(next());
    } else if (a == "--cert") {
      o.cert = next();
    } else if (a == "--key") {
      o.key = next();
    } else if (a == "--journal") {
      o.journal = next();
    } else if (a == "--fault") {
      const std::string text = next();
      const auto eq = text.find('=');
      if (eq == std::string::npos) throw std::invalid_argument("--fault takes ENDPOINT=FAULT");
      o.faults.emplace_back(text.substr(0, eq), ParseFault(text.substr(eq + 1)));
    } else if (!own(a, next)) {
      throw std::invalid_argument("unknown option " + a);
    }
  }
  if (o.cert.empty() || o.key.empty()) throw std::invalid_argument("--cert and --key are required");
  return o;
}

void Serve(StandinServer& server, const CommonOptions& options) {
  for (const auto& [endpoint, fault] : options.faults) server.SetFault(endpoint, fault);
  if (!options.journal.empty()) server.SetJournalFile(options.journal);
  const int bound = server.Start(options.host, options.port);
  std::cout << "listening on " << options.host << ":" << bound << std::endl;
  WaitForTermination();
  server.Stop();
}

void BlockTerminationSignals() {
  const sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void WaitForTermination() {
  const sigset_t set = TerminationSignals();
  int sig = 0;
  sigwait(&set, &sig);
}

}  // namespace standins
