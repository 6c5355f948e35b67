// The browser's view below the panel: it shows the loaded page, and a click on one of its
// links is a navigation like the program's own.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <fstream>

#include "app/DDNSUpdater_Main.h"
#include "browser/Navigation.h"
#include "browser/ViewHtml.h"
#include "panel/Endpoints.h"
#include "standins/echo-page/EchoPageServer.h"
#include "tests/support/TestSupport.h"

TEST(BrowserView, ShowsThePageAndFollowsClickedLinks) {
  testsupport::TrustTestCA();
  standins::EchoPageServer echo(testsupport::Certs().cert, testsupport::Certs().key, "203.0.113.7");
  const std::string url = "https://127.0.0.1:" + std::to_string(echo.Start("127.0.0.1", 0));
  TfrmVelmoraDynDNS form;
  form.Show();
  form.Widget()->resize(493, 625);
  form.xboxShowNavigationData.SetChecked(true);
  ASSERT_TRUE(browser::NavigateAndWait(form.WebBrowser, url, browser::PageWaitSeconds));

  auto* view = form.WebBrowser.Widget()->findChild<QTextBrowser*>();
  ASSERT_NE(view, nullptr);
  // The view draws the page once the navigation is over, not inside it.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return view->toPlainText().contains("Your address is 203.0.113.7."); }));

  form.memoHeaders.SetText("");
  emit view->anchorClicked(QUrl("/"));
  EXPECT_EQ(form.memoHeaders.Text(), "URL USED\r\n" + url + "/");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return form.WebBrowser.ReadyState() == browser::READYSTATE_COMPLETE; }));
  EXPECT_EQ(echo.Journal().size(), 2u);
  echo.Stop();
}

// A click on another step while one waits must not start a navigation inside the wait: it
// would abort the waited-for request and hand the wait another page.
TEST(BrowserView, StepClicksDuringAWaitAreIgnored) {
  testsupport::TrustTestCA();
  testsupport::TakeBoxes();
  standins::EchoPageServer echo(testsupport::Certs().cert, testsupport::Certs().key, "203.0.113.7");
  echo.SetFault("root", {standins::Fault::Stall});
  const std::string url = "https://127.0.0.1:" + std::to_string(echo.Start("127.0.0.1", 0));
  panel::CurrentEndpoints().ExternalIPEchoURL = url;
  panel::CurrentEndpoints().ControlPanelBaseURL = url + "/panel";
  TfrmVelmoraDynDNS form;
  form.Show();

  double fake = 0;
  bool clicked = false;
  browser::SetWaitClock([&] { return fake; });
  QTimer::singleShot(200, [&] {
    QTest::mouseClick(form.btnGetSessionID.Widget(), Qt::LeftButton);
    QTest::mouseClick(form.btnDoItAll.Widget(), Qt::LeftButton);
    clicked = true;
    fake = 1000;  // then let the waiting step give up
  });
  QTest::mouseClick(form.btnGetExternalIP.Widget(), Qt::LeftButton);
  browser::SetWaitClock(nullptr);

  EXPECT_TRUE(clicked);
  EXPECT_EQ(echo.Journal().size(), 1u);  // only the echo page's own request
  EXPECT_EQ(form.editIP.Text(), "");
  EXPECT_EQ(form.editSessionID.Text(), "");
  EXPECT_EQ(testsupport::TakeBoxes(),
            std::string("Error: Could not retrieve current External IP address.  Are you online?  "
                        "Is access to ") +
                panel::HomeSiteName + " blocked by content filtering?.\n");
  // Once the step is over, the buttons answer again.
  QTest::mouseClick(form.btnGetSessionID.Widget(), Qt::LeftButton);
  EXPECT_EQ(echo.Journal().size(), 2u);
  panel::CurrentEndpoints() = {};
  echo.Stop();
}

// Pages that Qt's own layout cannot take (nested tables are exponential in it, deep ones
// overflow its stack) shown in a window tall enough to show them: the wait ends as soon as
// the page is there, and the view draws it without holding the GUI thread.
TEST(BrowserView, PagesQtCannotLayOutNeitherHoldTheWaitNorTheWindow) {
  testsupport::TrustTestCA();
  standins::EchoPageServer echo(testsupport::Certs().cert, testsupport::Certs().key, "203.0.113.7");
  const std::string url = "https://127.0.0.1:" + std::to_string(echo.Start("127.0.0.1", 0));
  TfrmVelmoraDynDNS form;
  form.Show();
  form.Widget()->resize(493, 900);
  for (int depth : {22, 3000}) {
    SCOPED_TRACE(depth);
    std::string page = "<title>203.0.113.7</title>";
    for (int i = 0; i < depth; ++i) page += "<table><tr><td>";
    page += "deepest";
    for (int i = 0; i < depth; ++i) page += "</td></tr></table>";
    const std::string file = testsupport::Certs().dir + "/tables.html";
    std::ofstream(file) << page;
    echo.SetFault("root", standins::ParseFault("body:" + file));

    // The longest stretch the event loop went without running a timer of 10 ms.
    QElapsedTimer since;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longest = std::max(longest, since.restart()); });
    since.start();
    tick.start(10);
    QElapsedTimer wait;
    wait.start();
    EXPECT_TRUE(browser::NavigateAndWait(form.WebBrowser, url, browser::PageWaitSeconds));
    EXPECT_LT(wait.elapsed(), 10000);
    auto* view = form.WebBrowser.Widget()->findChild<QTextBrowser*>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->toPlainText().contains("deepest"); }));
    QTest::qWait(50);
    EXPECT_LT(longest, 2000);  // a generous bound: before, 22 tables held it for a minute
  }
  echo.Stop();
}

namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

double SetHtmlSeconds(QTextBrowser& view, const std::string& page) {
  auto doc = browser::IHTMLDocument2::Parse(QByteArray::fromStdString(page), "text/html",
                                            QUrl("https://panel.test/dir/"));
  const auto start = std::chrono::steady_clock::now();
  view.setHtml(browser::ViewHtml(*doc));
  view.document()->documentLayout();
  view.document()->size();  // lays the document out
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// The view's rendering of any page, laid out by the view's own widget.
TEST(BrowserView, AnyPageLaysOutQuickly) {
  struct Case {
    const char* name;
    std::string page;
  } cases[] = {
      {"22 nested tables", Repeat("<table><tr><td>", 22) + "x" + Repeat("</td></tr></table>", 22)},
      {"3,000 nested tables",
       Repeat("<table><tr><td>", 3000) + "x" + Repeat("</td></tr></table>", 3000)},
      // Deeper, or left open, it is beyond the parse's limits and has no document to show.
      {"1,000 nested lists and quotes",
       Repeat("<ul><li><blockquote>", 1000) + "x" + Repeat("</blockquote></ul>", 1000)},
      {"a 100,000-row domain list", "<table>" +
                                        Repeat("<tr><td><a href=/d>domain.example</a><td>"
                                               "198.51.100.1",
                                               100000) +
                                        "</table>"},
  };
  QTextBrowser view;
  view.resize(640, 480);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(SetHtmlSeconds(view, c.page), 2.0);  // does not freeze the window
  }
  EXPECT_TRUE(view.toPlainText().endsWith("(rest of the page not shown)"));
}
