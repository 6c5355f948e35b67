// The update's stages, clicked as a user would, against the control-panel stand-in, which
// refuses any request not in the exact form the panel's pages send.
#include <gtest/gtest.h>

#include <chrono>

#include "app/DDNSUpdater_Main.h"
#include "browser/Navigation.h"
#include "panel/Endpoints.h"
#include "panel/SessionLogin.h"
#include "standins/control-panel/ControlPanelServer.h"
#include "standins/echo-page/EchoPageServer.h"
#include "tests/support/TestSupport.h"

using testsupport::Certs;

namespace {

// The space, &, =, % and ~ all change under form encoding, so a post that skipped it would show:
// the body must carry s3cret+%26%3D%25%7E+pass.
const char* kPassword = "s3cret &=%~ pass";

// Each test gets its own two servers and its own form, while the endpoints, the wait clock and the
// recorded boxes are shared by the whole process. SetUp therefore points the endpoints at the new
// servers, and TearDown puts the clock back. A request the panel refuses fails the test there,
// even if the test body checked nothing about it.
class Steps : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::TrustTestCA();
    testsupport::TakeBoxes();
    // The longer name that contains the domain is listed first.
    standins::PanelAccount account{"my-home.example",
                                   kPassword,
                                   {{"shop.my-home.example", "111111111", "198.51.100.1"},
                                    {"my-home.example", "222222222", "198.51.100.2"}}};
    standins::PanelAccount local{"localhost", kPassword, {{"localhost", "333333333", "127.0.0.1"}}};
    panel_server = std::make_unique<standins::ControlPanelServer>(Certs().cert, Certs().key,
                                                                  std::vector{account, local});
    echo = std::make_unique<standins::EchoPageServer>(Certs().cert, Certs().key, "203.0.113.7");
    // Port 0 lets the system pick a free port, and Start gives back the one to put into the URL.
    // The form is a member, already built by now, so its clicks must read the endpoints afresh.
    panel::CurrentEndpoints().ControlPanelBaseURL =
        "https://127.0.0.1:" + std::to_string(panel_server->Start("127.0.0.1", 0));
    panel::CurrentEndpoints().ExternalIPEchoURL =
        "https://127.0.0.1:" + std::to_string(echo->Start("127.0.0.1", 0));
    form.editUserName.SetText("my-home.example");
    form.editPassword.SetText(kPassword);
  }
  void TearDown() override {
    // Without this reset, a test that called FastClock would leave its sped-up clock to the next
    // one.
    browser::SetWaitClock(nullptr);
    EXPECT_EQ(panel_server->LastRefusal(), "");
    panel_server->Stop();
    echo->Stop();
  }
  // Waits for stalled posts run out in a twentieth of the time.
  void FastClock() {
    // The clock starts at zero when FastClock is called and counts 20 seconds for each real one: a
    // wait of 30 seconds ends after 1.5.
    browser::SetWaitClock([start = std::chrono::steady_clock::now()] {
      return 20 * std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
  }
  // The domain list and the selection go to the same page, so both come out as "overview".
  // Whatever matches neither prefix counts as "login", so pass only posts whose target is known to
  // be one of the three.
  static std::string Endpoint(const standins::Request& r) {
    if (r.target.starts_with("/xml/config/DomainOverview")) return "overview";
    if (r.target.starts_with("/xml/config/DomainNGDnsUpdate")) return "dns";
    return "login";
  }
  // Copies of the journal's POST requests in the order it lists them, so indexes such as posts[3]
  // count posts and not page fetches.
  std::vector<standins::Request> Posts() {
    std::vector<standins::Request> posts;
    for (auto& r : panel_server->Journal())
      if (r.method == "POST") posts.push_back(r);
    return posts;
  }

  std::unique_ptr<standins::ControlPanelServer> panel_server;
  std::unique_ptr<standins::EchoPageServer> echo;
  // Declared last, so it is destroyed first, while both server objects still exist.
  TfrmVelmoraDynDNS form;
};

}  // namespace

// The posts must come in the order login, domain list, selection, DNS change, all carrying the
// session ID from the first click.
TEST_F(Steps, EveryStageByHandChangesTheDomainsAddress) {
  form.btnGetSessionID.Click();
  const std::string sid = form.editSessionID.Text();
  // An assertion that ends the test, since every target below is built from this ID.
  ASSERT_EQ(sid.size(), 38u);
  EXPECT_EQ(form.CurrentSessionID(), sid);
  form.btnLogin.Click();
  form.btnGetExternalIP.Click();
  form.btnGetDomainID.Click();
  // "shop.my-home.example" is listed first and contains the domain, so a plain substring search
  // would give 111111111 here.
  EXPECT_EQ(form.editDomainID.Text(), "222222222");
  form.btnSetDomainIP.Click();

  EXPECT_EQ(testsupport::TakeBoxes(), "");
  EXPECT_EQ(panel_server->AddressOf("my-home.example"), "203.0.113.7");
  // The neighbouring name keeps its address: only the selected ID was changed.
  EXPECT_EQ(panel_server->AddressOf("shop.my-home.example"), "198.51.100.1");

  const auto posts = Posts();
  ASSERT_EQ(posts.size(), 4u);
  EXPECT_EQ(posts[0].target, "/xml/config;jsessionid=" + sid);
  EXPECT_EQ(posts[0].body,
            "__lf=HomeFlow&__sendingauthdata=1&login.SelectContract=&login.User=my-home.example&"
            "login.Pass=s3cret+%26%3D%25%7E+pass&__SBMT:d3e177d0:=");
  EXPECT_EQ(posts[1].target, "/xml/config/DomainOverview;jsessionid=" + sid + "?__frame=");
  EXPECT_EQ(posts[1].body, standins::ControlPanelServer::DomainListBody());
  EXPECT_EQ(posts[1].body.size(), 2672u);
  EXPECT_EQ(posts[2].target, posts[1].target);
  EXPECT_TRUE(posts[2].body.ends_with(
      "SELWRP=domainOrder&domainOverview.DomainIds=222222222&__pageflow=dns_flow2"));
  EXPECT_EQ(posts[3].target, "/xml/config/DomainNGDnsUpdate;jsessionid=" + sid + "?__frame=_top");
  EXPECT_NE(posts[3].body.find(
                "&dnsUpdate.SelectIP=2&dnsUpdate.IP0=203&dnsUpdate.IP1=0&dnsUpdate.IP2=113&"
                "dnsUpdate.IP3=7&dnsUpdate.UseCompanyMx=1&dnsUpdate.UseCompanyMx=0&"
                "dnsUpdate.Mx0=my-home.example&dnsUpdate.Mx0Prio=10&"),
            std::string::npos);
  for (const auto& p : posts)
    EXPECT_EQ(p.Header("Content-Type"), "application/x-www-form-urlencoded");
}

// The login step does not fetch a session by itself: exactly one post goes out, with nothing after
// "jsessionid=".
TEST_F(Steps, LoginBeforeAnySessionPostsWithAnEmptySessionID) {
  form.btnLogin.Click();
  ASSERT_EQ(Posts().size(), 1u);
  EXPECT_EQ(Posts()[0].target, "/xml/config;jsessionid=");
  // The panel knows no such session: its login form again, taken as a refusal.
  EXPECT_EQ(testsupport::TakeCauses(), "The panel answered with its login form\n");
  testsupport::TakeBoxes();
}

// A panel answers a wrong password, and any post of a session that is not logged in, with
// status 200 and its login form. Whichever post meets it, the run says so, sends nothing
// more and does not claim success.
struct Refusal {
  const char* name;
  const char* password;
  const char* session_ends_after;  // "" keeps the session
  const char* domain_id;           // typed before the update; "" runs the domain-ID step
  std::vector<std::string> posts;  // the posts that reach the panel, by endpoint
};

// With an empty ID the "overview" post is the domain list; with 333333333 typed, that step is
// skipped and the same endpoint is the selection. A wrong password stops both kinds of run at the
// login, so the first two rows expect the same posts.
const Refusal kRefusals[] = {
    {"WrongPassword", "wrong", "", "", {"login"}},
    {"WrongPasswordWithAnID", "wrong", "", "333333333", {"login"}},
    {"LoggedOutBeforeTheDomainList", kPassword, "login", "", {"login", "overview"}},
    {"LoggedOutBeforeTheSelection", kPassword, "login", "333333333", {"login", "overview"}},
    {"LoggedOutBeforeTheDnsPost",
     kPassword,
     "selection",
     "333333333",
     {"login", "overview", "dns"}},
};

// The rows share one form and one panel, so every field, the session end and the journal are set
// anew for each row; otherwise an ID or a post from one row would count in the next.
TEST_F(Steps, ALoginFormAfterAnyPostIsReportedAndEndsThePosts) {
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    panel_server->SetSessionEnd(r.session_ends_after);
    panel_server->ClearJournal();
    // No name lookup leaves the machine: the resolver knows localhost.
    form.editUserName.SetText("localhost");
    form.editPassword.SetText(r.password);
    form.editDomainID.SetText(r.domain_id);
    form.editIP.SetText("127.0.0.2");
    form.btnDoItAll.Click();
    // The whole text is compared, so a second box, such as the closing "Done!", would fail the row
    // too.
    EXPECT_EQ(testsupport::TakeBoxes(),
              "The Velmora control panel did not accept the login for localhost: check the domain "
              "and password.\n");
    EXPECT_EQ(testsupport::TakeCauses(), "The panel answered with its login form\n");
    std::vector<std::string> endpoints;
    for (const auto& p : Posts()) endpoints.push_back(Endpoint(p));
    EXPECT_EQ(endpoints, r.posts);
    EXPECT_EQ(panel_server->AddressOf("localhost"), "127.0.0.1");
  }
}

// Three clicks give three identical boxes but a single post: the later steps repeat the refusal
// without asking the panel again.
TEST_F(Steps, AfterARefusalTheStepsPostNothingUntilTheNextLogin) {
  form.editPassword.SetText("wrong");
  form.btnGetSessionID.Click();
  form.btnLogin.Click();
  form.btnGetDomainID.Click();
  form.editDomainID.SetText("222222222");
  // No address has been typed or fetched yet, which would normally raise an exception here; the
  // refusal is reported first.
  form.btnSetDomainIP.Click();
  const std::string refused =
      "The Velmora control panel did not accept the login for my-home.example: check the domain "
      "and password.\n";
  EXPECT_EQ(testsupport::TakeBoxes(), refused + refused + refused);
  EXPECT_EQ(Posts().size(), 1u);

  form.editPassword.SetText(kPassword);
  // A new login with the right password lifts the refusal, with the same session ID as before.
  form.btnLogin.Click();
  form.editIP.SetText("203.0.113.7");
  form.btnGetExternalIP.Click();
  form.btnSetDomainIP.Click();
  EXPECT_EQ(testsupport::TakeBoxes(), "");
  EXPECT_EQ(panel_server->AddressOf("my-home.example"), "203.0.113.7");
}

TEST_F(Steps, StalledPostsShowTheirMessageAndTheStepsGoOn) {
  form.btnGetSessionID.Click();
  FastClock();
  panel_server->SetFault("login", {standins::Fault::Stall});
  form.btnLogin.Click();
  EXPECT_EQ(testsupport::TakeBoxes(), "FAILED TO LOGIN\n");

  // This fault is not cleared, so it also meets the selection post of the last step, which is why
  // that step shows two messages.
  panel_server->SetFault("overview", {standins::Fault::Stall});
  form.btnGetDomainID.Click();
  EXPECT_EQ(testsupport::TakeBoxes(), "Go to domain list\n");
  EXPECT_EQ(form.editDomainID.Text(), "");  // the scan ran over the error page

  form.editIP.SetText("203.0.113.7");
  form.btnGetExternalIP.Click();
  form.editDomainID.SetText("222222222");
  // An error status counts as a failed post just as a stall does.
  panel_server->SetFault("dns", {standins::Fault::Status, 500});
  form.btnSetDomainIP.Click();
  EXPECT_EQ(testsupport::TakeBoxes(), "FAILED TO REACH THE SET IP PAGE\nFAILED TO SET IP\n");
  // The DNS post still went out after the failed selection.
  EXPECT_TRUE(Posts().back().target.starts_with("/xml/config/DomainNGDnsUpdate"));
}

TEST_F(Steps, DomainIDStepDoesNothingWhenAnIDIsKnown) {
  // Any text that is not blank counts as a known ID; its form is not checked. Spaces and tabs
  // count as none, so the second click posts the domain list.
  form.editDomainID.SetText("x");
  form.btnGetDomainID.Click();
  EXPECT_TRUE(Posts().empty());
  form.editDomainID.SetText(" \t");
  form.btnGetDomainID.Click();
  EXPECT_EQ(Posts().size(), 1u);
}

// First an ID without an address, then an address with a blank ID: either gap raises an exception
// out of Click before anything is posted.
TEST_F(Steps, SetDomainIPSendsNothingWithoutAnAddressOrID) {
  form.editDomainID.SetText("222222222");
  EXPECT_THROW(form.btnSetDomainIP.Click(), rtl::Exception);
  form.editIP.SetText("203.0.113.7");
  form.btnGetExternalIP.Click();
  form.editDomainID.SetText("  ");
  EXPECT_THROW(form.btnSetDomainIP.Click(), rtl::Exception);
  EXPECT_TRUE(Posts().empty());
}

TEST_F(Steps, NavigationDisplayShowsTheLoginWithThePasswordMasked) {
  form.xboxShowNavigationData.SetChecked(true);
  form.btnGetSessionID.Click();
  form.btnLogin.Click();
  const std::string memo = form.memoHeaders.Text();
  EXPECT_TRUE(
      memo.starts_with("URL USED\r\n" + panel::LoginURL(form.editSessionID.Text()) + "\r\n"));
  EXPECT_TRUE(memo.ends_with("login.User=my-home.example&login.Pass=********&__SBMT:d3e177d0:="));
  // Encoding leaves these letters as they are, so one search finds the password in either form.
  EXPECT_EQ(memo.find("s3cret"), std::string::npos);
}

// Whatever the run meets, the navigation display, the boxes, their causes and error texts
// never hold the password, plain or form-encoded.
TEST_F(Steps, NoTextTheUserSeesHoldsThePassword) {
  form.xboxShowNavigationData.SetChecked(true);
  std::string seen;
  // The form's own handler is kept and called first, as it fills the memo; the text is then
  // collected at every navigation, not just after the last one.
  auto show = form.WebBrowser.OnBeforeNavigate2;
  form.WebBrowser.OnBeforeNavigate2 = [&](auto&&... args) {
    show(args...);
    seen += form.memoHeaders.Text() + "\n";
  };
  form.editUserName.SetText("localhost");
  FastClock();
  panel_server->SetFault("dns", {standins::Fault::Stall});
  form.editIP.SetText("127.0.0.2");
  form.btnDoItAll.Click();  // stalled on the DNS post
  panel_server->SetFault("dns", {});
  panel_server->SetSessionEnd("login");
  // The first run filled in the ID it found. Emptied, the field makes the second run ask for the
  // domain list, where the ended session is noticed.
  form.editDomainID.SetText("");
  form.btnDoItAll.Click();  // refused after the login
  form.btnGetSessionID.Click();
  form.editDomainID.SetText(" ");
  // Invoke turns the exception for the blank ID into a box, so its text can be searched as well.
  Application->Invoke([&] { form.btnSetDomainIP.Click(); });  // an error box
  seen += testsupport::TakeBoxes() + testsupport::TakeCauses();

  // These four checks show that each kind of text was really collected; without them the search
  // for secrets could pass on an empty string.
  EXPECT_NE(seen.find("login.Pass=********"), std::string::npos);  // the login was shown
  EXPECT_NE(seen.find("FAILED TO SET IP"), std::string::npos);
  EXPECT_NE(seen.find("did not accept the login"), std::string::npos);
  EXPECT_NE(seen.find("Error: Cannot set"), std::string::npos);
  for (const char* secret : {kPassword, "s3cret+%26%3D%25%7E+pass", "s3cret"})
    EXPECT_EQ(seen.find(secret), std::string::npos) << secret;
}

TEST_F(Steps, FullUpdateStopsWhenTheDomainAlreadyPointsThere) {
  form.editUserName.SetText("localhost");
  form.editIP.SetText("127.0.0.1");
  form.btnDoItAll.Click();
  EXPECT_EQ(testsupport::TakeBoxes(), "Domain already matches IP address.  Nothing to do.\n");
  // Not even a session page was fetched: the address comparison comes before any contact with the
  // panel.
  EXPECT_TRUE(panel_server->Journal().empty());
}

TEST_F(Steps, FullUpdateComparesTheTypedAddressUntrimmed) {
  form.editUserName.SetText("localhost");
  form.editIP.SetText(" 127.0.0.1");
  form.btnDoItAll.Click();
  EXPECT_EQ(testsupport::TakeBoxes(), "Done! Velmora will process this change shortly.\n");
  EXPECT_EQ(form.editDomainID.Text(), "333333333");
  EXPECT_EQ(Posts().size(), 4u);
  EXPECT_TRUE(echo->Journal().empty());
}

// The full run skips the lookup for any ID that is not empty, a single space included, while the
// button for that step treats spaces as no ID.
TEST_F(Steps, FullUpdateSkipsTheDomainIDStepForAnIDOfSpaces) {
  form.editUserName.SetText("localhost");
  form.editIP.SetText("127.0.0.2");
  form.editDomainID.SetText(" ");
  // The blank ID reaches the DNS step, which refuses it after the login.
  EXPECT_THROW(form.btnDoItAll.Click(), rtl::Exception);
  EXPECT_EQ(Posts().size(), 1u);
}

TEST_F(Steps, ThreeArgumentsRunTheUpdateOnceAtTheFirstActivation) {
  Application->SetParams({"localhost", kPassword, "333333333"});
  form.editIP.SetText("127.0.0.2");  // a typed address the command line does not clear
  form.Activate();
  EXPECT_EQ(form.editUserName.Text(), "localhost");
  EXPECT_EQ(form.editDomainID.Text(), "333333333");
  // The password moved into its field; the program's copy of the argument is gone.
  EXPECT_EQ(form.editPassword.Text(), kPassword);
  EXPECT_EQ(Application->ParamStr(2), "");
  EXPECT_EQ(panel_server->AddressOf("localhost"), "127.0.0.2");
  EXPECT_EQ(testsupport::TakeBoxes(), "");  // no closing message without a sender
  EXPECT_TRUE(Application->Terminated());
  // The second activation must add no request to this count, or the update would run again
  // whenever the window is activated.
  const auto requests = panel_server->Journal().size();
  form.Activate();
  EXPECT_EQ(panel_server->Journal().size(), requests);
}

// Two arguments instead of three: the run ends with a usage message and a noted exit code, before
// any request.
TEST_F(Steps, OtherArgumentCountsAreASyntaxError) {
  Application->SetParams({"my-home.example", kPassword});
  form.Activate();
  EXPECT_EQ(testsupport::TakeBoxes(),
            "Error: Syntax Error: BrinkwellDomainUpdater DOMAIN PASSWORD DOMAINID.\n");
  EXPECT_EQ(form.RunStatus.Noted(), app::ExitUsage);
  EXPECT_TRUE(panel_server->Journal().empty());
}
