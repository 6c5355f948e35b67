// The document model over gumbo's parse tree.
#include "browser/Dom.h"

#include <gumbo.h>

#include <QStringDecoder>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "browser/Bounds.h"
#include "browser/Charset.h"

namespace browser {

namespace {

// Every block gumbo takes is linked into this heap: what gumbo frees while parsing goes at
// once (its temporaries would otherwise pile up to many times the page), and the tree goes all
// at once with the document, without gumbo's recursive destruction.
class Heap {
 public:
  Heap() = default;
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;
  ~Heap() {
    for (Block* b = head_.next; b != &head_;) {
      Block* next = b->next;
      std::free(b);
      b = next;
    }
  }
  static void* Allocate(void* self, size_t size) {
    auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (!b) std::abort();  // gumbo cannot recover from a failed allocation
    Block& head = static_cast<Heap*>(self)->head_;
    b->prev = &head;
    b->next = head.next;
    head.next->prev = b;
    head.next = b;
    return b + 1;
  }
  static void Free(void*, void* p) {
    if (!p) return;
    Block* b = static_cast<Block*>(p) - 1;
    b->prev->next = b->next;
    b->next->prev = b->prev;
    std::free(b);
  }

 private:
  struct alignas(16) Block {
    Block* prev;
    Block* next;
  };
  Block head_{&head_, &head_};
};

// Gumbo's texts carry no byte-order mark: a leading U+FEFF is part of the text.
QString Utf8(const char* s, size_t n) { return variant::ToQString(s, n); }
QString Utf8(const char* s) { return Utf8(s, std::strlen(s)); }

bool IsElement(const GumboNode* n) {
  return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}

const GumboVector& Children(const GumboNode* n) {
  return n->type == GUMBO_NODE_DOCUMENT ? n->v.document.children : n->v.element.children;
}

QString TagName(const GumboNode* n) {
  const GumboElement& e = n->v.element;
  if (e.tag != GUMBO_TAG_UNKNOWN) return QString::fromLatin1(gumbo_normalized_tagname(e.tag));
  GumboStringPiece piece = e.original_tag;
  gumbo_tag_from_original_text(&piece);
  return Utf8(piece.data, piece.length).toLower();
}

// Visits the subtree in document order without recursion; `enter` returns false to skip
// an element's children, `leave` runs after them.
template <class Enter, class Leave>
void Walk(const GumboNode* root, Enter enter, Leave leave) {
  struct Frame {
    const GumboNode* node;
    unsigned next;
  };
  std::vector<Frame> stack;
  if (!enter(root)) return;
  stack.push_back({root, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const bool parent = top.node->type == GUMBO_NODE_DOCUMENT || IsElement(top.node);
    if (!parent || top.next >= Children(top.node).length) {
      leave(top.node);
      stack.pop_back();
      continue;
    }
    auto* child = static_cast<const GumboNode*>(Children(top.node).data[top.next++]);
    if (enter(child)) stack.push_back({child, 0});
  }
}

QString CollapseWhitespace(const QString& text) {
  QString out;
  out.reserve(text.size());
  bool space = false;
  for (QChar c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      space = true;
      continue;
    }
    if (space && !out.isEmpty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

void EscapeInto(QString& out, const char* s, bool attribute) {
  for (QChar c : Utf8(s)) {
    if (c == '&')
      out += QLatin1String("&amp;");
    else if (c == QChar(0xA0))
      out += QLatin1String("&nbsp;");
    else if (attribute && c == '"')
      out += QLatin1String("&quot;");
    else if (!attribute && c == '<')
      out += QLatin1String("&lt;");
    else if (!attribute && c == '>')
      out += QLatin1String("&gt;");
    else
      out += c;
  }
}

bool IsVoid(GumboTag t) {
  switch (t) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
      return true;
    default:
      return false;
  }
}

bool IsRawText(GumboTag t) {
  switch (t) {
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_PLAINTEXT:
      return true;
    default:
      return false;
  }
}

}  // namespace

struct DomTree {
  Heap heap;
  GumboOutput* output = nullptr;
  QByteArray utf8;
  QUrl url;
  QUrl base;
  QString title;
  std::vector<const GumboNode*> forms, links;
};

IHTMLElement::IHTMLElement(std::shared_ptr<const DomTree> tree, const GumboNode* node)
    : tree_(std::move(tree)), node_(node) {}

QString IHTMLElement::tagName() const { return TagName(node_).toUpper(); }

QString IHTMLElement::getAttribute(const char* name) const {
  const GumboAttribute* a = gumbo_get_attribute(&node_->v.element.attributes, name);
  return a ? Utf8(a->value) : QString();
}

QString IHTMLElement::innerText() const {
  QString raw;
  Walk(
      node_,
      [&](const GumboNode* n) {
        if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE ||
            n->type == GUMBO_NODE_CDATA) {
          raw += Utf8(n->v.text.text);
          return false;
        }
        if (!IsElement(n)) return false;
        const GumboTag t = n->v.element.tag;
        if (t == GUMBO_TAG_BR) raw += ' ';
        return t != GUMBO_TAG_SCRIPT && t != GUMBO_TAG_STYLE && t != GUMBO_TAG_TEMPLATE;
      },
      [](const GumboNode*) {});
  return CollapseWhitespace(raw);
}

QString IHTMLElement::outerHTML() const {
  QString out;
  Walk(
      node_,
      [&](const GumboNode* n) {
        switch (n->type) {
          case GUMBO_NODE_ELEMENT:
          case GUMBO_NODE_TEMPLATE: {
            out += '<' + TagName(n);
            const GumboVector& attrs = n->v.element.attributes;
            for (unsigned i = 0; i < attrs.length; ++i) {
              auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
              out += ' ' + Utf8(a->name) + QLatin1String("=\"");
              EscapeInto(out, a->value, true);
              out += '"';
            }
            out += '>';
            return !IsVoid(n->v.element.tag);
          }
          case GUMBO_NODE_TEXT:
          case GUMBO_NODE_WHITESPACE:
          case GUMBO_NODE_CDATA: {
            const GumboNode* p = n->parent;
            if (p && IsElement(p) && IsRawText(p->v.element.tag))
              out += Utf8(n->v.text.text);
            else
              EscapeInto(out, n->v.text.text, false);
            return false;
          }
          case GUMBO_NODE_COMMENT:
            out += QLatin1String("<!--") + Utf8(n->v.text.text) + QLatin1String("-->");
            return false;
          default:
            return false;
        }
      },
      [&](const GumboNode* n) {
        if (IsElement(n) && !IsVoid(n->v.element.tag))
          out += QLatin1String("</") + TagName(n) + '>';
      });
  return out;
}

QString IHTMLFormElement::action() const {
  const GumboAttribute* a = gumbo_get_attribute(&node_->v.element.attributes, "action");
  const QString value = a ? Utf8(a->value).trimmed() : QString();
  if (value.isEmpty()) return tree_->url.toString(QUrl::FullyEncoded);
  return tree_->base.resolved(QUrl(value)).toString(QUrl::FullyEncoded);
}

IHTMLElementCollection::IHTMLElementCollection(std::shared_ptr<const DomTree> tree,
                                               std::vector<const GumboNode*> nodes)
    : tree_(std::move(tree)), nodes_(std::move(nodes)) {}

std::shared_ptr<IHTMLElement> IHTMLElementCollection::item(const OleVariant& name,
                                                           const OleVariant&) const {
  const OleVariant& key = name.Deref();
  const GumboNode* found = nullptr;
  if (key.Is<std::int32_t>()) {
    const auto i = key.As<std::int32_t>();
    if (i >= 0 && i < length()) found = nodes_[static_cast<size_t>(i)];
  } else if (key.Is<std::u16string>()) {
    const std::string wanted = variant::WideToAnsi(key.As<std::u16string>());
    for (const GumboNode* n : nodes_) {
      for (const char* attr : {"id", "name"}) {
        const GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, attr);
        if (a && wanted == a->value) found = n;
      }
      if (found) break;
    }
  }
  if (!found) return nullptr;
  if (found->v.element.tag == GUMBO_TAG_FORM)
    return std::make_shared<IHTMLFormElement>(tree_, found);
  return std::make_shared<IHTMLElement>(tree_, found);
}

std::shared_ptr<IHTMLDocument2> IHTMLDocument2::Parse(const QByteArray& body,
                                                      const QString& contentType, const QUrl& url) {
  auto tree = std::make_shared<DomTree>();
  tree->utf8 = BoundMarkup(PageAsUtf8(body, contentType));
  tree->url = url;
  tree->base = url;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Heap::Allocate;
  options.deallocator = &Heap::Free;
  options.userdata = &tree->heap;
  options.max_errors = 0;
  tree->output = gumbo_parse_with_options(&options, tree->utf8.constData(),
                                          static_cast<size_t>(tree->utf8.size()));
  bool have_title = false, have_base = false;
  Walk(
      tree->output->document,
      [&](const GumboNode* n) {
        if (n->type == GUMBO_NODE_DOCUMENT) return true;
        if (!IsElement(n)) return false;
        const GumboElement& e = n->v.element;
        if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return true;
        if (e.tag == GUMBO_TAG_FORM) tree->forms.push_back(n);
        if ((e.tag == GUMBO_TAG_A || e.tag == GUMBO_TAG_AREA) &&
            gumbo_get_attribute(&e.attributes, "href"))
          tree->links.push_back(n);
        if (e.tag == GUMBO_TAG_BASE && !have_base) {
          if (const GumboAttribute* href = gumbo_get_attribute(&e.attributes, "href")) {
            tree->base = url.resolved(QUrl(Utf8(href->value).trimmed()));
            have_base = true;
          }
        }
        if (e.tag == GUMBO_TAG_TITLE && !have_title) {
          have_title = true;
          QString text;
          for (unsigned i = 0; i < e.children.length; ++i) {
            auto* c = static_cast<const GumboNode*>(e.children.data[i]);
            if (c->type == GUMBO_NODE_TEXT || c->type == GUMBO_NODE_WHITESPACE)
              text += Utf8(c->v.text.text);
          }
          tree->title = CollapseWhitespace(text);
        }
        return true;
      },
      [](const GumboNode*) {});
  auto doc = std::make_shared<IHTMLDocument2>();
  doc->tree_ = std::move(tree);
  return doc;
}

QString IHTMLDocument2::title() const { return tree_->title; }
QString IHTMLDocument2::url() const { return tree_->url.toString(QUrl::FullyEncoded); }
const GumboNode* IHTMLDocument2::root() const { return tree_->output->document; }

std::shared_ptr<IHTMLElementCollection> IHTMLDocument2::forms() const {
  return std::make_shared<IHTMLElementCollection>(tree_, tree_->forms);
}

std::shared_ptr<IHTMLElementCollection> IHTMLDocument2::links() const {
  return std::make_shared<IHTMLElementCollection>(tree_, tree_->links);
}

}  // namespace browser
