// Runs a stand-in's HTTPS server: the request journal, the injected faults and the readiness
// line that the tests wait for.
#include "standins/common/StandinServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>

namespace standins {

namespace {

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  // Taken as unsigned, because a negative char would print through %04x as eight hex digits and
  // not fit the escape.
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

// Gives the port in host byte order, as the request has it; the -1 for other address families,
// such as a Unix socket, matches no port.
int PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

// The server's socket for a request: the library does not hand it out, so it is found by
// the connection's two ports.
int SocketOf(const httplib::Request& req) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    sockaddr_storage peer{}, local{};
    socklen_t peer_len = sizeof peer, local_len = sizeof local;
    // Descriptors that are not connected sockets fail getpeername and are passed over. Both ports
    // are compared, since the server's port is common to its connections and the client's port
    // tells them apart.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) == 0 &&
        PortOf(peer) == req.remote_port && PortOf(local) == req.local_port)
      return fd;
  }
  return -1;
}

// Byte `i` of a huge page: a small head, then lines of x.
constexpr char kHugeHead[] = "<!DOCTYPE html><html><head><title>Huge</title></head><body><p>";

bool WriteFiller(size_t offset, size_t length, httplib::DataSink& sink) {
  constexpr size_t head = sizeof kHugeHead - 1;
  if (offset < head) return sink.write(kHugeHead + offset, std::min(length, head - offset));
  // Lines of 63 x and a newline; a block of them, entered at the right column.
  static const std::string block = [] {
    std::string lines;
    for (int i = 0; i < 1024; ++i) lines += std::string(63, 'x') + "\n";
    return lines;
  }();
  // The block repeats every 64 bytes, so entering it at the offset's column keeps the lines whole
  // across calls. With the 62-byte head, offset 130 is column (130 - 62) % 64 = 4, and that call
  // writes at most 65536 - 4 = 65532 bytes.
  const size_t column = (offset - head) % 64;
  return sink.write(block.data() + column, std::min(length, block.size() - column));
}

// A gzip body that expands to `bytes` bytes: a small head, then spaces. Deflate blocks after
// a full flush stand alone, so one compressed mebibyte of spaces is sent over and over, and a
// bomb of any size costs the server next to nothing.
class GzipBomb {
 public:
  // Splits the size into the head, whole mebibytes and a remainder. For 3000000 bytes, the 59 of
  // the head leave 2999941, which is 2 blocks of 1048576 and 902789 over. A size below 59 cuts the
  // head short and has no blocks.
  explicit GzipBomb(long long bytes) {
    static const std::string kHead = "<!DOCTYPE html><html><head><title>Bomb</title></head><body>";
    constexpr long long kBlock = 1 << 20;
    const auto head = static_cast<size_t>(std::min<long long>(bytes, kHead.size()));
    const long long rest = bytes - static_cast<long long>(head);
    blocks_ = rest / kBlock;
    z_stream z{};
    // Negative window bits give raw deflate, without zlib's header and checksum, because the gzip
    // header and trailer are written by hand.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    const std::string spaces(kBlock, ' ');
    head_ = std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);  // gzip, no name, no time
    head_ += Deflate(z, kHead.data(), head, Z_FULL_FLUSH);
    if (blocks_ > 0) {
      // This output is thrown away: the run only brings the compressor to the state in which a
      // repeated block starts.
      Deflate(z, spaces.data(), spaces.size(), Z_FULL_FLUSH);
      block_ = Deflate(z, spaces.data(), spaces.size(), Z_FULL_FLUSH);  // as every later one
    }
    // Z_FINISH marks the end of the deflate data, so this is needed even when the remainder is 0.
    tail_ = Deflate(z, spaces.data(), static_cast<size_t>(rest % kBlock), Z_FINISH);
    deflateEnd(&z);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(kHead.data()), static_cast<uInt>(head));
    const uLong block_crc = crc32(0, reinterpret_cast<const Bytef*>(spaces.data()), kBlock);
    // The checksum is of the expanded text. Combining one block's checksum again and again spares
    // running crc32 over the whole expansion.
    for (long long i = 0; i < blocks_; ++i) crc = crc32_combine(crc, block_crc, kBlock);
    crc = crc32_combine(
        crc,
        crc32(0, reinterpret_cast<const Bytef*>(spaces.data()), static_cast<uInt>(rest % kBlock)),
        rest % kBlock);
    // The gzip trailer is the checksum and then the expanded size modulo 2^32, both low byte
    // first. A size of 4294967301 is stored as 5, in the bytes 05 00 00 00.
    for (const uLong word : {crc, static_cast<uLong>(bytes & 0xFFFFFFFF)})
      for (int i = 0; i < 4; ++i) tail_ += static_cast<char>((word >> (8 * i)) & 0xFF);
  }
  size_t Size() const { return head_.size() + blocks_ * block_.size() + tail_.size(); }
  // Writes some of the body from `offset` on.
  bool Write(size_t offset, httplib::DataSink& sink) const {
    // A call writes from one of the three parts and stops at its end; the library calls again with
    // the new offset, which is made relative to each part in turn.
    if (offset < head_.size()) return sink.write(head_.data() + offset, head_.size() - offset);
    offset -= head_.size();
    const size_t blocks = static_cast<size_t>(blocks_) * block_.size();
    if (offset < blocks) {
      const size_t in = offset % block_.size();
      return sink.write(block_.data() + in, block_.size() - in);
    }
    offset -= blocks;
    return sink.write(tail_.data() + offset, tail_.size() - offset);
  }

 private:
  // Feeds one piece to the stream and collects the output. A full buffer may mean that more is
  // waiting, so the loop goes on until deflate leaves room in it.
  static std::string Deflate(z_stream& z, const char* data, size_t size, int flush) {
    std::string out;
    char buf[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(size);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
    return out;
  }

  std::string head_, block_, tail_;
  long long blocks_ = 0;
};

// The bomb of each size, made once.
std::shared_ptr<const GzipBomb> BombOf(long long bytes) {
  static std::mutex mutex;
  static std::map<long long, std::shared_ptr<const GzipBomb>> made;
  // Held while a bomb is made, so two requests for one size do not both build it. The map keeps
  // the bombs until the program ends.
  std::lock_guard lock(mutex);
  auto& bomb = made[bytes];
  if (!bomb) bomb = std::make_shared<GzipBomb>(bytes);
  return bomb;
}

// Resets the connection a request came on.
void ResetConnection(int socket) {
  if (socket < 0) return;
  // Connecting a TCP socket to AF_UNSPEC makes Linux break the connection with a reset. The
  // descriptor stays open for the library to close; if it were closed here, its number could be
  // reused while the library still holds it.
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  connect(socket, &unspecified, sizeof unspecified);
}

}  // namespace

// Names compare without regard to case, as HTTP has them, and the first match wins. An absent
// header and an empty one both give an empty string.
std::string Request::Header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return {};
}

// Splits at the first colon only, so an argument keeps its own colons. A kind that takes no
// argument refuses one: `stall:5` matches no branch and ends as an unknown fault.
Fault ParseFault(const std::string& text) {
  const auto colon = text.find(':');
  const std::string kind = text.substr(0, colon);
  const bool has_arg = colon != std::string::npos;
  const std::string arg = has_arg ? text.substr(colon + 1) : "";
  auto number = [&](const std::string& digits) {
    std::size_t used = 0;
    const long long n = digits.empty() ? -1 : std::stoll(digits, &used);
    // stoll stops at the first character that is not a digit, and `used` shows what is left: `12x`
    // uses 2 of 3 characters and is refused. An empty argument becomes -1 and fails with the
    // negative ones.
    if (n < 0 || used != digits.size()) throw std::invalid_argument("bad number in fault: " + text);
    return n;
  };
  if (kind == "none" && !has_arg) return {};
  if (kind == "stall" && !has_arg) return {Fault::Stall};
  if (kind == "drop" && !has_arg) return {Fault::Drop};
  if (kind == "truncate" && !has_arg) return {Fault::Truncate};
  if (kind == "reset" && !has_arg) return {Fault::Reset};
  if (kind == "delay") return {Fault::Delay, number(arg)};
  if (kind == "status") return {Fault::Status, number(arg)};
  if (kind == "huge") return {Fault::Huge, number(arg)};
  if (kind == "huge-chunked") return {Fault::HugeChunked, number(arg)};
  if (kind == "gzipbomb") {
    // Compressed now, so a request is answered at once.
    const long long bytes = number(arg);
    BombOf(bytes);
    return {Fault::GzipBomb, bytes};
  }
  if (kind == "bad-chunk" && !has_arg) return {Fault::BadChunk};
  if (kind == "cut-after-request" && !has_arg) return {Fault::CutAfterRequest};
  if (kind == "long-header") return {Fault::LongHeader, number(arg)};
  if (kind == "bare") return {Fault::Bare, number(arg)};
  if (kind == "redirect-chain") {
    const long long code = number(arg);
    if (code < 300 || code > 399) throw std::invalid_argument("not a redirect status: " + text);
    return {Fault::RedirectChain, code};
  }
  if (kind == "drip") {
    const long long bps = number(arg);
    // Misbehave divides by this rate.
    if (bps == 0) throw std::invalid_argument("drip needs a rate above 0: " + text);
    return {Fault::Drip, bps};
  }
  if (kind == "redirect") {
    const auto second = arg.find(':');
    if (second == std::string::npos || second + 1 == arg.size())
      throw std::invalid_argument("redirect takes CODE:URL: " + text);
    const long long code = number(arg.substr(0, second));
    if (code < 300 || code > 399) throw std::invalid_argument("not a redirect status: " + text);
    return {Fault::Redirect, code, arg.substr(second + 1)};
  }
  if (kind == "body" && !arg.empty()) {
    // A media type has a slash and never starts with one; a file name may hold colons.
    Fault f{Fault::Body, 0, arg, "text/html"};
    // `page.pdf:application/pdf` has a slash after its last colon, so it splits into file and
    // type. `/tmp/a:b.html` has none there, so all of it is the file name, served as text/html.
    const auto last = arg.rfind(':');
    if (last != std::string::npos && last + 1 < arg.size() && arg[last + 1] != '/' &&
        arg.find('/', last) != std::string::npos) {
      f.text = arg.substr(0, last);
      f.type = arg.substr(last + 1);
    }
    // Opened only to fail early; Misbehave opens the file again for each request.
    if (!std::ifstream(f.text, std::ios::binary))
      throw std::invalid_argument("cannot read " + f.text);
    return f;
  }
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
    : server_([cert_file, key_file](SSL_CTX& ctx) {
        // As the library sets up its own, but at security level 0: a stand-in may have to
        // serve a certificate too weak for today's clients, to see them refuse it.
        SSL_CTX_set_options(&ctx,
                            SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
        SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
        // This comes before the certificate is loaded, since OpenSSL checks a certificate's
        // strength against the level as it takes it in.
        SSL_CTX_set_security_level(&ctx, 0);
        return SSL_CTX_use_certificate_chain_file(&ctx, cert_file.c_str()) == 1 &&
               SSL_CTX_use_PrivateKey_file(&ctx, key_file.c_str(), SSL_FILETYPE_PEM) == 1 &&
               SSL_CTX_check_private_key(&ctx) == 1;
      }) {
  if (!server_.is_valid()) throw std::runtime_error("cannot load certificate " + cert_file);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
  // Idle keep-alive connections hold a worker each, and a stop waits for them.
  server_.set_keep_alive_timeout(1);
  // Answer at once, as a real server does, instead of waiting for the client's delayed ACK.
  server_.set_tcp_nodelay(true);
  server_.Get(".*", handler);
  server_.Post(".*", handler);
}

StandinServer::~StandinServer() { Stop(); }

// Returns the port really bound, which for port 0 is the system's choice, and throws when it
// cannot listen. SetHandshakeCut has to come first, because the choice between the bare TCP socket
// and the TLS server is made here.
int StandinServer::Start(const std::string& host, int port) {
  if (handshake_cut_) {
    addrinfo hints{}, *found = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
      throw std::runtime_error("cannot resolve " + host);
    cut_socket_ = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    // As the library's own sockets have it, or closed connections of either would keep
    // the port from the other for a minute.
    setsockopt(cut_socket_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(cut_socket_, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    const bool ok = cut_socket_ >= 0 && bind(cut_socket_, found->ai_addr, found->ai_addrlen) == 0 &&
                    listen(cut_socket_, 64) == 0;
    freeaddrinfo(found);
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    if (!ok || getsockname(cut_socket_, reinterpret_cast<sockaddr*>(&local), &len) != 0)
      throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
    thread_ = std::thread([this] { CutHandshakes(); });
    return PortOf(local);
  }
  // bind_to_any_port gives a port and bind_to_port a bool; both are brought to one number, with -1
  // for failure.
  const int bound =
      port == 0 ? server_.bind_to_any_port(host) : (server_.bind_to_port(host, port) ? port : -1);
  if (bound <= 0) throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // Until the loop runs, a stop would be missed and the thread never end.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return bound;
}

// The flag goes up first, so that handlers waiting in Sleep return and the server can finish. The
// socket is closed only after the join, as CutHandshakes uses it until then. A second call, such
// as the destructor's after Serve's, finds nothing left to join or close.
void StandinServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  server_.stop();
  if (thread_.joinable()) thread_.join();
  if (cut_socket_ >= 0) close(cut_socket_);
  cut_socket_ = -1;
}

void StandinServer::SetHandshakeCut(bool cut) { handshake_cut_ = cut; }

void StandinServer::CutHandshakes() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd listening{cut_socket_, POLLIN, 0};
    // The 100 ms limit brings the loop back to check stopping_. Clients are taken one at a time,
    // so a silent one can hold up a stop for 2 seconds.
    if (poll(&listening, 1, 100) <= 0) continue;
    const int client = accept4(cut_socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Read the client's hello, so the cut comes mid-handshake, then close without a word.
    pollfd hello{client, POLLIN, 0};
    char buf[16384];
    // Closing with received bytes unread would make Linux send a reset in place of an orderly end.
    if (poll(&hello, 1, 2000) > 0) [[maybe_unused]]
      auto n = read(client, buf, sizeof buf);
    close(client);
  }
}

// Returns true when the whole time has passed, and false as soon as the server is stopping. It
// takes mutex_ itself, so a caller must not hold it.
bool StandinServer::Sleep(std::chrono::milliseconds ms) {
  std::unique_lock lock(mutex_);
  return !stop_cv_.wait_for(lock, ms, [this] { return stopping_; });
}

// Replaces the endpoint's earlier fault from the next request on; a request already past the
// lookup in Handle keeps its own copy.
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

// Only the title is escaped. `body` goes in as HTML, so a caller escapes any plain text it puts
// there, as the redirect does with its URL.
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
    // Requests are journaled before a fault acts, so one that is dropped or stalled still shows.
    // The lock ends with this block because Sleep and the redirect chain take mutex_ again, and a
    // slow answer must not hold up other requests.
    std::lock_guard lock(mutex_);
    Request r{req.method, req.target, req.body, {}};
    for (const auto& h : req.headers) r.headers.insert(h);
    journal_.push_back(r);
    if (journal_file_.is_open()) {
      // endl flushes the line, so a reader of the file sees the request before it is answered.
      journal_file_ << "{\"method\":" << JsonString(r.method)
                    << ",\"target\":" << JsonString(r.target)
                    << ",\"endpoint\":" << JsonString(endpoint)
                    << ",\"body\":" << JsonString(r.body) << "}" << std::endl;
    }
    // The fault is copied out for use without the lock. A request that matches no endpoint is
    // looked up under the empty name, so it can have a fault too.
    if (auto it = faults_.find(endpoint); it != faults_.end()) fault = it->second;
    // Once a chain has begun, its hops are answered ahead of any fault, and each leads to the next
    // without end: `/hop/7` redirects to `/hop/8`. The + 5 skips `/hop/`.
    if (chain_status_ && req.target.rfind("/hop/", 0) == 0) {
      res.status = chain_status_;
      res.set_header("Location", "/hop/" + std::to_string(std::atoll(req.target.c_str() + 5) + 1));
      return;
    }
  }
  switch (fault.kind) {
    case Fault::Delay:
      if (!Sleep(std::chrono::milliseconds(fault.value))) {
        res.status = 503;
        return;
      }
      break;
    case Fault::Stall:
      // A stall still ends when the server stops, so tests never leave a thread behind.
      Sleep(std::chrono::minutes(2));
      res.status = 503;
      return;
    case Fault::None:
      break;
    default:
      Misbehave(fault, endpoint, req, res);
      return;
  }
  if (endpoint.empty()) {
    Page(res, "Not Found", "<p>No such page</p>", 404);
    return;
  }
  Answer(endpoint, req, res);
}

// The content providers set here run after this method has returned, so they capture values or a
// shared_ptr, not references to its locals. A provider that returns false makes the library give
// up the connection.
void StandinServer::Misbehave(const Fault& fault, const std::string& endpoint,
                              const httplib::Request& req, httplib::Response& res) {
  // The faults that bend the endpoint's own answer start from it.
  auto own_answer = [&] {
    if (endpoint.empty())
      Page(res, "Not Found", "<p>No such page</p>", 404);
    else
      Answer(endpoint, req, res);
    auto page = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    return page;
  };
  auto type_of = [&] {
    std::string type = res.get_header_value("Content-Type");
    // own_answer has to run first, since it sets the type. The header is removed because
    // set_content_provider adds one of its own, and the headers are a multimap that could hold
    // both.
    res.headers.erase("Content-Type");
    return type.empty() ? std::string("text/html") : type;
  };
  switch (fault.kind) {
    case Fault::Drop:
      // A provider that fails at once ends the connection after the headers.
      res.set_content_provider(1, "text/html",
                               [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    case Fault::Status:
      Page(res, "Error", "<p>Injected error</p>", static_cast<int>(fault.value));
      return;
    // The full length is announced but half is sent, so the client sees the body end early: a
    // 1001-byte page is announced as 1001 and cut after 500.
    case Fault::Truncate: {
      const auto page = own_answer();
      const std::string type = type_of();
      const std::size_t sent = page->size() / 2;
      res.set_content_provider(page->size(), type,
                               [page, sent](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset < sent)
                                   sink.write(page->data() + offset, sent - offset);
                                 return false;
                               });
      return;
    }
    case Fault::Reset: {
      const auto page = own_answer();
      const std::string type = type_of();
      const int socket = SocketOf(req);
      res.set_content_provider(page->size(), type,
                               [this, socket](size_t, size_t, httplib::DataSink&) {
                                 // Give the headers time to arrive, then drop the connection with a
                                 // reset.
                                 Sleep(std::chrono::milliseconds(100));
                                 ResetConnection(socket);
                                 return false;
                               });
      return;
    }
    case Fault::Redirect:
      Page(res, "Moved", "<p><a href=\"" + HtmlEscape(fault.text) + "\">Moved</a></p>",
           static_cast<int>(fault.value));
      res.set_header("Location", fault.text);
      return;
    case Fault::Huge:
      res.set_content_provider(static_cast<size_t>(fault.value), "text/html",
                               [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return WriteFiller(offset, length, sink);
                               });
      return;
    case Fault::HugeChunked: {
      const auto total = static_cast<size_t>(fault.value);
      res.set_chunked_content_provider("text/html",
                                       [total](size_t offset, httplib::DataSink& sink) {
                                         // No length is announced, so done() is what ends the
                                         // body; a total of 0 ends it on the first call.
                                         if (offset >= total) {
                                           sink.done();
                                           return true;
                                         }
                                         return WriteFiller(offset, total - offset, sink);
                                       });
      return;
    }
    case Fault::GzipBomb: {
      const auto bomb = BombOf(fault.value);
      // The announced length is that of the compressed bytes, so a client meets the real size only
      // when it expands them.
      res.set_header("Content-Encoding", "gzip");
      res.set_content_provider(bomb->Size(), "text/html",
                               [bomb](size_t offset, size_t, httplib::DataSink& sink) {
                                 return bomb->Write(offset, sink);
                               });
      return;
    }
    case Fault::BadChunk: {
      // Chunked by hand: the library would frame the body itself.
      const auto page = own_answer();
      const std::string type = type_of();
      res.set_header("Transfer-Encoding", "chunked");
      res.set_content_provider(type, [page](size_t, httplib::DataSink& sink) {
        // `zz` stands where a hexadecimal chunk size belongs, so a client that decodes chunks
        // fails at the first one.
        const std::string body = "zz\r\n" + *page + "\r\n0\r\n\r\n";
        sink.write(body.data(), body.size());
        sink.done();
        return true;
      });
      return;
    }
    case Fault::Bare:
      res.status = static_cast<int>(fault.value);
      res.body.clear();
      return;
    case Fault::RedirectChain: {
      std::lock_guard lock(mutex_);
      // Set under the lock, as Handle reads it there. It outlasts the endpoint's fault, so hops
      // keep redirecting after that fault is changed.
      chain_status_ = static_cast<int>(fault.value);
      res.status = chain_status_;
      res.set_header("Location", "/hop/1");
      return;
    }
    case Fault::CutAfterRequest:
      // The library has read the whole request, body and all.
      ResetConnection(SocketOf(req));
      res.status = 500;
      return;
    case Fault::LongHeader:
      if (endpoint.empty())
        Page(res, "Not Found", "<p>No such page</p>", 404);
      else
        Answer(endpoint, req, res);
      res.set_header("X-Filler", std::string(static_cast<size_t>(fault.value), 'x'));
      return;
    case Fault::Drip: {
      const auto page = own_answer();
      const std::string type = type_of();
      // Sends about a tenth of a second's bytes at a time, but at least one. At 1000 bytes a
      // second that is 100 bytes every 100 ms; at 25 it is 2 bytes every 80 ms; at 5, one byte
      // every 200 ms.
      const long long per_tick = std::max(1LL, fault.value / 10);
      const auto tick = std::chrono::milliseconds(1000 * per_tick / fault.value);
      res.set_content_provider(
          page->size(), type,
          [this, page, per_tick, tick](size_t offset, size_t length, httplib::DataSink& sink) {
            if (!Sleep(tick)) return false;
            return sink.write(page->data() + offset,
                              std::min<size_t>(length, static_cast<size_t>(per_tick)));
          });
      return;
    }
    case Fault::Body: {
      auto file = std::make_shared<std::ifstream>(fault.text, std::ios::binary | std::ios::ate);
      if (!*file) {
        Page(res, "Error", "<p>Cannot read " + HtmlEscape(fault.text) + "</p>", 500);
        return;
      }
      // The file was opened at its end, so its position is its size.
      const auto size = static_cast<size_t>(file->tellg());
      res.set_content_provider(
          size, fault.type, [file](size_t offset, size_t length, httplib::DataSink& sink) {
            char buf[65536];
            // The library says where to go on, so each call seeks first and sends at most 64 KiB.
            // If the file has become shorter and nothing is read, the response breaks off.
            file->seekg(static_cast<std::streamoff>(offset));
            file->read(buf, static_cast<std::streamsize>(std::min(length, sizeof buf)));
            return file->gcount() > 0 && sink.write(buf, static_cast<size_t>(file->gcount()));
          });
      return;
    }
    // Handle deals with these itself and does not pass them on.
    case Fault::None:
    case Fault::Delay:
    case Fault::Stall:
      return;
  }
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

// Any argument counts, even one that stands as another option's value, as in `--journal -h`.
bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return true;
  return false;
}

const char* CommonOptionsHelp() {
  return "Options every stand-in takes:\n"
         "  --listen HOST           the address to listen on (127.0.0.1)\n"
         "  --port PORT             the port; 0, the default, lets the system pick one\n"
         "  --cert FILE --key FILE  the TLS certificate and key (required)\n"
         "  --journal FILE          appends each request to FILE, one JSON object a line\n"
         "  --handshake-cut         closes every connection during the TLS handshake\n"
         "  --fault ENDPOINT=FAULT  answers ENDPOINT's requests with FAULT instead (repeatable)\n"
         "FAULT is one of: delay:MS, stall, drop, status:CODE, truncate, reset,\n"
         "  redirect:CODE:URL, huge:BYTES, huge-chunked:BYTES, gzipbomb:BYTES, drip:BPS,\n"
         "  body:FILE[:TYPE], bad-chunk, bare:CODE, redirect-chain:CODE, cut-after-request,\n"
         "  long-header:BYTES, none.\n"
         "It serves until SIGINT or SIGTERM.\n";
}

// The common options are tried first, so `own` is asked only about names they do not take, and
// returns true for those it accepts. It calls its second argument once for each value it needs.
CommonOptions ParseOptions(int argc, char** argv,
                           const std::function<bool(const std::string&, const OptionValue&)>& own) {
  CommonOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const OptionValue next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      // Moving `i` on keeps the loop from reading the value as an option.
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
    } else if (a == "--handshake-cut") {
      o.handshake_cut = true;
    } else if (a == "--journal") {
      o.journal = next();
    } else if (a == "--fault") {
      const std::string text = next();
      // Splitting at the first `=` leaves later ones to the fault: `login=redirect:302:/a?b=c`
      // gives `login` and `redirect:302:/a?b=c`.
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

// The settings go in before Start, so the first request already meets them. When an endpoint is
// named twice, the later fault replaces the earlier. The caller has to block the termination
// signals beforehand.
void Serve(StandinServer& server, const CommonOptions& options) {
  for (const auto& [endpoint, fault] : options.faults) server.SetFault(endpoint, fault);
  if (!options.journal.empty()) server.SetJournalFile(options.journal);
  server.SetHandshakeCut(options.handshake_cut);
  const int bound = server.Start(options.host, options.port);
  // Printed only once the port is bound, and flushed by endl, so a test reading it through a pipe
  // can connect at once.
  std::cout << "listening on " << options.host << ":" << bound << std::endl;
  WaitForTermination();
  server.Stop();
}

// Call this before any other thread is created: new threads inherit the mask, and one that left
// these signals unblocked could take a signal and end the process.
void BlockTerminationSignals() {
  const sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// sigwait takes a signal without running a handler. One that came after the signals were blocked
// is still pending and ends the wait at once.
void WaitForTermination() {
  const sigset_t set = TerminationSignals();
  int sig = 0;
  sigwait(&set, &sig);
}

}  // namespace standins
