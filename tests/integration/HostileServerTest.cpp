// The engine against servers that misbehave on purpose, on a GET and on a post: redirects
// that would carry a post elsewhere, endless or oversized answers, broken connections. Each
// ends within its limit with a cause, a post goes out once, and no post body reaches another
// site. (tests/e2e/run-hostile.sh shows what the program makes of one of them per request.)
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>

#include "browser/Navigation.h"
#include "panel/Endpoints.h"
#include "panel/SessionLogin.h"
#include "standins/echo-page/EchoPageServer.h"
#include "tests/support/TestSupport.h"

using browser::NavigateAndWait;
using browser::PageWaitSeconds;
using browser::PostAndWait;
using testsupport::Certs;

namespace {

const QString kTooLarge = QStringLiteral("The page is larger than the browser accepts.");
// Not a bound on speed: long enough that only a hang exceeds it.
constexpr double kNoHang = 10.0;
// A page of plain text that takes the parser about a second: long enough to see where the
// parse runs.
const std::string kSlowPage = "huge:16000000";

double Seconds(const std::function<void()>& f) {
  QElapsedTimer timer;
  timer.start();
  f();
  return timer.elapsed() / 1000.0;
}

// Lets the event loop run for `ms`, as a window would between clicks.
void Idle(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class Hostile : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::TrustTestCA();
    site = std::make_unique<standins::EchoPageServer>(Certs().cert, Certs().key, "203.0.113.7");
    other = std::make_unique<standins::EchoPageServer>(Certs().cert, Certs().key, "198.51.100.9");
    site_url = "https://127.0.0.1:" + std::to_string(site->Start("127.0.0.1", 0));
    other_port = other->Start("127.0.0.1", 0);
    other_url = "https://127.0.0.1:" + std::to_string(other_port);
  }
  void TearDown() override {
    browser::SetWaitClock(nullptr);
    site->Stop();
    other->Stop();
  }
  void Fault(const std::string& endpoint, const std::string& text) {
    site->SetFault(endpoint, standins::ParseFault(text));
  }
  // The fault on the site's GET or on its post alone, with an empty journal.
  void FaultOn(bool post, const std::string& text) {
    site->SetFault("root", {});
    site->SetFault("post", {});
    Fault(post ? "post" : "root", text);
    site->ClearJournal();
  }
  // A GET of the site, or a post of a login field to it, as the steps make them.
  bool Load(browser::TWebBrowser& browser, bool post, int seconds = PageWaitSeconds) {
    return post ? PostAndWait(browser, site_url + "/", "login.Pass=s3cret", seconds)
                : NavigateAndWait(browser, site_url + "/", seconds);
  }
  bool Load(bool post, int seconds = PageWaitSeconds) { return Load(web, post, seconds); }
  static const char* Method(bool post) { return post ? "a post" : "a GET"; }
  // A post reaches the site once: the browser never sends one again on a new connection.
  void SentOnce(bool post) {
    if (post) {
      EXPECT_EQ(site->Journal().size(), 1u);
    }
  }
  // Waits for the request to reach the site, then a little longer for its answer to arrive.
  void UntilAnswered() {
    QElapsedTimer timer;
    timer.start();
    while (site->Journal().empty() && timer.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    Idle(300);
  }

  std::unique_ptr<standins::EchoPageServer> site, other;
  std::string site_url, other_url;
  int other_port = 0;
  browser::TWebBrowser web;
};

struct RedirectCase {
  const char* name;
  bool post;
  std::string location;  // "OTHER" stands for the other site, "PLAIN" for it over plain HTTP
  int code;
  bool followed;
  const char* cause;  // part of it; "PORT" and "SITEPORT" stand for the sites' ports
};

std::string Expand(std::string text, const std::string& key, const std::string& value) {
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

}  // namespace

TEST_F(Hostile, RedirectsAreFollowedOnlyWhereNothingLeaks) {
  const RedirectCase cases[] = {
      {"GET 302 to another site", false, "OTHER/", 302, true, ""},
      {"GET 307 to another site", false, "OTHER/", 307, true, ""},
      {"GET 302 to plain HTTP", false, "PLAIN/", 302, false,
       "The server redirected to an unencrypted address (http://127.0.0.1:PORT)"},
      {"GET 307 to plain HTTP", false, "PLAIN/", 307, false, "unencrypted address"},
      {"GET 302 loop", false, "/", 302, false,
       "The server redirected in a loop (https://127.0.0.1:SITEPORT)"},
      {"POST 302 to another site", true, "OTHER/", 302, false,
       "The server redirected the post to another site (https://127.0.0.1:PORT)"},
      {"POST 307 to another site", true, "OTHER/form", 307, false,
       "The server redirected the post to another site (https://127.0.0.1:PORT)"},
      {"POST 308 to another site", true, "OTHER/form", 308, false, "to another site"},
      {"POST 307 to plain HTTP", true, "PLAIN/form", 307, false, "unencrypted address"},
      {"POST 308 to plain HTTP", true, "PLAIN/form", 308, false, "unencrypted address"},
      // Answering a post with a GET of the same address is no loop.
      {"POST 302 to its own address", true, "/", 302, true, ""},
      {"POST 303 to its own address", true, "/", 303, true, ""},
      {"POST 307 loop", true, "/", 307, false,
       "The server redirected in a loop (https://127.0.0.1:SITEPORT)"},
  };
  const std::string port = std::to_string(other_port);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string location = Expand(c.location, "OTHER", other_url);
    location = Expand(location, "PLAIN", "http://127.0.0.1:" + port);
    site->ClearJournal();
    other->ClearJournal();
    site->SetFault("root", {});
    site->SetFault("post", {});
    Fault(c.post ? "post" : "root", "redirect:" + std::to_string(c.code) + ":" + location);

    bool ok = !c.followed;
    const double took = Seconds([&] {
      ok = c.post ? PostAndWait(web, site_url + "/", "login.Pass=s3cret", PageWaitSeconds)
                  : NavigateAndWait(web, site_url + "/", PageWaitSeconds);
    });
    EXPECT_LT(took, kNoHang);
    EXPECT_EQ(ok, c.followed);
    EXPECT_EQ(web.NavigationFailed(), !c.followed);
    const std::string cause =
        Expand(Expand(c.cause, "SITEPORT", site_url.substr(site_url.rfind(':') + 1)), "PORT", port);
    EXPECT_TRUE(web.FailureCause().contains(QString::fromStdString(cause)))
        << web.FailureCause().toStdString();
    if (c.followed) {
      EXPECT_EQ(web.Document()->title(), location == "/" ? "203.0.113.7" : "198.51.100.9");
    }
    for (const auto& request : other->Journal()) {
      EXPECT_EQ(request.method, "GET");
      EXPECT_EQ(request.body, "");
    }
    if (c.post) {
      EXPECT_TRUE(other->Journal().empty());
    }
  }
}

TEST_F(Hostile, OversizedAnswersFailWithoutReadingThemWhole) {
  const std::pair<const char*, std::string> faults[] = {
      {"100 MB with a length", "huge:100000000"},
      {"100 MB chunked, no length", "huge-chunked:100000000"},
      // 200 KB on the wire: only the decoded size tells.
      {"gzip bomb of 200 MB", "gzipbomb:200000000"},
      {"gzip bomb of 100 MB", "gzipbomb:100000000"},
      {"gzip bomb of 1 GB", "gzipbomb:1000000000"},
      {"gzip bomb of 1 GiB", "gzipbomb:1073741824"},
      {"gzip bomb of 16 GiB", "gzipbomb:17179869184"},
      {"one byte over, chunked",
       "huge-chunked:" + std::to_string(browser::TWebBrowser::kMaxPageBytes + 1)},
  };
  for (const auto& [name, fault] : faults) {
    for (const bool post : {false, true}) {
      SCOPED_TRACE(std::string(name) + ", " + Method(post));
      FaultOn(post, fault);
      // A browser of its own, as each run of the program has: one that has given up several
      // answers in the middle of their bodies can find Qt's connections to the site taken.
      browser::TWebBrowser fresh;
      bool ok = true;
      const double cpu = testsupport::CpuSeconds();
      EXPECT_LT(Seconds([&] { ok = Load(fresh, post); }), kNoHang);
      // A bomb is inflated only as far as the page's limit, whatever it would grow to.
      if (fault.starts_with("gzipbomb:")) {
        EXPECT_LT(testsupport::CpuSeconds() - cpu, 1.0);
      }
      EXPECT_FALSE(ok);
      EXPECT_TRUE(fresh.NavigationFailed());
      EXPECT_EQ(fresh.FailureCause(), kTooLarge);
      SentOnce(post);
    }
  }
}

TEST_F(Hostile, PageAtTheSizeLimitStillLoads) {
  // Compressed: a long, repetitive domain list is what compresses best.
  for (const char* kind : {"huge-chunked:", "gzipbomb:"}) {
    SCOPED_TRACE(kind);
    Fault("root", kind + std::to_string(browser::TWebBrowser::kMaxPageBytes));
    EXPECT_TRUE(NavigateAndWait(web, site_url, PageWaitSeconds))
        << web.FailureCause().toStdString();
  }
}

TEST_F(Hostile, BrokenConnectionsFailAtOnceWithTheirCause) {
  for (const char* fault : {"truncate", "reset", "drop"}) {
    for (const bool post : {false, true}) {
      SCOPED_TRACE(std::string(fault) + ", " + Method(post));
      FaultOn(post, fault);
      bool ok = true;
      EXPECT_LT(Seconds([&] { ok = Load(post); }), kNoHang);
      EXPECT_FALSE(ok);
      EXPECT_TRUE(web.NavigationFailed());
      EXPECT_FALSE(web.FailureCause().isEmpty());
      SentOnce(post);
    }
  }
}

TEST_F(Hostile, HandshakeCutShortFailsAtOnce) {
  standins::EchoPageServer cut(Certs().cert, Certs().key, "192.0.2.1");
  cut.SetHandshakeCut(true);
  const std::string url = "https://127.0.0.1:" + std::to_string(cut.Start("127.0.0.1", 0));
  for (const bool post : {false, true}) {
    SCOPED_TRACE(post ? "post" : "get");
    bool ok = true;
    EXPECT_LT(Seconds([&] {
                ok = post ? PostAndWait(web, url + "/", "login.Pass=s3cret", PageWaitSeconds)
                          : NavigateAndWait(web, url, PageWaitSeconds);
              }),
              kNoHang);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(web.NavigationFailed());
    EXPECT_FALSE(web.FailureCause().isEmpty());
  }
  EXPECT_TRUE(cut.Journal().empty());
  cut.Stop();
}

TEST_F(Hostile, DripEndsAtTheLimitAndLeavesNothingBehind) {
  for (const bool post : {false, true}) {
    SCOPED_TRACE(Method(post));
    FaultOn(post, "drip:1");
    bool ok = true;
    const double took = Seconds([&] { ok = Load(post, 2); });
    EXPECT_GE(took, 2.0);
    EXPECT_LT(took, 2.0 + kNoHang);
    EXPECT_FALSE(ok);
    EXPECT_EQ(web.FailureCause(), "No complete answer within 2 seconds");
    SentOnce(post);
  }

  // A drip fast enough completes: the fault keeps the page intact.
  FaultOn(false, "drip:2000");
  ASSERT_TRUE(NavigateAndWait(web, site_url, PageWaitSeconds));
  EXPECT_EQ(web.Document()->title(), "203.0.113.7");
}

TEST_F(Hostile, StatusPageStaysTheDocumentWhileTheWaitFails) {
  Fault("root", "status:401");
  EXPECT_FALSE(NavigateAndWait(web, site_url, PageWaitSeconds));
  EXPECT_TRUE(web.NavigationFailed());
  EXPECT_EQ(web.FailureCause(), "The server answered HTTP 401 Unauthorized");
  EXPECT_EQ(web.Document()->title(), "Error");
  EXPECT_NE(web.ReadyState(), browser::READYSTATE_COMPLETE);
}

namespace {
// An entry page that asks for a login with status 401, its form as usual.
class LoginWall : public standins::StandinServer {
 public:
  using StandinServer::StandinServer;

 protected:
  std::string EndpointOf(const httplib::Request&) const override { return "entry"; }
  void Answer(const std::string&, const httplib::Request&, httplib::Response& res) override {
    Page(res, "Log in",
         "<form method=\"post\" "
         "action=\"/xml/config;jsessionid=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ab"
         "\"><input type=\"password\" name=\"login.Pass\"></form>",
         401);
  }
};
}  // namespace

TEST_F(Hostile, EntryPageAnswered401StillGivesItsSession) {
  LoginWall wall(Certs().cert, Certs().key);
  panel::CurrentEndpoints().ControlPanelBaseURL =
      "https://127.0.0.1:" + std::to_string(wall.Start("127.0.0.1", 0));
  EXPECT_EQ(panel::GetSessionID(web), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ab");
  EXPECT_TRUE(web.NavigationFailed());
  wall.Stop();
}

TEST_F(Hostile, ParseRunsOffTheGuiThread) {
  Fault("root", kSlowPage);
  // The longest stretch the GUI thread went without running its timer.
  QElapsedTimer since;
  qint64 longest = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { longest = std::max(longest, since.restart()); });
  since.start();
  timer.start(10);
  const double took =
      Seconds([&] { ASSERT_TRUE(NavigateAndWait(web, site_url, PageWaitSeconds)); });
  longest = std::max(longest, since.elapsed());
  // The page parses in about a second; the GUI thread never stopped for a fraction of that.
  EXPECT_GT(took, 0.5);
  EXPECT_LT(longest, took * 1000 / 3) << "took " << took << " s";
  EXPECT_EQ(web.Document()->title(), "Huge");
}

TEST_F(Hostile, NewNavigationDropsTheParseStillRunning) {
  Fault("root", kSlowPage);
  web.Navigate(QString::fromStdString(site_url));
  UntilAnswered();  // the slow page is in, its parse running
  ASSERT_TRUE(NavigateAndWait(web, other_url, PageWaitSeconds));
  Idle(2500);  // the slow parse ends meanwhile
  EXPECT_EQ(web.Document()->title(), "198.51.100.9");
  EXPECT_EQ(web.ReadyState(), browser::READYSTATE_COMPLETE);
}

TEST_F(Hostile, TimedOutNavigationDeliversNothingLater) {
  ASSERT_TRUE(NavigateAndWait(web, other_url, PageWaitSeconds));
  Fault("root", kSlowPage);
  // The limit runs out once the slow page is in, while it is still parsing.
  double now = 0;
  browser::SetWaitClock([&] { return now; });
  QElapsedTimer since_answer;
  QTimer clock;
  QObject::connect(&clock, &QTimer::timeout, [&] {
    if (site->Journal().empty()) return;
    if (!since_answer.isValid()) since_answer.start();
    if (since_answer.elapsed() > 300) now = 1000;
  });
  clock.start(20);
  EXPECT_FALSE(NavigateAndWait(web, site_url, PageWaitSeconds));
  clock.stop();
  Idle(2500);
  EXPECT_EQ(web.Document()->title(), "198.51.100.9");
  EXPECT_NE(web.ReadyState(), browser::READYSTATE_COMPLETE);
  EXPECT_EQ(web.FailureCause(), "No complete answer within 30 seconds");
}

TEST_F(Hostile, BrowserDestroyedWhileParsing) {
  Fault("root", kSlowPage);
  auto doomed = std::make_unique<browser::TWebBrowser>();
  doomed->Navigate(QString::fromStdString(site_url));
  UntilAnswered();
  doomed.reset();  // waits for the parse, then drops what it would deliver
  Idle(200);
  EXPECT_TRUE(NavigateAndWait(web, site_url + "/", PageWaitSeconds));
}

TEST_F(Hostile, AnswersThatAreNoWholePageFailWithTheirCause) {
  const struct {
    const char* name;
    bool post;
    const char* fault;
    const char* cause;
  } cases[] = {
      {"chunk size not a number", false, "bad-chunk",
       "The server's answer was cut short or malformed"},
      {"a post's chunk size not a number", true, "bad-chunk",
       "The server's answer was cut short or malformed"},
      {"a header line of 1 MB", false, "long-header:1000000",
       "The server's answer was cut short or malformed"},
      {"304 with no body", false, "bare:304", "The server answered HTTP 304 Not Modified"},
      {"304 with no body to a post", true, "bare:304", "The server answered HTTP 304 Not Modified"},
      {"399 with no body", true, "bare:399", "The server answered HTTP 399"},
      {"200 with no body", true, "bare:200", "The server answered HTTP 200 OK, with no page"},
      {"204", true, "bare:204", "The server answered HTTP 204 No Content"},
      {"a GET's endless chain of 302s", false, "redirect-chain:302",
       "Too many redirects (https://"},
      {"a post's endless chain of 307s", true, "redirect-chain:307",
       "Too many redirects (https://"},
      {"a post's connection reset before the answer", true, "cut-after-request",
       "The connection closed before the server answered the post; it was not sent again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site->SetFault("root", {});
    site->SetFault("post", {});
    Fault(c.post ? "post" : "root", c.fault);
    site->ClearJournal();
    bool ok = true;
    EXPECT_LT(Seconds([&] {
                ok = c.post ? PostAndWait(web, site_url + "/", "login.Pass=s3cret", PageWaitSeconds)
                            : NavigateAndWait(web, site_url + "/", PageWaitSeconds);
              }),
              kNoHang);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(web.NavigationFailed());
    EXPECT_TRUE(web.FailureCause().startsWith(c.cause)) << web.FailureCause().toStdString();
    if (std::string(c.fault) == "cut-after-request") {
      // Qt would have sent it three more times on new connections.
      Idle(500);
      EXPECT_EQ(site->Journal().size(), 1u);
    }
    if (std::string(c.fault) == "redirect-chain:307") {
      // A 307 keeps the post: each hop got the body, the first request and 20 hops in all.
      const auto journal = site->Journal();
      EXPECT_EQ(journal.size(), 21u);
      for (const auto& r : journal) EXPECT_EQ(r.method + " " + r.body, "POST login.Pass=s3cret");
    }
  }
}

TEST_F(Hostile, PostAfterTheServerClosedAnIdleConnectionGoesOut) {
  // The stand-in closes a connection idle for a second, as servers do after a while: the
  // post, which Qt may not send again, must go on a connection that is still open.
  ASSERT_TRUE(NavigateAndWait(web, site_url + "/", PageWaitSeconds));
  Idle(1500);
  site->ClearJournal();
  EXPECT_TRUE(PostAndWait(web, site_url + "/", "a=1", PageWaitSeconds))
      << web.FailureCause().toStdString();
  EXPECT_EQ(site->Journal().size(), 1u);
}
