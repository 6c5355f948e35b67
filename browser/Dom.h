// The loaded page's document object model: forms, links, title and element texts.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/variant/Variants.h"

struct GumboInternalNode;

namespace browser {

using variant::OleVariant;
struct DomTree;

class IHTMLElement {
 public:
  IHTMLElement(std::shared_ptr<const DomTree> tree, const GumboInternalNode* node);
  virtual ~IHTMLElement() = default;
  QString tagName() const;  // upper case
  QString getAttribute(const char* name) const;
  // Rendered text: scripts and styles skipped, white space collapsed.
  QString innerText() const;
  // The element serialised by the HTML fragment serialisation algorithm.
  QString outerHTML() const;

 protected:
  std::shared_ptr<const DomTree> tree_;
  const GumboInternalNode* node_;
};

class IHTMLFormElement : public IHTMLElement {
 public:
  using IHTMLElement::IHTMLElement;
  // The action attribute resolved against the document's base URL; the document's URL
  // when there is none.
  QString action() const;
};

class IHTMLElementCollection {
 public:
  IHTMLElementCollection(std::shared_ptr<const DomTree> tree,
                         std::vector<const GumboInternalNode*> nodes);
  long length() const { return static_cast<long>(nodes_.size()); }
  // `name` as a number picks the n-th element; as a text, the first whose id or name it is.
  std::shared_ptr<IHTMLElement> item(const OleVariant& name,
                                     const OleVariant& index = OleVariant()) const;

 private:
  std::shared_ptr<const DomTree> tree_;
  std::vector<const GumboInternalNode*> nodes_;
};

// Why a page has no document: it is beyond the parse's limits below.
inline const QString kPageTooComplex =
    QStringLiteral("The page is too large or too complex to read");

// The limits of one page's parse, enforced in gumbo's allocator. Both grow with the page: the
// parse of an ordinary page is linear in its size, while the pages that make gumbo slow or
// large are superlinear (deep nesting, stray end tags against open formatting elements, many
// attributes, formatting elements re-opened around later content).
//
// Bytes gumbo takes, which it holds until the document goes (see Heap in Dom.cpp). Every parse
// error is kept, and each copies the stack of open elements, so the count also grows with the
// work of the error paths where gumbo walks that stack and builds nothing else. Terse markup
// takes the most for its size: a table of 100,000 rows of `<tr><td><a href=/d>name</a><td>
// address` (6 MB) takes 20 bytes a page byte; the panel's own domain list of 100,000 domains
// (20 MB), 7.5. 16 MiB is plenty for any page of a few kilobytes; the cap holds a 24 MiB page
// of such a table.
constexpr qint64 kParseBytesFloor = 16ll << 20;
constexpr qint64 kParseBytesPerPageByte = 32;
constexpr qint64 kParseBytesMax = 512ll << 20;
// CPU time of the parsing thread, read every kParseClockEvery allocations: gumbo's scope checks
// walk the stack of open elements, so a deep page costs time that no allocation counts. Three
// times the rate of the terse table and ten of the domain list, and 0.1 s for any page, so
// that a small page (parsed on the GUI thread) never blocks the window for long. CPU time, not wall
// time: a busy machine does not fail a page, and the wait's own limit ends a parse that is slow by
// the clock (see `cancel`).
constexpr qint64 kParseNanosFloor = 100'000'000;
constexpr qint64 kParseNanosPerPageByte = 500;
constexpr unsigned kParseClockEvery = 1024;

class IHTMLDocument2 {
 public:
  // Decodes the body by its charset and parses it as HTML5. Null when the page is beyond the
  // parse's limits (kPageTooComplex), or when `cancel` was set during the parse: the parse
  // stops at gumbo's next allocation and frees everything it had.
  static std::shared_ptr<IHTMLDocument2> Parse(const QByteArray& body, const QString& contentType,
                                               const QUrl& url,
                                               const std::atomic<bool>* cancel = nullptr);
  QString title() const;
  QString url() const;
  // The Encoding Standard's name of the encoding the page was read in ("UTF-8",
  // "windows-1252").
  QString characterSet() const;
  std::shared_ptr<IHTMLElementCollection> forms() const;
  std::shared_ptr<IHTMLElementCollection> links() const;

 private:
  friend QString ViewHtml(const IHTMLDocument2& document);
  friend std::string PageTree(const IHTMLDocument2& document);
  const GumboInternalNode* root() const;
  std::shared_ptr<const DomTree> tree_;
};

// Body bytes to text: a byte-order mark, then the HTTP charset, then a meta charset in the
// first 1024 bytes, then UTF-8 when the bytes are valid UTF-8, else Windows-1252.
QString DecodePage(const QByteArray& body, const QString& contentType);
// The same page as UTF-8 for the parser: a page already in valid UTF-8 (most are) is passed
// on as it is, with no round trip through UTF-16. `encoding` gets the name of the encoding read.
QByteArray PageAsUtf8(const QByteArray& body, const QString& contentType,
                      QString* encoding = nullptr);

}  // namespace browser
