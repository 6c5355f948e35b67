// The document model over small fixture pages, and the searches that judge a page.
#include <gtest/gtest.h>

#include "browser/Dom.h"
#include "browser/Navigation.h"
#include "panel/DomainID.h"

using browser::IHTMLDocument2;
using browser::OleVariant;

namespace {
// Parses a fixture as if fetched from url. The default address has a directory and a last segment,
// so relative links show whether they resolve against /dir/ or the root.
std::shared_ptr<IHTMLDocument2> Page(const std::string& html,
                                     const char* url = "https://panel.test/dir/page",
                                     const char* type = "text/html") {
  return IHTMLDocument2::Parse(QByteArray::fromStdString(html), type, QUrl(url));
}
}  // namespace

// The first title wins, its ends are trimmed and inner runs of whitespace become one space. An
// empty page still gives a document, whose title is empty.
TEST(Dom, TitleIsStrippedAndCollapsed) {
  EXPECT_EQ(Page("<title>\n  203.0.113.7 \t</title>")->title(), "203.0.113.7");
  EXPECT_EQ(Page("<title> a \n b </title><title>second</title>")->title(), "a b");
  EXPECT_EQ(Page("<p>no title</p>")->title(), "");
  EXPECT_EQ(Page("")->title(), "");
}

// A rooted action replaces the whole path and keeps its ;jsessionid, a relative one replaces the
// last segment, so next?x=1 lands in /dir/, and a form without an action gives the document's own
// address.
TEST(Dom, FormActionsResolveAgainstTheDocument) {
  auto doc = Page(
      "<form action='/xml/config;jsessionid=ABC'></form><form action='next?x=1'></form>"
      "<form></form>");
  // An assertion and not an expectation, since the lines below dereference the first three forms.
  ASSERT_EQ(doc->forms()->length(), 3);
  EXPECT_EQ(browser::GetDocumentForm(doc, 0)->action(),
            "https://panel.test/xml/config;jsessionid=ABC");
  EXPECT_EQ(browser::GetDocumentForm(doc, 1)->action(), "https://panel.test/dir/next?x=1");
  EXPECT_EQ(browser::GetDocumentForm(doc, 2)->action(), "https://panel.test/dir/page");
  // An index past the end gives null and does not throw, so callers can test the result.
  EXPECT_EQ(browser::GetDocumentForm(doc, 3), nullptr);
  EXPECT_EQ(browser::GetDocumentForm(Page("<p>none</p>"), 0), nullptr);
  // A base element takes the place of the page's address, host included.
  auto based = Page("<base href='https://other.test/b/'><form action='x'></form>");
  EXPECT_EQ(browser::GetDocumentForm(based, 0)->action(), "https://other.test/b/x");
}

// An anchor without href does not count, so the list starts at the second one. The text of a link
// joins its descendants, leaves out script content and collapses the newline to a space.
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

// Controls count at any depth, with fieldset, output and object among them. Left out are the image
// and the label, an input in a template's content, one inside svg, which is not an HTML input, and
// one after the form's end tag.
TEST(Dom, FormElementsAreItsControlsInDocumentOrder) {
  auto doc = Page(
      "<form><input name=a><p><select name=b></select><textarea name=c></textarea>"
      "<fieldset name=d><button name=e></button><output name=f></output></fieldset>"
      "<object name=g></object><img name=no1><label>no2</label>"
      "<template><input name=no3></template><svg><input name=no4></svg></form>"
      "<input name=no5>");
  auto controls = browser::GetDocumentForm(doc, 0)->elements();
  QStringList names;
  // A number selects by position; the lookups below pass a string, which selects by name.
  for (long i = 0; i < controls->length(); ++i)
    names << controls->item(OleVariant(static_cast<std::int32_t>(i)))->getAttribute("name");
  EXPECT_EQ(names, QStringList({"a", "b", "c", "d", "e", "f", "g"}));
  // The casts show that an input has its own class and a select does not share it. Code that looks
  // for inputs can rely on a null cast to skip other controls.
  EXPECT_TRUE(std::dynamic_pointer_cast<browser::IHTMLInputElement>(
      controls->item(OleVariant(std::u16string(u"a")))));
  EXPECT_FALSE(std::dynamic_pointer_cast<browser::IHTMLInputElement>(
      controls->item(OleVariant(std::u16string(u"b")))));
}

// Keywords match in any case but are not trimmed, so ' password' is no keyword and falls back to
// text, as do an absent, empty or unknown value.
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
    // The form has no end tag; the parser closes it at the end of the page and the input still
    // belongs to it.
    auto controls = browser::GetDocumentForm(Page(std::string("<form>") + input), 0)->elements();
    auto e = std::dynamic_pointer_cast<browser::IHTMLInputElement>(controls->item(OleVariant(0)));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type(), type);
  }
}

// Attribute names come out in lower case and values in double quotes. Quotes are escaped only
// inside values, and &, < and the no-break space in text go back to entities. A br gets no end
// tag.
TEST(Dom, OuterHtmlFollowsTheSerialisationAlgorithm) {
  auto doc =
      Page("<a HREF=\"/x?a=1&amp;DomainIds=123\" title='say \"hi\"'>A &lt; B&nbsp;<br>c</a>");
  EXPECT_EQ(
      doc->links()->item(OleVariant(0))->outerHTML(),
      "<a href=\"/x?a=1&amp;DomainIds=123\" title=\"say &quot;hi&quot;\">A &lt; B&nbsp;<br>c</a>");
}

// U+FEFF inside the page is text: only the body's first bytes can be a byte-order mark.
TEST(Dom, KeepsALeadingZeroWidthNoBreakSpace) {
  // Built from its code point, because the character is invisible in source.
  const QString mark(QChar(0xFEFF));
  auto doc = Page("<title>\xEF\xBB\xBFt</title><a href=x id='\xEF\xBB\xBFk'>\xEF\xBB\xBFy</a>");
  EXPECT_EQ(doc->title(), mark + "t");
  auto links = doc->links();
  auto link = links->item(OleVariant(std::int32_t{0}));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->getAttribute("id"), mark + "k");
  EXPECT_EQ(link->innerText(), mark + "y");
  EXPECT_EQ(link->outerHTML(), "<a href=\"x\" id=\"" + mark + "k\">" + mark + "y</a>");
  // Lookup by id must compare the mark as well; dropping it on either side would lose the link.
  EXPECT_NE(links->item(OleVariant(link->getAttribute("id").toStdU16String())), nullptr);
}

namespace {
// Decoys surround each wanted row: names that contain the searched one come before it, one link
// spells the marker in lower case, one has thirteen digits after it, and two names differ only in
// what follows the dot.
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

// The name must match as a whole, in any case, within the link's text: "MY-HOME.EXAMPLE (active)"
// matches my-home.example, but shop.my-home.example does not. The result is an empty string when
// nothing matches.
TEST(FindDomainID, TakesTheLinkThatNamesTheDomain) {
  auto doc = Page(kDomainList);
  // Longer names that contain the domain are listed first; they must not win.
  EXPECT_EQ(panel::FindDomainID(doc, "my-home.example"), "333333333");
  EXPECT_EQ(panel::FindDomainID(doc, "Shop.My-Home.Example"), "111111111");
  EXPECT_EQ(panel::FindDomainID(doc, "other.example"), "");  // marker only in lower case
  // The identifier is the first nine digits after the marker, so 5555555559999 gives 555555555.
  EXPECT_EQ(panel::FindDomainID(doc, "long.example"), "555555555");
  EXPECT_EQ(panel::FindDomainID(doc, "absent.example"), "");
  // A trailing dot ends a name, in the list as in the setting.
  EXPECT_EQ(panel::FindDomainID(doc, "dotted.example"), "666666666");
  EXPECT_EQ(panel::FindDomainID(doc, "dotted.example."), "666666666");
  // It is only the tail of dotted.example.com, and a tail is no match.
  EXPECT_EQ(panel::FindDomainID(doc, "example.com"), "");
  EXPECT_EQ(panel::FindDomainID(doc, ""), "");
  // A null document is accepted and gives the same empty answer as a name that is not found.
  EXPECT_EQ(panel::FindDomainID(std::shared_ptr<IHTMLDocument2>(), "my-home.example"), "");
}
