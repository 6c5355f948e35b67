// A local HTTPS server standing in for an outside site: journal of requests, injected faults.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standins {

struct Request {
  std::string method, target, body;
  std::multimap<std::string, std::string> headers;
  std::string Header(const std::string& name) const;
};

// What an endpoint does instead of answering as it should: the ways a server or whatever
// sits between can misbehave, from slow to hostile.
struct Fault {
  enum Kind {
    None,
    Delay,            // waits `value` ms, then answers
    Stall,            // never answers (until the server stops)
    Drop,             // headers, then the connection closes before any body byte
    Status,           // answers status `value` with a small page
    Truncate,         // the answer's headers, part of its body, then the connection closes
    Reset,            // the answer's headers, then a TCP reset
    Redirect,         // status `value` with Location: `text`
    Huge,             // a page of `value` bytes with a Content-Length
    HugeChunked,      // the same, chunked, without a length
    GzipBomb,         // a small gzip body that expands to `value` bytes
    Drip,             // the answer, sent at `value` bytes per second
    Body,             // 200 with the bytes of file `text`, Content-Type `type`
    BadChunk,         // 200, chunked, the first chunk's size not a number ("zz")
    Bare,             // status `value` with no body at all
    RedirectChain,    // status `value` to /hop/1, which redirects to /hop/2, and so on forever
    CutAfterRequest,  // the whole request read, then a TCP reset instead of any answer
    LongHeader,       // the endpoint's own answer with one header line of `value` bytes
  } kind = None;
  long long value = 0;
  std::string text = {}, type = {};  // the URL for Redirect; the file and its type for Body
};
// "delay:MS", "stall", "drop", "status:CODE", "truncate", "reset", "redirect:CODE:URL",
// "huge:BYTES", "huge-chunked:BYTES", "gzipbomb:BYTES", "drip:BPS", "body:FILE[:TYPE]",
// "bad-chunk", "bare:CODE", "redirect-chain:CODE", "cut-after-request", "long-header:BYTES",
// "none"; throws std::invalid_argument otherwise.
Fault ParseFault(const std::string& text);

class StandinServer {
 public:
  StandinServer(const std::string& cert_file, const std::string& key_file);
  virtual ~StandinServer();
  // Binds host:port (0: the kernel picks) and serves on a thread; returns the port.
  int Start(const std::string& host, int port);
  void Stop();

  void SetFault(const std::string& endpoint, Fault fault);
  std::vector<Request> Journal() const;
  void ClearJournal();
  // Also appends each request to this file, one JSON object a line.
  void SetJournalFile(const std::string& path);
  // From the next Start on, accept connections but close each during the TLS handshake,
  // after reading the client's first message; nothing reaches the journal.
  void SetHandshakeCut(bool cut);

 protected:
  // The endpoint a request is for ("" when none: 404), and the answer.
  virtual std::string EndpointOf(const httplib::Request& req) const = 0;
  virtual void Answer(const std::string& endpoint, const httplib::Request& req,
                      httplib::Response& res) = 0;
  static void Page(httplib::Response& res, const std::string& title, const std::string& body,
                   int status = 200);

  mutable std::mutex mutex_;

 private:
  void Handle(const httplib::Request& req, httplib::Response& res);
  // Applies a fault that shapes the endpoint's own answer, or answers in its place.
  void Misbehave(const Fault& fault, const std::string& endpoint, const httplib::Request& req,
                 httplib::Response& res);
  // Sleeps unless the server stops first; false when it stops.
  bool Sleep(std::chrono::milliseconds ms);
  void CutHandshakes();

  httplib::SSLServer server_;
  std::thread thread_;
  bool handshake_cut_ = false;
  int cut_socket_ = -1;
  std::map<std::string, Fault> faults_;
  int chain_status_ = 0;  // of the redirect chain under way, 0 when none
  std::vector<Request> journal_;
  std::ofstream journal_file_;
  bool stopping_ = false;
  std::condition_variable stop_cv_;
};

std::string HtmlEscape(const std::string& text);

// The options every stand-in takes: --listen HOST --port PORT --cert FILE --key FILE
// [--journal FILE] [--fault ENDPOINT=FAULT]... [--handshake-cut]
struct CommonOptions {
  std::string host = "127.0.0.1", cert, key, journal;
  int port = 0;
  bool handshake_cut = false;
  std::vector<std::pair<std::string, Fault>> faults;
};

// True when the command line asks for the usage (-h or --help anywhere in it).
bool AsksForHelp(int argc, char** argv);
// The common options and the faults, for a stand-in's usage.
const char* CommonOptionsHelp();

// Walks a stand-in's command line: common options are taken here, the rest go to `own`,
// which gets the option and a reader of its next value and returns false for one it does
// not know.
using OptionValue = std::function<std::string()>;
CommonOptions ParseOptions(int argc, char** argv,
                           const std::function<bool(const std::string&, const OptionValue&)>& own);
// Applies the faults and journal, listens, says where, and serves until SIGINT or SIGTERM.
void Serve(StandinServer& server, const CommonOptions& options);
// For the stand-ins' mains: block SIGINT and SIGTERM before any thread starts, then wait.
void BlockTerminationSignals();
void WaitForTermination();

}  // namespace standins
