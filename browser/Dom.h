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
  // Decodes the body in the encoding HTML's sniffing finds and parses it as HTML5; once more
  // in the encoding a meta declares when that contradicts a guess.
  static std::shared_ptr<IHTMLDocument2> Parse(const QByteArray& body, const QString& contentType,
                                               const QUrl& url);
  QString title() const;
  QString url() const;
  // The standard's name of the encoding the page was finally read in ("UTF-8", "windows-1252").
  QString characterSet() const;
  std::shared_ptr<IHTMLElementCollection> forms() const;
  std::shared_ptr<IHTMLElementCollection> links() const;

 private:
  // The library's own readers of the tree (browser/GumboTree.h).
  friend const GumboInternalNode* DocumentRoot(const IHTMLDocument2& document);
  // One parse of the body read in `encoding`; collects the page's HTML metas when asked.
  static std::shared_ptr<IHTMLDocument2> ParseIn(const QByteArray& body, const QByteArray& encoding,
                                                 const QUrl& url,
                                                 std::vector<const GumboInternalNode*>* metas);
  std::shared_ptr<const DomTree> tree_;
};

}  // namespace browser
