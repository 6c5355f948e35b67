// The page view's rendering, laid out by a real QTextBrowser: fast for any page, and faithful
// to what a person needs to follow the steps.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <chrono>

#include "browser/Dom.h"
#include "browser/ViewHtml.h"

namespace {

// Joins n copies of s; zero or a negative n gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::shared_ptr<browser::IHTMLDocument2> Parse(const std::string& html) {
  return browser::IHTMLDocument2::Parse(QByteArray::fromStdString(html), "text/html",
                                        QUrl("https://panel.test/dir/"));
}

// Parsing is done before the clock starts, so the time covers only building the view's HTML and
// Qt's layout of it. Asking for the size forces that layout, which could otherwise happen after
// the measurement.
double SetHtmlSeconds(QTextBrowser& view, const std::string& page) {
  auto doc = Parse(page);
  const auto start = std::chrono::steady_clock::now();
  view.setHtml(browser::ViewHtml(*doc));
  view.document()->documentLayout();
  view.document()->size();  // lays the document out
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Lists each linked piece of text as "href=text" in document order. A link whose text changes
// format midway gives one entry per piece.
QStringList Anchors(const QTextDocument& doc) {
  QStringList hrefs;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isAnchor())
        hrefs << it.fragment().charFormat().anchorHref() + "=" + it.fragment().text();
  return hrefs;
}

TEST(ViewHtml, AnyPageLaysOutQuickly) {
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
  // One view serves all cases, so after the loop it still shows the last page.
  QTextBrowser view;
  view.resize(640, 480);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(SetHtmlSeconds(view, c.page), 2.0);  // does not freeze the window
  }
  // This belongs to the 100,000-row list, which is cut short with a note. A case added after it
  // would change what is checked here.
  EXPECT_TRUE(view.toPlainText().endsWith("(rest of the page not shown)"));
}

// The helper is used here only to load the page; its time is ignored. Cells of a row are joined
// with " | ", list items get a bullet, and form fields become bracketed text.
TEST(ViewHtml, KeepsTextLinksFieldsAndRowsOfAnOrdinaryPage) {
  QTextBrowser view;
  SetHtmlSeconds(view,
                 "<title>Panel</title><h1>Log in</h1><p>Welcome <b>back</b>.<br>Second line"
                 "<form action=/login><input name=login.User value=me>"
                 "<input type=password name=login.Pass value=secret><input type=hidden "
                 "name=h value=hid><input type=submit value=Login></form>"
                 "<ul><li>one<li>two</ul>"
                 "<table><tr><td><a href='/o?DomainIds=1&amp;x=2'>my-home.example</a>"
                 "<td>198.51.100.7</table>"
                 "<p>&lt;b&gt;not bold&lt;/b&gt; <a href='x\"><script>'>quote</a>");
  const QString text = view.toPlainText();
  EXPECT_EQ(view.documentTitle(), "Panel");
  for (const char* part : {"Log in", "Welcome back.", "Second line", "[text login.User: me]",
                           "[password login.Pass]", "[submit: Login]", "\u2022 one", "\u2022 two",
                           "my-home.example | 198.51.100.7", "<b>not bold</b> quote"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();
  // A password field shows its name but not its value, and a hidden field shows nothing at all.
  EXPECT_FALSE(text.contains("secret"));
  EXPECT_FALSE(text.contains("hid"));
  // The first href has its &amp; decoded to & once. The second contains a quote and a tag, which
  // must stay inside the attribute: "x\"><script>" comes back whole as the link's target.
  EXPECT_EQ(Anchors(*view.document()),
            QStringList({"/o?DomainIds=1&x=2=my-home.example", "x\"><script>=quote"}));
}

}  // namespace
