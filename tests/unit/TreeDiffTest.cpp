// Within the parse's limits the program's tree of a page is bare gumbo's tree of the same
// bytes, node for node: on generated conforming pages and on the fuzz corpora.
#include <gtest/gtest.h>
#include <gumbo.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <random>

#include "browser/Charset.h"
#include "browser/PageTree.h"

namespace {

// Bare gumbo, default options, on the UTF-8 the program hands it: the page in the encoding it
// was finally read in.
std::string BareTree(const QByteArray& page, const browser::IHTMLDocument2& doc) {
  // Must outlive the output, since gumbo's nodes keep pointers into the text they were parsed
  // from.
  const QByteArray utf8 = browser::DecodeToUtf8(page, doc.characterSet().toLatin1());
  GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(),
                                              static_cast<size_t>(utf8.size()));
  // The tree is turned into text before the output is destroyed, because the document belongs to
  // that output.
  std::string tree = browser::FormatTree(out->document);
  gumbo_destroy_output(&kGumboDefaultOptions, out);
  return tree;
}

// Conforming pages built from the constructs a shadow of the tree builder gets wrong: table
// parts in templates, tables with captions, column groups and omitted end tags, custom
// elements, ins and del around paragraphs, tables and forms, SVG and MathML with their
// integration points, framesets, and deep ordinary nesting.
class PageMaker {
 public:
  // The seed fixes the sequence of random numbers, so the seed named by a failing test builds the
  // same page again in the same build.
  explicit PageMaker(unsigned seed) : random_(seed) {}

  std::string Page() {
    std::string head = "<!DOCTYPE html>\n<html lang=en><head><meta charset=utf-8><title>Page " +
                       Word() + "</title></head>\n";
    // One page in eight is a frameset page. It gets no body, as a frameset stands in its place;
    // the others hold one to six blocks.
    if (Pick(8) == 0) return head + Frameset(0) + "\n</html>\n";
    std::string body;
    for (unsigned i = 0, n = 1 + Pick(6); i < n; ++i) body += Flow(0);
    return head + "<body>\n" + body + "</body></html>\n";
  }

 private:
  // Gives 0 to n-1, so n must not be zero. Pick(4) == 0 is true about once in four.
  unsigned Pick(unsigned n) { return static_cast<unsigned>(random_() % n); }
  std::string Word() {
    // Some words carry entities or a two-byte character, so the text of both trees also has to
    // agree after decoding.
    static const char* const words[] = {"domain",      "address",   "login",    "shop", "example",
                                        "caf\xC3\xA9", "a &amp; b", "1 &lt; 2", "x"};
    return words[Pick(std::size(words))];
  }
  // Line break, single space and nothing come up about a third of the time each. Between the parts
  // of a table this decides whether there is a white-space text node to place.
  std::string Space() { return Pick(3) == 0 ? "\n  " : Pick(2) ? " " : ""; }
  std::string Custom() {
    static const char* const names[] = {"my-card", "x-box", "app-row", "ui-panel"};
    return names[Pick(std::size(names))];
  }

  std::string Phrasing(unsigned depth) {
    // Beyond depth 6 only a word is returned, which ends the recursion. The content stays inline,
    // so it may stand inside a paragraph or caption, and a link holds just a word, so links do not
    // nest.
    switch (depth > 6 ? 0 : Pick(8)) {
      case 0:
      case 1:
        return Word();
      case 2:
        return "<a href=\"/d?DomainIds=" + std::to_string(Pick(1000000)) + "\">" + Word() + "</a>";
      case 3:
        return "<b>" + Phrasing(depth + 1) + "</b><i>" + Word() + "</i>";
      case 4:
        return "<span class=s>" + Phrasing(depth + 1) + "</span>" + Space();
      case 5:
        return "<ins>" + Phrasing(depth + 1) + "</ins><del>" + Word() + "</del>";
      case 6:
        return "<input name=f" + std::to_string(Pick(9)) + (Pick(2) ? " type=password>" : ">");
      default:
        return "<br>" + Word();
    }
  }

  std::string Table(unsigned depth) {
    std::string t = "<table>" + Space();
    // The end tags of caption, colgroup, rows and cells are left out at random; the next table
    // part has to close them. After a head without a tbody behind it, the following rows join the
    // open thead.
    if (Pick(2)) t += "<caption>" + Phrasing(depth + 1) + (Pick(2) ? "</caption>" : "");
    if (Pick(2))
      t += "<colgroup><col><col span=2>" + std::string(Pick(2) ? "</colgroup>" : "") + Space();
    if (Pick(2)) t += "<thead><tr><th>" + Word() + "<th>" + Word() + Space();
    t += Pick(2) ? "<tbody>" : "";
    // The counts are drawn once, in the loop's first clause; drawing them in the condition would
    // change the limit on every pass. Here one to four rows hold one to three cells each.
    for (unsigned r = 0, n = 1 + Pick(4); r < n; ++r) {
      t += "<tr>";
      for (unsigned c = 0, m = 1 + Pick(3); c < m; ++c)
        t += "<td>" + (Pick(4) == 0 ? Flow(depth + 1) : Phrasing(depth + 1)) +
             (Pick(2) ? "</td>" : "");
      t += Pick(2) ? "</tr>" + Space() : Space();
    }
    return t + "</table>" + Space();
  }

  std::string Flow(unsigned depth) {
    // Ends the recursion. Calls that lead back here, directly or through Table, pass a greater
    // depth, so nesting stops after 12 levels even though one case holds two further blocks.
    if (depth > 12) return "<p>" + Phrasing(depth) + "</p>";
    switch (Pick(14)) {
      case 0:
        return "<p>" + Phrasing(depth) + (Pick(2) ? "</p>" : "") + Space();
      case 1:
        return Table(depth);
      case 2:
        // Rows and cells are allowed here without a table, because a template picks its parsing
        // mode from the first tag inside it.
        return "<template>" + std::string(Pick(2) ? "<tr><td>" : "<tbody><tr><td>") + Word() +
               (Pick(2) ? "</td></tr>" : "") + "</template>" + Space();
      case 3:
        return "<" + Custom() + "><p>" + Phrasing(depth) + (Pick(2) ? Table(depth + 1) : "") +
               "</" + Custom() + ">";
      case 4: {
        const std::string c = Custom();
        return "<" + c + "><form action=/f><p>" + Phrasing(depth) + "</form></" + c + ">" + Space();
      }
      case 5:
        // The doctype puts the page in standards mode, where a table start tag closes an open
        // paragraph. The table therefore becomes a sibling of the p, not its child.
        return std::string(Pick(2) ? "<ins>" : "<del>") + "<p>" + Phrasing(depth) +
               (Pick(2) ? "<table><tr><td>x</table>" : "") + (Pick(2) ? "</ins>" : "</del>");
      case 6:
        // foreignObject, desc and title switch back to HTML rules inside the SVG, and clipPath
        // must keep its capital letter. A self-closing slash ends rect and path here, which it
        // would not do for an HTML element.
        return "<svg viewBox=\"0 0 10 10\"><g><rect width=1 height=1/><foreignObject><p>" +
               Phrasing(depth) + "</p></foreignObject><desc><b>" + Word() + "</b></desc><title>" +
               Word() +
               "</title></g><clipPath id=c><path d=M0/></clipPath>"
               "<text xlink:href=#c>" +
               Word() + "</text></svg>" + Space();
      case 7:
        // With the encoding text/html an annotation-xml holds HTML; the second one has none, yet
        // an svg start tag in it still opens SVG content.
        return "<math><mi>x</mi><mo>=</mo><mtext><b>" + Word() +
               "</b></mtext><annotation-xml encoding=\"text/html\"><div>" + Word() +
               "</div></annotation-xml><annotation-xml><svg><circle r=1/></svg></annotation-xml>"
               "</math>";
      case 8: {
        // Deep ordinary nesting, closed again.
        const unsigned n = 20 + Pick(300);
        std::string s;
        for (unsigned i = 0; i < n; ++i) s += i % 3 ? "<div>" : "<section>";
        s += Phrasing(depth);
        // Runs the same test on the index backwards, so each end tag meets its own start tag: with
        // 20 levels, index 19 opened a div last and closes it first. Testing before the decrement
        // lets the unsigned index stop at 0.
        for (unsigned i = n; i-- > 0;) s += i % 3 ? "</div>" : "</section>";
        return s + Space();
      }
      case 9:
        // The first li has no end tag; the second one closes it.
        return "<ul>" + Space() + "<li>" + Phrasing(depth) + "<li>" + Flow(depth + 1) + "</ul>";
      case 10:
        return "<dl><dt>" + Word() + "<dd>" + Phrasing(depth) + "</dl>";
      case 11:
        // A form here holds inline content only, so no form lands inside another one, which the
        // parser would ignore.
        return "<form action=/login method=post><label>" + Word() + "</label>" + Phrasing(depth) +
               "<select name=s><option>a<option selected>b</select>" + "<textarea>" + Word() +
               "</textarea><button>go</button></form>";
      case 12:
        return "<div class=d>" + Flow(depth + 1) + Flow(depth + 1) + "</div>" + Space();
      default:
        return "<!-- " + Word() + " -->" + "<h2>" + Phrasing(depth) + "</h2>";
    }
  }

  std::string Frameset(unsigned depth) {
    std::string s = "<frameset cols=\"50%,50%\">" + Space() + "<frame src=a>";
    // Allows three levels at most, at depths 0, 1 and 2.
    if (depth < 2 && Pick(2)) s += Frameset(depth + 1);
    // The parser reads the content of noframes as text, so the p in it makes no element.
    if (Pick(2)) s += "<noframes><p>" + Word() + "</p></noframes>";
    return s + "</frameset>" + Space();
  }

  // Shared by all the methods above: one more draw anywhere shifts every later choice and so
  // changes the pages that the seeds stand for.
  std::mt19937 random_;
};

void ExpectSameTree(const QByteArray& page, const QString& type) {
  auto doc = browser::IHTMLDocument2::Parse(page, type, QUrl("https://panel.test/"));
  // Returns from this helper only, not from the test that called it, so a caller that wants to
  // stop has to ask HasFailure().
  ASSERT_TRUE(doc) << "beyond the parse's limits";
  EXPECT_EQ(browser::PageTree(*doc), BareTree(page, *doc));
}

}  // namespace

TEST(TreeDiff, GeneratedConformingPagesParseAsBareGumbo) {
  for (unsigned seed = 1; seed <= 3000; ++seed) {
    const std::string page = PageMaker(seed).Page();
    // Prints the seed and the whole page with a failure, so the page can be looked at without
    // running the generator.
    SCOPED_TRACE("seed " + std::to_string(seed) + ":\n" + page);
    ExpectSameTree(QByteArray::fromStdString(page), "text/html; charset=utf-8");
    if (HasFailure()) return;  // one page is enough to look at
  }
}

TEST(TreeDiff, CorporaParseAsBareGumbo) {
  int pages = 0;
  for (const char* folder :
       {"corpus/dom", "regressions/dom", "corpus/tree", "corpus/domain_id", "corpus/session_id"}) {
    QDirIterator files(QStringLiteral(FUZZ_DIR "/") + folder, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
      const QString path = files.next();
      SCOPED_TRACE(path.toStdString());
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      QByteArray page = file.readAll();
      QString type = QStringLiteral("text/html");
      // The DOM target's inputs start with a content type, a URL and a name line.
      if (path.contains("/dom/")) {
        // Cuts off three lines and keeps the first as the content type, unless it is empty, when
        // text/html stays. An input with fewer than three line breaks leaves an empty page, which
        // is still compared. The slashes in the path test keep corpus/domain_id out of this.
        for (int line = 0; line < 3; ++line) {
          const qsizetype nl = page.indexOf('\n');
          if (line == 0 && nl > 0) type = QString::fromLatin1(page.left(nl));
          page = nl < 0 ? QByteArray() : page.mid(nl + 1);
        }
      }
      ExpectSameTree(page, type);
      ++pages;
    }
  }
  // A folder that is missing or empty yields no files and no error, so without this count the test
  // could pass having compared nothing.
  EXPECT_GT(pages, 10);
}
