// The engine and the waits against the echo-page stand-in over TLS on loopback.
#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>

#include "app/DDNSUpdater_Main.h"
#include "browser/Navigation.h"
#include "panel/Endpoints.h"
#include "standins/echo-page/EchoPageServer.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono;
using browser::NavigateAndWait;
using browser::PageWaitSeconds;
using testsupport::Certs;

namespace {

// Measured on the steady clock, so a change of the system time cannot skew it. `f` returns
// nothing, so callers pass a result out through a captured variable.
double Seconds(const std::function<void()>& f) {
  const auto start = steady_clock::now();
  f();
  return duration<double>(steady_clock::now() - start).count();
}

// Gives each test a server and a browser of its own. Port 0 lets the system pick a free port, so
// `url` can be built only after `Start` has returned.
class EchoPage : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::TrustTestCA();
    testsupport::TakeBoxes();
    server = std::make_unique<standins::EchoPageServer>(Certs().cert, Certs().key, "203.0.113.7");
    port = server->Start("127.0.0.1", 0);
    url = "https://127.0.0.1:" + std::to_string(port);
  }
  void TearDown() override {
    // The wait clock outlives a test, and a replaced one refers to the test's local variables.
    // Resetting it here also covers a test that an ASSERT ended early.
    browser::SetWaitClock(nullptr);
    server->Stop();
  }
  std::unique_ptr<standins::EchoPageServer> server;
  int port = 0;
  std::string url;
  browser::TWebBrowser web;
};

}  // namespace

TEST_F(EchoPage, PageThatCompletesGivesItsTitle) {
  ASSERT_TRUE(NavigateAndWait(web, url, PageWaitSeconds));
  EXPECT_EQ(web.ReadyState(), browser::READYSTATE_COMPLETE);
  EXPECT_EQ(web.Document()->title(), "203.0.113.7");
  EXPECT_EQ(browser::GetFirstFormAction(web), "");
}

TEST_F(EchoPage, PageThatNeverCompletesTimesOutWithTheWindowAnswering) {
  server->SetFault("root", {standins::Fault::Stall});
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(100);
  // Starts as true so that the check below passes only if the wait itself reported false.
  bool ok = true;
  const double cpu = testsupport::CpuSeconds();
  const double took = Seconds([&] { ok = NavigateAndWait(web, url, PageWaitSeconds); });
  EXPECT_FALSE(ok);
  // The lower bound shows that the wait used its whole limit and did not fail early for another
  // reason.
  EXPECT_GE(took, 30.0);
  EXPECT_LT(took, 33.0);
  EXPECT_GT(ticks, 100);  // events kept flowing through the wait (300 on an idle machine)
  // The wait sleeps between events; one that polled would spend the whole 30 seconds.
  EXPECT_LT(testsupport::CpuSeconds() - cpu, 5.0);
}

TEST_F(EchoPage, ReplacedClockRunsTheLimitWithoutWaiting) {
  server->SetFault("root", {standins::Fault::Stall});
  double fake = 0;
  // Each read moves the clock on by 7 seconds: the first gives 7 and the sixth 42, which is 35
  // seconds later and past the limit of 30, though hardly any real time has gone by.
  browser::SetWaitClock([&] { return fake += 7.0; });
  bool ok = true;
  EXPECT_LT(Seconds([&] { ok = NavigateAndWait(web, url, PageWaitSeconds); }), 5.0);
  EXPECT_FALSE(ok);
}

// The one wait, on the real clock and on a replaced one: it ends when its work is done, or at
// its limit when it never is.
TEST(Wait, EndsWhenDoneOrAtItsLimitOnEitherClock) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced clock" : "real clock");
    // A replaced clock that moves by `step` at each read, with no event to say so.
    double fake = 0, step = 0.1;
    // `step` is captured by reference, so the assignment further down speeds up a clock already
    // installed. At 0.1 a read, 30 seconds take about 300 reads, which leaves the 200 ms timer
    // time to fire first.
    if (replaced) browser::SetWaitClock([&] { return fake += step; });
    bool done = false;
    QTimer::singleShot(200, [&] { done = true; });
    EXPECT_TRUE(browser::WaitUntil([&] { return done; }, PageWaitSeconds));
    EXPECT_TRUE(done);
    // From here three more reads cover 30 seconds. On the real clock the step has no effect, so
    // that pass uses a limit of 1 second to stay short.
    step = 10.0;
    bool ok = true;
    const double took =
        Seconds([&] { ok = browser::WaitUntil([] { return false; }, replaced ? 30 : 1); });
    EXPECT_FALSE(ok);
    if (replaced) {
      EXPECT_LT(took, 5.0);  // 30 seconds of its own
    } else {
      EXPECT_GE(took, 1.0);
      EXPECT_LT(took, 3.0);
    }
    // The clock refers to `fake` and `step`, which end with this pass of the loop, and a plain
    // TEST has no TearDown to reset it.
    browser::SetWaitClock(nullptr);
  }
}

TEST_F(EchoPage, FailuresEndTheWaitAtOnce) {
  // A status of 400 or above keeps the server's page; a connection without an answer has
  // the browser's error page.
  const std::tuple<const char*, standins::Fault, const char*> faults[] = {
      {"ErrorStatus", {standins::Fault::Status, 503}, "Error"},
      {"NotFound", {standins::Fault::Status, 404}, "Error"},
      {"DroppedConnection", {standins::Fault::Drop}, "Navigation failed"},
  };
  for (const auto& [name, fault, title] : faults) {
    SCOPED_TRACE(name);
    server->SetFault("root", fault);
    bool ok = true;
    EXPECT_LT(Seconds([&] { ok = NavigateAndWait(web, url, PageWaitSeconds); }), 5.0);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(web.NavigationFailed());
    EXPECT_EQ(web.Document()->title(), title);
  }
  // With nothing listening on the port any more, the connection itself is refused. TearDown stops
  // the server a second time.
  server->Stop();
  bool ok = true;
  EXPECT_LT(Seconds([&] { ok = NavigateAndWait(web, url, PageWaitSeconds); }), 5.0);
  EXPECT_FALSE(ok) << "refused connection";
}

TEST_F(EchoPage, UntrustedCertificateIsRefusedBeforeAnythingIsSent) {
  standins::EchoPageServer rogue(Certs().rogue_cert, Certs().rogue_key, "192.0.2.66");
  const int rogue_port = rogue.Start("127.0.0.1", 0);
  EXPECT_FALSE(browser::PostAndWait(web, "https://127.0.0.1:" + std::to_string(rogue_port) + "/",
                                    "login.Pass=secret", PageWaitSeconds));
  // An empty journal shows that the post was given up during the handshake, before the login field
  // went out.
  EXPECT_TRUE(rogue.Journal().empty());
  rogue.Stop();
}

TEST_F(EchoPage, PostBodyArrivesByteForByte) {
  std::string body;
  // Covers each byte value once, including NUL, CR and LF. The text after them shows that nothing
  // cuts the body at a NUL: 260 bytes must arrive.
  for (int i = 0; i < 256; ++i) body += static_cast<char>(i);
  body += "tail";
  ASSERT_TRUE(browser::PostAndWait(web, url + "/form", body, PageWaitSeconds));
  const auto journal = server->Journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].method, "POST");
  EXPECT_EQ(journal[0].body, body);
  EXPECT_EQ(journal[0].Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(EchoPage, BadUrlIsAnErrorForLoadsAndFalseForPosts) {
  EXPECT_THROW(NavigateAndWait(web, "file:///etc/passwd", PageWaitSeconds), rtl::Exception);
  EXPECT_FALSE(browser::PostAndWait(web, "not a url", "x=1", PageWaitSeconds));
}

class ExternalIPStep : public EchoPage {
 protected:
  void SetUp() override {
    EchoPage::SetUp();
    panel::CurrentEndpoints().ExternalIPEchoURL = url;
  }
  // Built with the fixture, before SetUp sets the echo address, so the step has to read that
  // address at the click.
  TfrmVelmoraDynDNS form;
};

TEST_F(ExternalIPStep, BlankAddressComesFromTheEchoPage) {
  form.xboxShowNavigationData.SetChecked(true);
  form.btnGetExternalIP.Click();
  EXPECT_EQ(form.editIP.Text(), "203.0.113.7");
  EXPECT_EQ(form.editIP0.Text() + "|" + form.editIP1.Text() + "|" + form.editIP2.Text() + "|" +
                form.editIP3.Text(),
            "203|0|113|7");
  EXPECT_EQ(form.memoHeaders.Text(), "URL USED\r\n" + url);
}

TEST_F(ExternalIPStep, TitleThatIsNoAddressStaysInTheField) {
  server->SetTitle("Your IP is 203.0.113.7");
  // A marker: had the step split the title into the four fields, the 9 would be gone.
  form.editIP0.SetText("9");
  EXPECT_THROW(form.btnGetExternalIP.Click(), rtl::Exception);
  EXPECT_EQ(form.editIP.Text(), "Your IP is 203.0.113.7");
  EXPECT_EQ(form.editIP0.Text(), "9");
}

TEST_F(ExternalIPStep, EchoPageThatFailsLeavesTheAddressBlank) {
  server->SetFault("root", {standins::Fault::Status, 500});
  // Caught by hand because the message is checked too, not just the type.
  try {
    form.btnGetExternalIP.Click();
    FAIL() << "no error";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(),
              std::string("Could not retrieve current External IP address.  Are you online?  Is "
                          "access to ") +
                  panel::HomeSiteName + " blocked by content filtering?");
  }
  EXPECT_EQ(form.editIP.Text(), "");
}

TEST_F(ExternalIPStep, UncheckedBoxLeavesTheMemoAlone) {
  // Text put there beforehand would reveal both an overwrite and an addition. The box is left as a
  // new form has it.
  form.memoHeaders.SetText("before");
  form.btnGetExternalIP.Click();
  EXPECT_EQ(form.memoHeaders.Text(), "before");
}
