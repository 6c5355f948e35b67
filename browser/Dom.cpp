// The document model over gumbo's parse tree.
#include "browser/Dom.h"

#include <gumbo.h>
#include <time.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include "browser/Charset.h"
#include "browser/GumboTree.h"

namespace browser {

namespace {

using tree::IsElement;
using tree::IsRawText;
using tree::TagName;
using tree::Walk;

// Gumbo's memory for one page: blocks cut from a few large chunks, and the tree goes all at
// once with the document, without gumbo's recursive destruction. What gumbo frees while
// parsing stays until then: its temporaries are small next to what it keeps, and no malloc
// and free for each of its millions of blocks makes the parse faster than gumbo's own
// (bench/README.md measures both). The heap also holds the parse to its limits: past one,
// Allocate leaves gumbo by longjmp (see RunGumbo).
class Heap {
 public:
  Heap() = default;
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;
  ~Heap() {
    while (chunks_) std::free(std::exchange(chunks_, chunks_->next));
  }
  void Limit(qint64 page_bytes, const std::atomic<bool>* cancel) {
    budget_ = std::min(kParseBytesMax, kParseBytesFloor + kParseBytesPerPageByte * page_bytes);
    cpu_limit_ = ThreadCpuNanos() + kParseNanosFloor + kParseNanosPerPageByte * page_bytes;
    cancel_ = cancel;
  }
  // Plain C from gumbo's side: no C++ object lives in this frame, so a longjmp from here
  // skips nothing that needs destroying.
  static void* Allocate(void* self, size_t size) {
    auto* heap = static_cast<Heap*>(self);
    size = size ? (size + kAlign - 1) & ~(kAlign - 1) : kAlign;  // every block its own address
    heap->taken_ += qint64(size);
    if (heap->taken_ > heap->budget_ || heap->Stopped()) std::longjmp(heap->exit_, 1);
    if (size > kOwnChunk) return heap->NewChunk(size);
    if (size > size_t(heap->end_ - heap->at_)) {
      heap->at_ = heap->NewChunk(heap->next_chunk_);
      heap->end_ = heap->at_ + heap->next_chunk_;
      heap->next_chunk_ = std::min(heap->next_chunk_ * 2, kMaxChunk);
    }
    void* p = heap->at_;
    heap->at_ += size;
    return p;
  }
  static void Free(void*, void*) {}
  friend GumboOutput* RunGumbo(Heap* heap, const GumboOptions* options, const char* data,
                               size_t size);

 private:
  struct alignas(16) Chunk {
    Chunk* next;
  };
  // Gumbo's structures hold pointers, sizes and ints, nothing aligned wider.
  static constexpr size_t kAlign = alignof(void*);
  static constexpr size_t kMaxChunk = 4 << 20;
  // Larger blocks (long texts, vectors of many children) get a chunk each.
  static constexpr size_t kOwnChunk = 64 << 10;

  static qint64 ThreadCpuNanos() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  }
  bool Stopped() {
    if (cancel_ && cancel_->load(std::memory_order_relaxed)) return true;
    return ++calls_ % kParseClockEvery == 0 && ThreadCpuNanos() > cpu_limit_;
  }
  // A chunk of `size` usable bytes, linked for the destructor to free. Gumbo cannot recover
  // from a failed allocation: that ends the parse like a limit.
  char* NewChunk(size_t size) {
    auto* c = static_cast<Chunk*>(std::malloc(sizeof(Chunk) + size));
    if (!c) std::longjmp(exit_, 1);
    c->next = chunks_;
    chunks_ = c;
    return reinterpret_cast<char*>(c + 1);
  }

  Chunk* chunks_ = nullptr;
  char* at_ = nullptr;
  char* end_ = nullptr;
  // The first holds the whole tree of an ordinary panel page, which then costs one malloc: a
  // smaller one made such a page slower than bare gumbo (bench/README.md, "domain list").
  size_t next_chunk_ = 256 << 10;
  qint64 taken_ = 0;
  qint64 budget_ = std::numeric_limits<qint64>::max();
  qint64 cpu_limit_ = std::numeric_limits<qint64>::max();
  unsigned calls_ = 0;
  const std::atomic<bool>* cancel_ = nullptr;
  std::jmp_buf exit_;
};

// Gumbo's one entry, and the point a parse beyond its limits comes back to. Sound because only
// gumbo's C frames lie between the setjmp here and the longjmp in Heap::Allocate: C has no
// destructors, every block gumbo holds is in the heap (freed with it, whatever gumbo's state),
// gumbo keeps no state outside its parser, and this frame holds only trivially destructible
// values and reads none of its locals after the jump. Returns null past a limit.
[[gnu::noinline]] GumboOutput* RunGumbo(Heap* heap, const GumboOptions* options, const char* data,
                                        size_t size) {
  if (setjmp(heap->exit_) != 0) return nullptr;
  return gumbo_parse_with_options(options, data, size);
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
  for (QChar c : rtl::ToQString(s)) {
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

// The encoding the first meta the parser meets declares, of the page's HTML metas; empty when
// none declares one. The parser meets them in the order of their tags in the page, which is
// not always the tree's (a meta in a table goes before the table).
QByteArray FirstMetaEncoding(const std::vector<const GumboNode*>& metas) {
  const GumboNode* first = nullptr;
  QByteArray declared;
  for (const GumboNode* meta : metas) {
    const GumboElement& e = meta->v.element;
    if (first && e.start_pos.offset >= first->v.element.start_pos.offset) continue;
    const auto value = [&](const char* name) {
      const GumboAttribute* a = gumbo_get_attribute(&e.attributes, name);
      return a ? QByteArrayView(a->value) : QByteArrayView();
    };
    QByteArray named = MetaEncoding(value("charset"), value("http-equiv"), value("content"));
    if (named.isEmpty()) continue;
    first = meta;
    declared = std::move(named);
  }
  return declared;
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

}  // namespace

struct DomTree {
  Heap heap;
  GumboOutput* output = nullptr;
  QByteArray utf8;
  QByteArray encoding;
  QUrl url;
  QUrl base;
  QString title;
  std::vector<const GumboNode*> forms, links;
};

IHTMLElement::IHTMLElement(std::shared_ptr<const DomTree> tree, const GumboNode* node)
    : tree_(std::move(tree)), node_(node) {}

QString IHTMLElement::tagName() const { return TagName(node_).toUpper(); }

QString IHTMLElement::getAttribute(const char* name) const { return tree::Attribute(node_, name); }

QString IHTMLElement::innerText() const {
  QString raw;
  Walk(
      node_,
      [&](const GumboNode* n) {
        if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE ||
            n->type == GUMBO_NODE_CDATA) {
          raw += rtl::ToQString(n->v.text.text);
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
              out += ' ' + rtl::ToQString(a->name) + QLatin1String("=\"");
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
              out += rtl::ToQString(n->v.text.text);
            else
              EscapeInto(out, n->v.text.text, false);
            return false;
          }
          case GUMBO_NODE_COMMENT:
            out += QLatin1String("<!--") + rtl::ToQString(n->v.text.text) + QLatin1String("-->");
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
  const QString value = a ? rtl::ToQString(a->value).trimmed() : QString();
  if (value.isEmpty()) return tree_->url.toString(QUrl::FullyEncoded);
  return tree_->base.resolved(QUrl(value)).toString(QUrl::FullyEncoded);
}

std::shared_ptr<IHTMLElementCollection> IHTMLFormElement::elements() const {
  std::vector<const GumboNode*> controls;
  Walk(
      node_,
      [&](const GumboNode* n) {
        if (n->type != GUMBO_NODE_ELEMENT) return false;  // a template's content is not the form's
        const GumboElement& e = n->v.element;
        if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return true;
        switch (e.tag) {
          case GUMBO_TAG_BUTTON:
          case GUMBO_TAG_FIELDSET:
          case GUMBO_TAG_INPUT:
          case GUMBO_TAG_OBJECT:
          case GUMBO_TAG_OUTPUT:
          case GUMBO_TAG_SELECT:
          case GUMBO_TAG_TEXTAREA:
            controls.push_back(n);
            break;
          default:
            break;
        }
        return true;
      },
      [](const GumboNode*) {});
  return std::make_shared<IHTMLElementCollection>(tree_, std::move(controls));
}

QString IHTMLInputElement::type() const {
  static const char* const kTypes[] = {
      "hidden", "text",  "search",         "tel",    "url",   "email", "password", "date",  "month",
      "week",   "time",  "datetime-local", "number", "range", "color", "checkbox", "radio", "file",
      "submit", "image", "reset",          "button"};
  const rtl::AnsiString type = rtl::LowerCase(rtl::FromQString(getAttribute("type")));
  for (const char* known : kTypes)
    if (type == known) return QString::fromLatin1(known);
  return QStringLiteral("text");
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
  if (found->v.element.tag == GUMBO_TAG_INPUT)
    return std::make_shared<IHTMLInputElement>(tree_, found);
  return std::make_shared<IHTMLElement>(tree_, found);
}

std::shared_ptr<IHTMLDocument2> IHTMLDocument2::Parse(const QByteArray& body,
                                                      const QString& contentType, const QUrl& url,
                                                      const std::atomic<bool>* cancel) {
  const PageEncoding sniffed = SniffEncoding(body, contentType);
  std::vector<const GumboNode*> metas;
  auto doc = ParseIn(body, sniffed.name, url, cancel, &metas);
  if (!doc) return nullptr;
  // The parser's change of encoding: a meta that names another encoding than the guess makes
  // one more parse, in that encoding, now certain. The first reading goes before it.
  const QByteArray changed = EncodingToChangeTo(sniffed, FirstMetaEncoding(metas));
  if (changed.isEmpty()) return doc;
  doc.reset();
  return ParseIn(body, changed, url, cancel, nullptr);
}

std::shared_ptr<IHTMLDocument2> IHTMLDocument2::ParseIn(const QByteArray& body,
                                                        const QByteArray& encoding, const QUrl& url,
                                                        const std::atomic<bool>* cancel,
                                                        std::vector<const GumboNode*>* metas) {
  auto tree = std::make_shared<DomTree>();
  tree->utf8 = DecodeToUtf8(body, encoding);
  tree->encoding = encoding;
  tree->url = url;
  tree->base = url;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Heap::Allocate;
  options.deallocator = &Heap::Free;
  options.userdata = &tree->heap;
  // Every error is kept (and counted against the budget): see kParseBytesFloor.
  options.max_errors = -1;
  tree->heap.Limit(tree->utf8.size(), cancel);
  tree->output = RunGumbo(&tree->heap, &options, tree->utf8.constData(),
                          static_cast<size_t>(tree->utf8.size()));
  if (!tree->output) return nullptr;
  bool have_title = false, have_base = false;
  Walk(
      tree->output->document,
      [&](const GumboNode* n) {
        if (n->type == GUMBO_NODE_DOCUMENT) return true;
        if (!IsElement(n)) return false;
        const GumboElement& e = n->v.element;
        if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return true;
        if (e.tag == GUMBO_TAG_META && metas) metas->push_back(n);
        if (e.tag == GUMBO_TAG_FORM) tree->forms.push_back(n);
        if ((e.tag == GUMBO_TAG_A || e.tag == GUMBO_TAG_AREA) &&
            gumbo_get_attribute(&e.attributes, "href"))
          tree->links.push_back(n);
        if (e.tag == GUMBO_TAG_BASE && !have_base) {
          if (const GumboAttribute* href = gumbo_get_attribute(&e.attributes, "href")) {
            tree->base = url.resolved(QUrl(rtl::ToQString(href->value).trimmed()));
            have_base = true;
          }
        }
        if (e.tag == GUMBO_TAG_TITLE && !have_title) {
          have_title = true;
          QString text;
          for (unsigned i = 0; i < e.children.length; ++i) {
            auto* c = static_cast<const GumboNode*>(e.children.data[i]);
            if (c->type == GUMBO_NODE_TEXT || c->type == GUMBO_NODE_WHITESPACE)
              text += rtl::ToQString(c->v.text.text);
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
QString IHTMLDocument2::characterSet() const { return QString::fromLatin1(tree_->encoding); }
const GumboNode* DocumentRoot(const IHTMLDocument2& document) {
  return document.tree_->output->document;
}

std::shared_ptr<IHTMLElementCollection> IHTMLDocument2::forms() const {
  return std::make_shared<IHTMLElementCollection>(tree_, tree_->forms);
}

std::shared_ptr<IHTMLElementCollection> IHTMLDocument2::links() const {
  return std::make_shared<IHTMLElementCollection>(tree_, tree_->links);
}

}  // namespace browser
