// The page view's rendering: one pass over the tree, writing lines of inline content.
#include "browser/ViewHtml.h"

#include <algorithm>

#include "browser/GumboTree.h"

namespace browser {

namespace {

using tree::Attribute;

// List items deeper than this are indented no further.
constexpr int kMaxIndent = 6;

// Lines open lazily: Break only notes the next line's tag and indent, and Open writes them once
// content comes, so nested or empty blocks leave no empty paragraphs. Output goes to the caller's
// string by reference, so that string must outlive the writer.
class Writer {
 public:
  explicit Writer(QString& out) : out_(out) {}

  // Passing a cap, not reaching it, makes the view full. A clipped text can end at exactly
  // kMaxViewChars, so cut_ has to tell of it.
  bool Full() const { return cut_ || chars_ > kMaxViewChars || lines_ > kMaxViewLines; }

  // Ends the current line; the next content starts a new one of the given kind.
  void Break(const char* tag = "p", int indent = 0) {
    // Comes first because CloseLine takes its end tag from nextTag_, which still names the open
    // line here.
    CloseLine();
    nextTag_ = tag;
    nextIndent_ = indent;
  }

  // White space waits in space_ until a character follows, also across calls: "Hello " and then
  // "world" give "Hello world", and a run shrinks to one space.
  void Text(const QString& raw) {
    QString text;
    text.reserve(raw.size());
    for (QChar c : raw) {
      if (c.isSpace()) {
        space_ = true;
        continue;
      }
      if (space_ && (lineHasText_ || cellGap_ || !text.isEmpty())) text += ' ';
      space_ = false;
      text += c;
    }
    // Once the view is full, texts pass unclipped, which lets ViewHtml's closing note through.
    // Before that, with 49,990 characters written, a text of 30 keeps 10, or 9 if the cut would
    // split a surrogate pair.
    if (!Full() && chars_ + text.size() > kMaxViewChars) {  // one text alone may be any length
      text.truncate(kMaxViewChars - chars_);
      if (!text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
      cut_ = true;
    }
    if (text.isEmpty()) return;
    Open();
    if (cellGap_) {
      out_ += QLatin1String(lineHasText_ ? " | " : "");
      cellGap_ = false;
    }
    // Escaping follows the clipping, so no entity is cut in two, and the count is of characters
    // before escaping.
    out_ += text.toHtmlEscaped();
    chars_ += text.size();
    lineHasText_ = true;
  }

  // Only a flag until text comes: Open clears it for a row's first cell, and an empty cell adds no
  // separator, so cells a, empty and b give "a | b".
  void Cell() { cellGap_ = true; }
  void LineBreak() {
    if (!lineOpen_) return;
    out_ += QLatin1String("<br>");
    space_ = false;
  }
  void StartLink(const QString& href) {
    Open();
    if (space_ && lineHasText_) out_ += ' ';
    space_ = false;
    out_ += QLatin1String("<a href=\"");
    out_ += href.toHtmlEscaped();
    out_ += QLatin1String("\">");
    linkOpen_ = true;
  }
  // A block inside the link has already closed it through CloseLine; the call on leaving the
  // element then does nothing.
  void EndLink() {
    if (!linkOpen_) return;
    out_ += QLatin1String("</a>");
    linkOpen_ = false;
  }
  void Finish() { CloseLine(); }

 private:
  void Open() {
    if (lineOpen_) return;
    ++lines_;
    out_ += '<' + QLatin1String(nextTag_);
    if (nextIndent_ > 0)
      out_ += QStringLiteral(" style=\"margin-left:%1px\"").arg(nextIndent_ * 20);
    out_ += '>';
    lineOpen_ = true;
    lineHasText_ = false;
    cellGap_ = false;
  }
  void CloseLine() {
    if (!lineOpen_) return;
    EndLink();
    out_ += QLatin1String("</") + QLatin1String(nextTag_) + '>';
    lineOpen_ = false;
    space_ = false;
  }

  QString& out_;
  // Kept as a pointer, so Break needs a string that outlives the line, such as a literal.
  const char* nextTag_ = "p";
  int nextIndent_ = 0;
  bool lineOpen_ = false, lineHasText_ = false, space_ = false, cellGap_ = false;
  bool linkOpen_ = false, cut_ = false;
  long chars_ = 0;
  int lines_ = 0;
};

// List items and headings are absent because ViewHtml gives them their own kind of line; table
// cells, because they share their row's.
bool IsBlock(GumboTag t) {
  switch (t) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_UL:
      return true;
    default:
      return false;
  }
}

}  // namespace

QString ViewHtml(const IHTMLDocument2& document) {
  QString out = QStringLiteral("<html><head><title>");
  out += document.title().toHtmlEscaped();
  out += QLatin1String("</title></head><body>");
  Writer w(out);
  int lists = 0;
  auto leave = [&](const GumboNode* n) {
    if (n->type != GUMBO_NODE_ELEMENT) return;
    const GumboTag t = n->v.element.tag;
    if (t == GUMBO_TAG_A) w.EndLink();
    if (t == GUMBO_TAG_BUTTON) w.Text(QStringLiteral("]"));
    if (t == GUMBO_TAG_UL || t == GUMBO_TAG_OL) --lists;
    // Breaking on the way out too keeps text after a block off its line, and sets the tag back to
    // p after a heading.
    if (IsBlock(t) || t == GUMBO_TAG_LI || (t >= GUMBO_TAG_H1 && t <= GUMBO_TAG_H6)) w.Break();
  };
  // False to skip the element's children.
  auto enter = [&](const GumboNode* n) {
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE ||
        n->type == GUMBO_NODE_CDATA) {
      w.Text(rtl::ToQString(n->v.text.text));
      return false;
    }
    if (n->type == GUMBO_NODE_DOCUMENT) return true;
    if (n->type != GUMBO_NODE_ELEMENT) return false;
    const GumboElement& e = n->v.element;
    // An SVG drawing is skipped whole; other foreign elements, such as MathML's, are entered but
    // get no formatting of their own.
    if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return e.tag == GUMBO_TAG_SVG ? false : true;
    switch (e.tag) {
      case GUMBO_TAG_HEAD:
      case GUMBO_TAG_SCRIPT:
      case GUMBO_TAG_STYLE:
      case GUMBO_TAG_TEMPLATE:
      case GUMBO_TAG_IFRAME:
      case GUMBO_TAG_NOFRAMES:
      case GUMBO_TAG_OBJECT:
        return false;
      case GUMBO_TAG_BR:
        w.LineBreak();
        return false;
      case GUMBO_TAG_A: {
        const QString href = Attribute(n, "href");
        if (!href.isNull()) w.StartLink(href);
        return true;
      }
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH:
        w.Cell();
        return true;
      case GUMBO_TAG_UL:
      case GUMBO_TAG_OL:
        ++lists;
        w.Break();
        return true;
      case GUMBO_TAG_LI:
        // An item in a third-level list gets indent 3, or 60 pixels; from level six on it stays at
        // 120.
        w.Break("p", std::min(lists, kMaxIndent));
        w.Text(QStringLiteral("\u2022 "));
        return true;
      case GUMBO_TAG_IMG: {
        const QString alt = Attribute(n, "alt");
        if (!alt.trimmed().isEmpty()) w.Text(' ' + alt + ' ');
        return false;
      }
      case GUMBO_TAG_INPUT: {
        QString type = Attribute(n, "type").toLower();
        if (type == "hidden") return false;
        if (type.isEmpty()) type = QStringLiteral("text");
        QString field = " [" + type;
        const QString name = Attribute(n, "name"), value = Attribute(n, "value");
        if (!name.isEmpty()) field += ' ' + name;
        // A password field shows its type and name but not its value; a text field named user that
        // holds bob reads [text user: bob].
        if (type != "password" && !value.isEmpty()) field += ": " + value;
        w.Text(field + "] ");
        return false;
      }
      case GUMBO_TAG_SELECT:
      case GUMBO_TAG_TEXTAREA:
        w.Text(" [" + QLatin1String(gumbo_normalized_tagname(e.tag)) + ' ' + Attribute(n, "name") +
               "] ");
        return false;
      case GUMBO_TAG_BUTTON:
        w.Text(QStringLiteral(" ["));
        return true;
      default:
        break;
    }
    if (e.tag >= GUMBO_TAG_H1 && e.tag <= GUMBO_TAG_H6) {
      static const char* const kHeadings[] = {"h1", "h2", "h3", "h4", "h5", "h6"};
      // Relies on gumbo numbering H1 to H6 in a row: H3 is 2 past H1 and picks h3.
      w.Break(kHeadings[e.tag - GUMBO_TAG_H1]);
    } else if (IsBlock(e.tag)) {
      w.Break();
    }
    return true;
  };
  tree::Walk(DocumentRoot(document), enter, leave, [&] { return w.Full(); });
  if (w.Full()) {
    // The walk may have stopped inside a link or heading; this ends both, so the note stands in a
    // paragraph of its own.
    w.Break();
    w.Text(QStringLiteral("\u2026(rest of the page not shown)"));
  }
  w.Finish();
  out += QLatin1String("</body></html>");
  return out;
}

}  // namespace browser
