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
  friend QString ViewHtml(const IHTMLDocument2& document);
  const GumboInternalNode* root() const;
  std::shared_ptr<const DomTree> tree_;
};

}  // namespace browser
