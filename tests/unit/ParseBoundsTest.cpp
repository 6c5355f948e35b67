// Parse bounds: ordinary pages reach gumbo as they are and keep every link and form; hostile
// pages parse in bounded time and keep what follows them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "browser/Bounds.h"
#include "browser/Dom.h"

using browser::IHTMLDocument2;

namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * n);
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::shared_ptr<IHTMLDocument2> Parse(const std::string& html) {
  return IHTMLDocument2::Parse(QByteArray::fromStdString(html), "text/html",
                               QUrl("https://panel.test/"));
}

const std::string kAfter =
    "<form action='/login'><input name=u><input type=password name=p></form>"
    "<a href='/one'>one</a><a href='/two'>two</a>";

struct Ordinary {
  const char* name;
  std::string page;
};

// Pages a byte-level estimate took for deep nesting; nothing in them is beyond a limit.
const std::vector<Ordinary>& OrdinaryPages() {
  static const std::vector<Ordinary> pages = {
      {"svg of 5,000 self-closed rects", "<svg>" + Repeat("<rect x=1 />", 5000) + "</svg>"},
      {"script with 5,000 i<n", "<script>" + Repeat("for(i=0;i<n;i++){a[i]=b<c;}", 5000) +
                                    "<!-- <script> </script> --></script>"},
      {"comment quoting 5,000 <b>", "<!--" + Repeat("<b>", 5000) + "-->"},
      {"textarea and title quoting tags", "<title>" + Repeat("<div>", 5000) + "</title><textarea>" +
                                              Repeat("<p><div>", 3000) + "</textarea>"},
      {"5,000 unclosed paragraphs and list items", Repeat("<p>para", 5000) + "<ul>" +
                                                       Repeat("<li>item", 5000) + "</ul>" +
                                                       Repeat("<dl><dt>t<dd>d</dl>", 2000)},
      {"table of 5,000 rows without end tags",
       "<table>" + Repeat("<tr><td>cell<td>cell", 5000) + "</table>"},
      {"select of 5,000 options", "<select>" + Repeat("<option>x", 5000) + "</select>"},
      {"400 nested divs, closed", Repeat("<div>", 400) + "deep" + Repeat("</div>", 400)},
      {"sloppy formatting", Repeat("<p><b>bold<i>both</p>", 2000) + "</b></i>"},
  };
  return pages;
}

TEST(ParseBounds, OrdinaryPagesReachGumboUnchangedAndKeepEveryLinkAndForm) {
  for (const auto& [name, page] : OrdinaryPages()) {
    SCOPED_TRACE(name);
    const std::string html = page + kAfter;
    browser::BoundsReport report;
    const QByteArray bytes = QByteArray::fromStdString(html);
    EXPECT_EQ(browser::BoundMarkup(bytes, &report), bytes);
    EXPECT_EQ(report.siblingsAtLimit, 0);
    EXPECT_FALSE(report.cut);
    auto doc = Parse(html);
    EXPECT_EQ(doc->forms()->length(), 1);
    EXPECT_EQ(doc->links()->length(), 2);
  }
}

TEST(ParseBounds, IgnoredTagsAreDroppedAndNothingElse) {
  // End tags with nothing open to close, and tags a select ignores.
  EXPECT_EQ(browser::BoundMarkup("a</i>b</div>c"), "abc");
  EXPECT_EQ(browser::BoundMarkup("<select><div><option>o</div></select>"),
            "<select><option>o</select>");
  EXPECT_EQ(browser::BoundMarkup("<p>x</p></p>"), "<p>x</p></p>");  // a stray </p> makes a p
}

TEST(ParseBounds, TagsBeyondTheDepthLimitBecomeSiblingsAtTheLimit) {
  const std::string page = Repeat("<div>", browser::kMaxDepth + 2) + "<form></form>";
  browser::BoundsReport report;
  const QByteArray out = browser::BoundMarkup(QByteArray::fromStdString(page), &report);
  EXPECT_EQ(report.siblingsAtLimit, 3);
  EXPECT_TRUE(out.endsWith("</div><div></div><div></div><form></form>")) << out.right(60).data();
}

TEST(ParseBounds, AttributesBeyondTheLimitAreDropped) {
  std::string tag = "<a";
  for (int i = 0; i < browser::kMaxAttributes + 3; ++i) tag += " a" + std::to_string(i) + "='v'";
  browser::BoundsReport report;
  const QByteArray out =
      browser::BoundMarkup(QByteArray::fromStdString(tag + " href=/x>"), &report);
  EXPECT_EQ(report.droppedAttributes, 4);
  EXPECT_FALSE(out.contains("href"));
  EXPECT_TRUE(out.contains(QByteArray(" a") + QByteArray::number(browser::kMaxAttributes - 1)));
}

struct Bomb {
  const char* name;
  std::function<std::string()> page;
  bool keepsWhatFollows;
};

// Each took gumbo from seconds to minutes, or gigabytes, before the page was bounded.
TEST(ParseBounds, HostilePagesParseInBoundedTime) {
  const std::vector<Bomb> bombs = {
      {"10,000 nested divs", [] { return Repeat("<div>", 10000) + kAfter; }, true},
      {"<div></i> x 160,000", [] { return Repeat("<div></i>", 160000) + kAfter; }, true},
      {"one tag with 80,000 attributes",
       [] {
         std::string tag = "<p";
         for (int i = 0; i < 80000; ++i) tag += " a" + std::to_string(i) + "=1";
         return tag + ">" + kAfter;
       },
       true},
      {"depth-4,000 blocks closed again, 24 MB",
       [] { return Repeat(Repeat("<div>", 4000) + Repeat("</div>", 4000), 24 << 20 >> 15); },
       false},
      {"24 MB of <p>x", [] { return Repeat("<p>x", 6 << 20); }, false},
      {"3,000 nested tables",
       [] { return Repeat("<table><tr><td>", 3000) + kAfter + Repeat("</table>", 3000); }, true},
      {"re-opened formatting",
       [] {
         std::string s;
         for (int i = 0; i < 3000; ++i) s += "<p><b id=" + std::to_string(i) + ">x</p>";
         return s + kAfter;
       },
       true},
      {"divs self-closed in svg", [] { return "<svg>" + Repeat("<div/>", 20000) + kAfter; }, true},
      {"forms closed around divs", [] { return Repeat("<form><div></form>", 20000); }, false},
      {"blocks in formatting", [] { return Repeat("<b><div></b>", 20000) + kAfter; }, false},
  };
  for (const Bomb& bomb : bombs) {
    SCOPED_TRACE(bomb.name);
    const std::string page = bomb.page();
    const auto start = std::chrono::steady_clock::now();
    auto doc = Parse(page);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0);  // does not hang
    if (bomb.keepsWhatFollows) {
      EXPECT_EQ(doc->forms()->length(), 1);
      EXPECT_EQ(doc->links()->length(), 2);
    }
  }
}

}  // namespace
