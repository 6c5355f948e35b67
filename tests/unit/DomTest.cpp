// The document model over small fixture pages, and the searches that judge a page.
#include <gtest/gtest.h>

#include "browser/Charset.h"
#include "browser/Dom.h"
#include "browser/Navigation.h"
#include "panel/DomainID.h"

using browser::IHTMLDocument2;
using browser::OleVariant;

namespace {
std::shared_ptr<IHTMLDocument2> Page(const std::string& html,
                                     const char* url = "https://panel.test/dir/page",
                                     const char* type = "text/html") {
  return IHTMLDocument2::Parse(QByteArray::fromStdString(html), type, QUrl(url));
}
}  // namespace

TEST(Dom, TitleIsStrippedAndCollapsed) {
  EXPECT_EQ(Page("<title>\n  203.0.113.7 \t</title>")->title(), "203.0.113.7");
  EXPECT_EQ(Page("<title> a \n b </title><title>second</title>")->title(), "a b");
  EXPECT_EQ(Page("<p>no title</p>")->title(), "");
  EXPECT_EQ(Page("")->title(), "");
}

TEST(Dom, FormActionsResolveAgainstTheDocument) {
  auto doc = Page(
      "<form action='/xml/config;jsessionid=ABC'></form><form action='next?x=1'></form>"
      "<form></form>");
  ASSERT_EQ(doc->forms()->length(), 3);
  EXPECT_EQ(browser::GetDocumentForm(doc, 0)->action(),
            "https://panel.test/xml/config;jsessionid=ABC");
  EXPECT_EQ(browser::GetDocumentForm(doc, 1)->action(), "https://panel.test/dir/next?x=1");
  EXPECT_EQ(browser::GetDocumentForm(doc, 2)->action(), "https://panel.test/dir/page");
  EXPECT_EQ(browser::GetDocumentForm(doc, 3), nullptr);
  EXPECT_EQ(browser::GetDocumentForm(Page("<p>none</p>"), 0), nullptr);
  auto based = Page("<base href='https://other.test/b/'><form action='x'></form>");
  EXPECT_EQ(browser::GetDocumentForm(based, 0)->action(), "https://other.test/b/x");
}

TEST(Dom, LinksAreAnchorsAndAreasWithHref) {
  auto doc = Page(
      "<a name=top>no href</a><a href='/one'>One <b>bold</b>\n text<script>x()</script></a>"
      "<map><area href='/two' alt=two></map>");
  auto links = doc->links();
  ASSERT_EQ(links->length(), 2);
  EXPECT_EQ(links->item(OleVariant(0))->innerText(), "One bold text");
  EXPECT_EQ(links->item(OleVariant(1))->tagName(), "AREA");
  EXPECT_EQ(links->item(OleVariant(2)), nullptr);
}

TEST(Dom, FormElementsAreItsControlsInDocumentOrder) {
  auto doc = Page(
      "<form><input name=a><p><select name=b></select><textarea name=c></textarea>"
      "<fieldset name=d><button name=e></button><output name=f></output></fieldset>"
      "<object name=g></object><img name=no1><label>no2</label>"
      "<template><input name=no3></template><svg><input name=no4></svg></form>"
      "<input name=no5>");
  auto controls = browser::GetDocumentForm(doc, 0)->elements();
  QStringList names;
  for (long i = 0; i < controls->length(); ++i)
    names << controls->item(OleVariant(static_cast<std::int32_t>(i)))->getAttribute("name");
  EXPECT_EQ(names, QStringList({"a", "b", "c", "d", "e", "f", "g"}));
  EXPECT_TRUE(std::dynamic_pointer_cast<browser::IHTMLInputElement>(
      controls->item(OleVariant(std::u16string(u"a")))));
  EXPECT_FALSE(std::dynamic_pointer_cast<browser::IHTMLInputElement>(
      controls->item(OleVariant(std::u16string(u"b")))));
}

TEST(Dom, InputTypeIsItsKeywordOrText) {
  const std::pair<const char*, const char*> cases[] = {
      {"<input>", "text"},
      {"<input type=PassWord>", "password"},
      {"<input type=' password'>", "text"},
      {"<input type=datetime-local>", "datetime-local"},
      {"<input type=hidden>", "hidden"},
      {"<input type=bogus>", "text"},
      {"<input type=''>", "text"},
  };
  for (const auto& [input, type] : cases) {
    SCOPED_TRACE(input);
    auto controls = browser::GetDocumentForm(Page(std::string("<form>") + input), 0)->elements();
    auto e = std::dynamic_pointer_cast<browser::IHTMLInputElement>(controls->item(OleVariant(0)));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type(), type);
  }
}

TEST(Dom, OuterHtmlFollowsTheSerialisationAlgorithm) {
  auto doc =
      Page("<a HREF=\"/x?a=1&amp;DomainIds=123\" title='say \"hi\"'>A &lt; B&nbsp;<br>c</a>");
  EXPECT_EQ(
      doc->links()->item(OleVariant(0))->outerHTML(),
      "<a href=\"/x?a=1&amp;DomainIds=123\" title=\"say &quot;hi&quot;\">A &lt; B&nbsp;<br>c</a>");
}

TEST(Dom, CharsetFromHeaderThenMetaThenContent) {
  EXPECT_EQ(Page("<title>caf\xE9</title>", "https://h/", "text/html; charset=ISO-8859-1")->title(),
            QString::fromUtf8("caf\xC3\xA9"));
  EXPECT_EQ(Page("<meta charset=windows-1252><title>\x80</title>")->title(),
            QString::fromUtf8("\xE2\x82\xAC"));
  EXPECT_EQ(Page("<title>caf\xC3\xA9</title>")->title(), QString::fromUtf8("caf\xC3\xA9"));
  EXPECT_EQ(Page("<title>caf\xE9</title>")->title(), QString::fromUtf8("caf\xC3\xA9"));
  EXPECT_EQ(Page("<title>x</title>", "https://h/", "text/html; charset=shift_jis")->title(), "x");
}

TEST(Dom, CharsetsDecodeByName) {
  struct Case {
    const char* name;
    const char* bytes;
    const char* type;
    const char* utf8;
  } cases[] = {
      {"windows-1251 by header", "\xCF\xF0\xE8", "text/html; charset=windows-1251",
       "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"windows-1251 by meta", "<meta charset=\"windows-1251\">\xCF\xF0\xE8", "text/html",
       "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"iso-8859-15 euro", "\xA4", "text/html; charset=ISO-8859-15", "\xE2\x82\xAC"},
      {"shift_jis", "\x93\xFA\x96\x7B", "text/html; charset=\"Shift_JIS\"",
       "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"us-ascii means windows-1252", "\x80", "text/html; charset=us-ascii", "\xE2\x82\xAC"},
      {"latin1 by meta means windows-1252",
       "<meta http-equiv=Content-Type content='text/html; charset=latin1'>\x93q\x94", "text/html",
       "\xE2\x80\x9Cq\xE2\x80\x9D"},
      {"utf-8 mark wins", "\xEF\xBB\xBF\xC3\xA9", "text/html; charset=windows-1251", "\xC3\xA9"},
      {"unknown label falls back to content", "\xC3\xA9", "text/html; charset=no-such", "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray page(c.bytes);
    const QString text = browser::Decode(page, browser::SniffEncoding(page, c.type).name);
    EXPECT_EQ(text.right(QString::fromUtf8(c.utf8).size()), QString::fromUtf8(c.utf8));
  }
}

TEST(Dom, OneUtf8ConversionThatEmitsOnlyCharacters) {
  using variant::AnsiToWide;
  using variant::WideToAnsi;
  EXPECT_EQ(AnsiToWide("a\xC0\xAF"), u"a\uFFFD\uFFFD");  // an overlong '/'
  for (const char* bad : {"\xED\xA0\x80", "\xF7\x9C\x9C\x9C", "\xF4\x90\x80\x80"}) {
    SCOPED_TRACE(bad);
    const std::u16string wide = AnsiToWide(bad);
    ASSERT_FALSE(wide.empty());
    for (char16_t c : wide) EXPECT_EQ(c, u'\uFFFD');
  }
  EXPECT_EQ(AnsiToWide("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(WideToAnsi(u"x\xD800y"), "x?y");  // Qt's mark for what it cannot encode
  EXPECT_EQ(WideToAnsi(u"\U0001F600\u00E9"), "\xF0\x9F\x98\x80\xC3\xA9");
  EXPECT_EQ(rtl::FromQString(rtl::ToQString("\xC0\xAF")), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(AnsiToWide("\xEF\xBB\xBFx"), u"\uFEFFx");  // text, not a byte-order mark
  EXPECT_EQ(rtl::FromQString(rtl::ToQString("\xEF\xBB\xBFx")), "\xEF\xBB\xBFx");
}

TEST(Dom, HostilePagesParseWithoutHarm) {
  // Nesting this deep would take gumbo minutes: the parse stops at its limits and the page has
  // no document at all, rather than one that differs from the page.
  std::string deep = "<title>deep</title><form action='/f'></form>";
  for (int i = 0; i < 1000; ++i) deep += "<ul><li><p>item<li><a href='/shallow'>s</a>";
  for (int i = 0; i < 1000; ++i) deep += "</ul>";
  for (int i = 0; i < 400000; ++i) deep += "<div><span>";
  EXPECT_EQ(Page(deep + "<a href='/deep'>deep</a>"), nullptr);
  auto odd = Page(std::string("\0\xFF\xFE<<>>&&;<title", 16));
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->forms()->length(), 0);
  std::string big(24 << 20, 'x');
  auto text = Page("<title>big</title>" + big);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->title(), "big");
}

// U+FEFF inside the page is text: only the body's first bytes can be a byte-order mark.
TEST(Dom, KeepsALeadingZeroWidthNoBreakSpace) {
  const QString mark(QChar(0xFEFF));
  auto doc = Page("<title>\xEF\xBB\xBFt</title><a href=x id='\xEF\xBB\xBFk'>\xEF\xBB\xBFy</a>");
  EXPECT_EQ(doc->title(), mark + "t");
  auto links = doc->links();
  auto link = links->item(OleVariant(std::int32_t{0}));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->getAttribute("id"), mark + "k");
  EXPECT_EQ(link->innerText(), mark + "y");
  EXPECT_EQ(link->outerHTML(), "<a href=\"x\" id=\"" + mark + "k\">" + mark + "y</a>");
  EXPECT_NE(links->item(OleVariant(link->getAttribute("id").toStdU16String())), nullptr);
}

namespace {
const char* kDomainList =
    "<table>"
    "<tr><td><a "
    "href='/o?__frame=&amp;DomainIds=111111111&amp;f=1'>shop.my-home.example</a></td></tr>"
    "<tr><td><a "
    "href='/o?__frame=&amp;DomainIds=222222222&amp;f=1'>old-my-home.example</a></td></tr>"
    "<tr><td><a href='/o?__frame=&amp;DomainIds=333333333&amp;f=1'>MY-HOME.EXAMPLE "
    "(active)</a></td></tr>"
    "<tr><td><a href='/o?domainids=444444444'>other.example</a></td></tr>"
    "<tr><td><a href='/o?DomainIds=5555555559999'>long.example</a></td></tr>"
    "<tr><td><a href='/o?DomainIds=666666666'>dotted.example.</a></td></tr>"
    "<tr><td><a href='/o?DomainIds=777777777'>dotted.example.com</a></td></tr>"
    "</table>";
}

TEST(FindDomainID, TakesTheLinkThatNamesTheDomain) {
  auto doc = Page(kDomainList);
  // Longer names that contain the domain are listed first; they must not win.
  EXPECT_EQ(panel::FindDomainID(doc, "my-home.example"), "333333333");
  EXPECT_EQ(panel::FindDomainID(doc, "Shop.My-Home.Example"), "111111111");
  EXPECT_EQ(panel::FindDomainID(doc, "other.example"), "");  // marker only in lower case
  EXPECT_EQ(panel::FindDomainID(doc, "long.example"), "555555555");
  EXPECT_EQ(panel::FindDomainID(doc, "absent.example"), "");
  // A trailing dot ends a name, in the list as in the setting.
  EXPECT_EQ(panel::FindDomainID(doc, "dotted.example"), "666666666");
  EXPECT_EQ(panel::FindDomainID(doc, "dotted.example."), "666666666");
  EXPECT_EQ(panel::FindDomainID(doc, "example.com"), "");
  EXPECT_EQ(panel::FindDomainID(doc, ""), "");
  EXPECT_EQ(panel::FindDomainID(std::shared_ptr<IHTMLDocument2>(), "my-home.example"), "");
}
