// The browser's view below the panel: it shows the loaded page, and a click on one of its
// links is a navigation like the program's own.
#include <gtest/gtest.h>

#include <QTest>
#include <QTextBrowser>

#include "app/DDNSUpdater_Main.h"
#include "browser/Navigation.h"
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

  auto* view = qobject_cast<QTextBrowser*>(form.WebBrowser.Widget());
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->toPlainText().contains("Your address is 203.0.113.7."));

  form.memoHeaders.SetText("");
  emit view->anchorClicked(QUrl("/"));
  EXPECT_EQ(form.memoHeaders.Text(), "URL USED\r\n" + url + "/");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return form.WebBrowser.ReadyState() == browser::READYSTATE_COMPLETE; }));
  EXPECT_EQ(echo.Journal().size(), 2u);
  echo.Stop();
}
