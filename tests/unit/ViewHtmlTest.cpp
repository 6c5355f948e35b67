// The page view's rendering, read back by an HTML parser as the view's reader gets it: what a
// person needs to follow the steps, everything from the page shown as text, and bounded.
#include <gtest/gtest.h>
#include <gumbo.h>

#include "browser/Dom.h"
#include "browser/ViewHtml.h"

namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

QString View(const std::string& html) {
  auto doc = browser::IHTMLDocument2::Parse(QByteArray::fromStdString(html), "text/html",
                                            QUrl("https://panel.test/dir/"));
  return browser::ViewHtml(*doc);
}

void AppendText(const GumboNode* n, QString& out) {
  if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE) {
    out += QString::fromUtf8(n->v.text.text);
  } else if (n->type == GUMBO_NODE_ELEMENT) {
    if (n->v.element.tag == GUMBO_TAG_BR) out += '\n';
    for (unsigned i = 0; i < n->v.element.children.length; ++i)
      AppendText(static_cast<const GumboNode*>(n->v.element.children.data[i]), out);
  }
}

// The view's lines: the text of each block in its body, a line break as "\n".
QStringList Lines(const QString& view) {
  const QByteArray utf8 = view.toUtf8();
  GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(),
                                              static_cast<size_t>(utf8.size()));
  QStringList lines;
  const GumboNode* html = out->root;
  for (unsigned i = 0; i < html->v.element.children.length; ++i) {
    auto* body = static_cast<const GumboNode*>(html->v.element.children.data[i]);
    if (body->type != GUMBO_NODE_ELEMENT || body->v.element.tag != GUMBO_TAG_BODY) continue;
    for (unsigned j = 0; j < body->v.element.children.length; ++j) {
      QString line;
      AppendText(static_cast<const GumboNode*>(body->v.element.children.data[j]), line);
      lines << line.trimmed();
    }
  }
  gumbo_destroy_output(&kGumboDefaultOptions, out);
  return lines;
}

TEST(ViewHtml, KeepsTextLinksFieldsAndRowsOfAnOrdinaryPage) {
  const QString view = View(
      "<title>Panel</title><h1>Log in</h1><p>Welcome <b>back</b>.<br>Second line"
      "<form action=/login><input name=login.User value=me>"
      "<input type=password name=login.Pass value=secret><input type=hidden "
      "name=h value=hid><input type=submit value=Login></form>"
      "<ul><li>one<li>two</ul>"
      "<table><tr><td><a href='/o?DomainIds=1&amp;x=2'>my-home.example</a>"
      "<td>198.51.100.7</table>"
      "<p>&lt;b&gt;not bold&lt;/b&gt; <a href='x\"><script>'>quote</a>");
  EXPECT_EQ(Lines(view),
            QStringList({"Log in", "Welcome back.\nSecond line",
                         "[text login.User: me] [password login.Pass] [submit: Login]",
                         QString::fromUtf8("\u2022 one"), QString::fromUtf8("\u2022 two"),
                         "my-home.example | 198.51.100.7", "<b>not bold</b> quote"}));
  auto shown = browser::IHTMLDocument2::Parse(view.toUtf8(), "text/html", QUrl("about:blank"));
  EXPECT_EQ(shown->title(), "Panel");
  auto links = shown->links();
  ASSERT_EQ(links->length(), 2);
  EXPECT_EQ(links->item(browser::OleVariant(0))->getAttribute("href"), "/o?DomainIds=1&x=2");
  EXPECT_EQ(links->item(browser::OleVariant(1))->getAttribute("href"), "x\"><script>");
  EXPECT_EQ(links->item(browser::OleVariant(1))->innerText(), "quote");
  EXPECT_FALSE(view.contains("secret"));
  EXPECT_FALSE(view.contains("hid"));
}

// However long the page, the view holds at most its caps of lines and of text, then says so.
TEST(ViewHtml, LongPagesAreCutWithANote) {
  const QString note = QString::fromUtf8("\u2026(rest of the page not shown)");
  const QStringList lines = Lines(View(Repeat("<p>x", 3000)));
  EXPECT_EQ(lines.size(), browser::kMaxViewLines + 2);  // the line past the cap, then the note
  EXPECT_EQ(lines.back(), note);
  const QStringList list = Lines(
      View("<table>" + Repeat("<tr><td><a href=/d>domain.example</a><td>198.51.100.1", 100000) +
           "</table>"));
  EXPECT_LT(list.size(), browser::kMaxViewLines);  // the text's cap comes first here
  EXPECT_EQ(list.back(), note);
  const QStringList text = Lines(View("<p>" + Repeat("words ", 100000)));
  ASSERT_EQ(text.size(), 2);
  EXPECT_LE(text[0].size(), browser::kMaxViewChars);
  EXPECT_TRUE(text[0].startsWith("words words"));
  EXPECT_EQ(text[1], note);
}

}  // namespace
