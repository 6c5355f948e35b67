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

class IHTMLElementCollection;

class IHTMLFormElement : public IHTMLElement {
 public:
  using IHTMLElement::IHTMLElement;
  // The action attribute resolved against the document's base URL; the document's URL
  // when there is none.
  QString action() const;
  // The form's controls (button, fieldset, input, object, output, select, textarea inside
  // it, not in a template's content) in document order; an input is an IHTMLInputElement.
  std::shared_ptr<IHTMLElementCollection> elements() const;
};

class IHTMLInputElement : public IHTMLElement {
 public:
  using IHTMLElement::IHTMLElement;
  // The input's type keyword in lower case ("password", "submit", ...); "text" when the
  // attribute is missing or names no type.
  QString type() const;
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
// takes the most for its size (a table of short rows of a link and an address): the rate is
// set above it with room to spare, and the panel's own domain list takes less (bench/README.md,
// "parse limits"). The floor is plenty for any page of a few kilobytes; the cap holds such a
// table as large as the browser takes a page (TWebBrowser::kMaxPageBytes).
constexpr qint64 kParseBytesFloor = 16ll << 20;
constexpr qint64 kParseBytesPerPageByte = 32;
constexpr qint64 kParseBytesMax = 512ll << 20;
// CPU time of the parsing thread, read every kParseClockEvery allocations: gumbo's scope checks
// walk the stack of open elements, so a deep page costs time that no allocation counts. The
// rate is several times what the terse table and the domain list take (bench/README.md,
// "parse limits"), so a slower machine still parses them, and the floor for any page is short
// enough that a small page (parsed on the GUI thread) never blocks the window for long. CPU
// time, not wall time: a busy machine does not fail a page, and the wait's own limit ends a
// parse that is slow by the clock (see `cancel`).
constexpr qint64 kParseNanosFloor = 100'000'000;
constexpr qint64 kParseNanosPerPageByte = 500;
constexpr unsigned kParseClockEvery = 1024;

class IHTMLDocument2 {
 public:
  // Decodes the body in the encoding HTML's sniffing finds and parses it as HTML5; once more
  // in the encoding a meta declares when that contradicts a guess. Null when the page is beyond
  // the parse's limits (kPageTooComplex), or when `cancel` was set during the parse: the parse
  // stops at gumbo's next allocation and frees everything it had.
  static std::shared_ptr<IHTMLDocument2> Parse(const QByteArray& body, const QString& contentType,
                                               const QUrl& url,
                                               const std::atomic<bool>* cancel = nullptr);
  QString title() const;
  QString url() const;
  // The Encoding Standard's name of the encoding the page was finally read in ("UTF-8",
  // "windows-1252").
  QString characterSet() const;
  std::shared_ptr<IHTMLElementCollection> forms() const;
  std::shared_ptr<IHTMLElementCollection> links() const;

 private:
  // The library's own readers of the tree (browser/GumboTree.h).
  friend const GumboInternalNode* DocumentRoot(const IHTMLDocument2& document);
  // One parse of the body read in `encoding`; collects the page's HTML metas when asked.
  static std::shared_ptr<IHTMLDocument2> ParseIn(const QByteArray& body, const QByteArray& encoding,
                                                 const QUrl& url, const std::atomic<bool>* cancel,
                                                 std::vector<const GumboInternalNode*>* metas);
  std::shared_ptr<const DomTree> tree_;
};

}  // namespace browser
