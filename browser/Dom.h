// The loaded page's document object model: forms, links, title and element texts.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <memory>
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

class IHTMLDocument2 {
 public:
  // Decodes the body by its charset and parses it as HTML5.
  static std::shared_ptr<IHTMLDocument2> Parse(const QByteArray& body, const QString& contentType,
                                               const QUrl& url);
  QString title() const;
  QString url() const;
  std::shared_ptr<IHTMLElementCollection> forms() const;
  std::shared_ptr<IHTMLElementCollection> links() const;

 private:
  // The library's own readers of the tree (browser/GumboTree.h).
  friend const GumboInternalNode* DocumentRoot(const IHTMLDocument2& document);
  std::shared_ptr<const DomTree> tree_;
};

// Body bytes to text: a byte-order mark, then the HTTP charset, then a meta charset in the
// first 1024 bytes, then UTF-8 when the bytes are valid UTF-8, else Windows-1252.
QString DecodePage(const QByteArray& body, const QString& contentType);
// The same page as UTF-8 for the parser: a page already in valid UTF-8 (most are) is passed
// on as it is, with no round trip through UTF-16.
QByteArray PageAsUtf8(const QByteArray& body, const QString& contentType);

}  // namespace browser
