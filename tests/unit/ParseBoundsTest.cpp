// Parse bounds: ordinary pages keep every link and form; hostile pages end in bounded time
// with no document, and a navigation to one fails with its cause.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "browser/Dom.h"
#include "browser/Navigation.h"
#include "standins/echo-page/EchoPageServer.h"
#include "tests/support/TestSupport.h"

using browser::IHTMLDocument2;

namespace {

// Not a bound on speed: the wait's limit, which a parse must never outlast.
constexpr double kWaitLimit = 30.0;

// Reserves the exact final size first, so a page of many megabytes is built without regrowing the
// string. A count of zero gives an empty string.
std::string Repeat(const std::string& s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Fills a byte count with whole units, rounding down: the 14 bytes of a template and a tr tag fit
// 1,142 times into 16,000, which gives 15,988 bytes. The unit must not be empty, as its size is
// the divisor.
std::string UpTo(const std::string& unit, std::size_t bytes) {
  return Repeat(unit, bytes / unit.size());
}

// The result is null when the parse gives up or is cancelled, so a test has to check it before
// using the document. A caller that passes a flag must keep it alive until this returns.
std::shared_ptr<IHTMLDocument2> Parse(const std::string& html,
                                      const std::atomic<bool>* cancel = nullptr) {
  return IHTMLDocument2::Parse(QByteArray::fromStdString(html), "text/html",
                               QUrl("https://panel.test/"), cancel);
}

double Seconds(const std::function<void()>& f) {
  QElapsedTimer timer;
  timer.start();
  f();
  return timer.nsecsElapsed() / 1e9;
}

// One form and two links, put behind a page's own markup. The ordinary pages hold no form or link
// themselves, so counts of 1 and 2 show that nothing before this text swallowed it.
const std::string kAfter =
    "<form action='/login'><input name=u><input type=password name=p></form>"
    "<a href='/one'>one</a><a href='/two'>two</a>";

struct Named {
  const char* name;
  // A function rather than a string, so a page is built when its row runs and the largest ones are
  // not all in memory together.
  std::function<std::string()> page;
};

// Pages that look like bombs at a glance but are ordinary markup.
const std::vector<Named>& OrdinaryPages() {
  static const std::vector<Named> pages = {
      {"svg of 5,000 self-closed rects",
       [] { return "<svg>" + Repeat("<rect x=1 />", 5000) + "</svg>"; }},
      {"script with 5,000 i<n",
       [] {
         // Inside the comment opener a nested script tag makes the next end tag close only that
         // inner script. The last end tag is the one that ends the element, so the text behind it
         // is markup again.
         return "<script>" + Repeat("for(i=0;i<n;i++){a[i]=b<c;}", 5000) +
                "<!-- <script> </script> --></script>";
       }},
      {"comment quoting 5,000 <b>", [] { return "<!--" + Repeat("<b>", 5000) + "-->"; }},
      {"textarea and title quoting tags",
       [] {
         // Tags inside title and textarea are plain text to the parser, so these thousands of divs
         // build no elements and no depth.
         return "<title>" + Repeat("<div>", 5000) + "</title><textarea>" +
                Repeat("<p><div>", 3000) + "</textarea>";
       }},
      {"5,000 unclosed paragraphs and list items",
       [] {
         // A new p, li, dt or dd closes the one before it, so the omitted end tags leave the tree
         // flat.
         return Repeat("<p>para", 5000) + "<ul>" + Repeat("<li>item", 5000) + "</ul>" +
                Repeat("<dl><dt>t<dd>d</dl>", 2000);
       }},
      {"table of 5,000 rows without end tags",
       [] { return "<table>" + Repeat("<tr><td>cell<td>cell", 5000) + "</table>"; }},
      {"select of 5,000 options",
       [] { return "<select>" + Repeat("<option>x", 5000) + "</select>"; }},
      {"400 nested divs, closed",
       [] { return Repeat("<div>", 400) + "deep" + Repeat("</div>", 400); }},
      {"sloppy formatting", [] { return Repeat("<p><b>bold<i>both</p>", 2000) + "</b></i>"; }},
      {"3,000 nested tables",
       [] { return Repeat("<table><tr><td>", 3000) + "x" + Repeat("</table>", 3000); }},
      {"a tag with 200 attributes",
       [] {
         std::string tag = "<p";
         // The names a0 to a199 differ, because a repeated attribute name would be dropped and the
         // tag would end up with fewer than 200.
         for (int i = 0; i < 200; ++i) tag += " a" + std::to_string(i) + "=1";
         return tag + ">";
       }},
      {"NUL, stray bytes and stray markup", [] { return std::string("\0\xFF\xFE<<>>&&;", 11); }},
      {"24 MiB of text", [] { return std::string(24 << 20, 'x'); }},
  };
  return pages;
}

// Each took bare gumbo from seconds to minutes, or gigabytes; `bytes` is the size each is
// built up to (the first rows at most what is parsed on the GUI thread).
const std::vector<Named>& Bombs() {
  // Built on the first call and kept, so separate calls return the same vector. The navigation
  // test depends on that when it compares an iterator from one call with the end from another.
  static const std::vector<Named> bombs = {
      {"3,000 nested divs in 16 KiB", [] { return UpTo("<div>", 16000) + kAfter; }},
      {"<p><b id=N>x</p> in 16 KiB (re-opened formatting)",
       [] {
         std::string s;
         // The b is still open when its p ends, so the next paragraph opens it again along with
         // those before it. The differing ids matter: the parser keeps at most three identical
         // formatting elements, but these all count as different. The size is tested before each
         // append, so the text passes 16,000 bytes by less than one unit.
         for (int i = 0; s.size() < 16000; ++i) s += "<p><b id=" + std::to_string(i) + ">x</p>";
         return s + kAfter;
       }},
      {"<template><tr> in 16 KiB", [] { return UpTo("<template><tr>", 16000); }},
      {"10,000 nested divs", [] { return Repeat("<div>", 10000) + kAfter; }},
      {"<div></i> x 160,000", [] { return Repeat("<div></i>", 160000) + kAfter; }},
      {"one tag with 80,000 attributes",
       [] {
         std::string tag = "<p";
         for (int i = 0; i < 80000; ++i) tag += " a" + std::to_string(i) + "=1";
         return tag + ">" + kAfter;
       }},
      {"24 MB of <p>x", [] { return Repeat("<p>x", 6 << 20); }},
      {"re-opened formatting, 3,000",
       [] {
         std::string s;
         // Paragraph N would re-open the N-1 b elements before it. For 3,000 paragraphs that adds
         // up to 2,999 * 3,000 / 2, or 4,498,500 elements from a page of some 60 KB.
         for (int i = 0; i < 3000; ++i) s += "<p><b id=" + std::to_string(i) + ">x</p>";
         return s + kAfter;
       }},
      {"divs self-closed in svg", [] { return "<svg>" + Repeat("<div/>", 20000) + kAfter; }},
      {"forms closed around divs", [] { return Repeat("<form><div></form>", 20000); }},
      {"blocks in formatting", [] { return Repeat("<b><div></b>", 20000) + kAfter; }},
      {"<template> x 1,000,000 (stack walks at the end)",
       [] { return Repeat("<template><tr>", 1000000); }},
  };
  return bombs;
}

}  // namespace

TEST(ParseBounds, OrdinaryPagesKeepEveryLinkAndForm) {
  for (const auto& [name, page] : OrdinaryPages()) {
    SCOPED_TRACE(name);
    auto doc = Parse(page() + kAfter);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->forms()->length(), 1);
    EXPECT_EQ(doc->links()->length(), 2);
  }
}

// The longest page a panel sends, shaped as bench/ParseBench.cpp builds it: 20 MB.
TEST(ParseBounds, DomainListOf100000DomainsLoads) {
  // 38 characters, the length that ExtractSessionID takes from a URL.
  const std::string sid = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789AB";
  std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Domain overview</title>"
      "</head><body><table>";
  // Starting the IDs at 100000000 keeps them all at nine digits, and the remainder plus one keeps
  // the last octet between 1 and 250. The ampersands are written as entities, as they stand inside
  // an attribute.
  for (int i = 0; i < 100000; ++i)
    page += "<tr><td><a href=\"/xml/config/DomainOverview;jsessionid=" + sid +
            "?__frame=&amp;DomainIds=" + std::to_string(100000000 + i) +
            "&amp;__pageflow=dns_flow2\">domain" + std::to_string(i) +
            ".example</a></td><td>198.51.100." + std::to_string(i % 250 + 1) + "</td></tr>";
  page += "</table></body></html>";
  // Guards the test itself: if the rows were shortened, a successful load would no longer say
  // anything about a page of this size.
  ASSERT_GT(page.size(), 20000000u) << "no longer the size of the longest page";
  auto doc = Parse(page);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->links()->length(), 100000);
}

TEST(ParseBounds, HostilePagesEndWithNoDocument) {
  for (const auto& [name, page] : Bombs()) {
    SCOPED_TRACE(name);
    // Built outside the timed call, so that the limit applies to the parse alone.
    const std::string html = page();
    std::shared_ptr<IHTMLDocument2> doc;
    EXPECT_LT(Seconds([&] { doc = Parse(html); }), kWaitLimit);
    EXPECT_FALSE(doc);
  }
}

TEST(ParseBounds, CancelStopsTheParseAtOnce) {
  std::atomic<bool> cancel = true;
  // With the flag set beforehand even a page of four bytes gives no document, so the flag is
  // honoured however short the input is.
  EXPECT_FALSE(Parse("<p>x", &cancel));
  // Set while a long page parses.
  cancel = false;
  const std::string page = UpTo("<p>x", 20 << 20);
  // Started after the page is built, so the 50 ms run against the parse and not against the
  // building of 20 MiB of text.
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel = true;
  });
  std::shared_ptr<IHTMLDocument2> doc;
  // The time includes the 50 ms before the flag is set, which leaves the parse just under two
  // seconds to notice it.
  const double took = Seconds([&] { doc = Parse(page, &cancel); });
  // The thread holds references to locals of this test and must be joined before they go;
  // destroying a joinable thread would end the program.
  setter.join();
  EXPECT_FALSE(doc);
  EXPECT_LT(took, 2.0) << "the parse of this page alone takes longer than that";
}

TEST(ParseBounds, NavigationToAHostilePageFailsWithItsCause) {
  // Comes before the first request, since the site below serves HTTPS with the test certificates.
  testsupport::TrustTestCA();
  standins::EchoPageServer site(testsupport::Certs().cert, testsupport::Certs().key, "203.0.113.7");
  const std::string url = "https://127.0.0.1:" + std::to_string(site.Start("127.0.0.1", 0));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  browser::TWebBrowser web;
  // One parsed on the GUI thread, one on a thread of its own.
  for (const char* name : {"3,000 nested divs in 16 KiB", "<div></i> x 160,000"}) {
    SCOPED_TRACE(name);
    // Compares as std::string, because comparing two char pointers would compare addresses. The
    // names in the loop must repeat the rows' names in Bombs exactly; the assertion below catches
    // a row that was renamed.
    const auto bomb = std::find_if(Bombs().begin(), Bombs().end(),
                                   [&](const Named& b) { return std::string(b.name) == name; });
    ASSERT_NE(bomb, Bombs().end());
    const std::string file = dir.filePath("page").toStdString();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the site is told to serve it.
    std::ofstream(file, std::ios::binary) << bomb->page();
    site.SetFault("root", standins::ParseFault("body:" + file));
    // The longest stretch the GUI thread went without running its timer.
    QElapsedTimer since;
    qint64 longest = 0;
    QTimer timer;
    // The timer can fire only while the GUI thread runs its event loop. restart() returns the
    // milliseconds since the last tick, so a parse that blocks the thread for 400 ms shows up as a
    // gap of at least about 400.
    QObject::connect(&timer, &QTimer::timeout,
                     [&] { longest = std::max(longest, since.restart()); });
    // Must be running before the first tick, which reads it through restart().
    since.start();
    timer.start(10);
    // Starts as true, so the check below passes only if the call itself reported the failure.
    bool ok = true;
    EXPECT_LT(Seconds([&] { ok = browser::NavigateAndWait(web, url, browser::PageWaitSeconds); }),
              kWaitLimit);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(web.NavigationFailed());
    EXPECT_NE(web.ReadyState(), browser::READYSTATE_COMPLETE);
    EXPECT_EQ(web.FailureCause(), browser::kPageTooComplex);
    // A failed navigation still leaves a document, the error page, whose title is checked next.
    ASSERT_TRUE(web.Document());
    EXPECT_EQ(web.Document()->title(), "Navigation failed");
    // Not a bound on speed: well above what the parse limits allow a page on the GUI thread.
    EXPECT_LT(longest, 1000);
  }
  site.Stop();
}
