// Reading gumbo's tree inside the browser library: the one walk and the node facts the
// document model and the page view share. Not for use outside browser/.
#pragma once

#include <gumbo.h>

#include <QString>
#include <vector>

#include "platform/rtl/SysUtils.h"

namespace browser {

class IHTMLDocument2;

// The document node of a parsed page.
const GumboNode* DocumentRoot(const IHTMLDocument2& document);

namespace tree {

inline bool IsElement(const GumboNode* n) {
  return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}

inline const GumboVector& Children(const GumboNode* n) {
  return n->type == GUMBO_NODE_DOCUMENT ? n->v.document.children : n->v.element.children;
}

// Lower case, as the page's tag names are in HTML.
inline QString TagName(const GumboNode* n) {
  const GumboElement& e = n->v.element;
  if (e.tag != GUMBO_TAG_UNKNOWN) return QString::fromLatin1(gumbo_normalized_tagname(e.tag));
  GumboStringPiece piece = e.original_tag;
  gumbo_tag_from_original_text(&piece);
  return rtl::ToQString(piece.data, piece.length).toLower();
}

// The attribute's value; null when the element has none of that name.
inline QString Attribute(const GumboNode* n, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, name);
  return a ? rtl::ToQString(a->value) : QString();
}

// Elements whose text the tokenizer reads, and the serialisation writes, as it stands.
inline bool IsRawText(GumboTag t) {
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

// Visits the subtree in document order without recursion (a page's depth is the page's to
// choose); `enter` returns false to skip a node's children, `leave` runs after them. The walk
// stops where `done` turns true.
template <class Enter, class Leave, class Done>
void Walk(const GumboNode* root, Enter enter, Leave leave, Done done) {
  struct Frame {
    const GumboNode* node;
    unsigned next;
  };
  std::vector<Frame> stack;
  if (!enter(root)) return;
  stack.push_back({root, 0});
  while (!stack.empty() && !done()) {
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

template <class Enter, class Leave>
void Walk(const GumboNode* root, Enter enter, Leave leave) {
  Walk(root, enter, leave, [] { return false; });
}

}  // namespace tree

}  // namespace browser
