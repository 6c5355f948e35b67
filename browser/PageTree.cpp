// The html5lib tree format over gumbo's tree.
#include "browser/PageTree.h"

#include <gumbo.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "browser/GumboTree.h"

namespace browser {

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Gumbo's tag list has no name for an unknown element, so that name comes from the source text in
// original_tag, narrowed to the name alone and lowered: My-Tag gives my-tag.
std::string ElementName(const GumboElement& e) {
  std::string name;
  if (e.tag != GUMBO_TAG_UNKNOWN) {
    name = gumbo_normalized_tagname(e.tag);
  } else {
    GumboStringPiece piece = e.original_tag;
    gumbo_tag_from_original_text(&piece);
    name = Lower(std::string(piece.data, piece.length));
  }
  switch (e.tag_namespace) {
    case GUMBO_NAMESPACE_SVG: {
      // Gumbo names SVG elements in lower case; the tree has SVG's own case.
      const GumboStringPiece piece{name.data(), name.size()};
      // Null means SVG has no mixed-case form of the name: foreignobject becomes foreignObject,
      // path stays as it is.
      const char* svg = gumbo_normalize_svg_tagname(&piece);
      return "svg " + (svg ? std::string(svg) : name);
    }
    case GUMBO_NAMESPACE_MATHML:
      return "math " + name;
    default:
      return name;
  }
}

// Gumbo keeps the namespace apart from the local name, so xlink:href comes out as xlink href. The
// value is written raw, quotes and newlines included.
std::string AttributeLine(const GumboAttribute& a) {
  std::string prefix;
  switch (a.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK:
      prefix = "xlink ";
      break;
    case GUMBO_ATTR_NAMESPACE_XML:
      prefix = "xml ";
      break;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
      prefix = "xmlns ";
      break;
    default:
      break;
  }
  return prefix + a.name + "=\"" + a.value + '"';
}

bool IsText(const GumboNode* n) {
  return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE ||
         n->type == GUMBO_NODE_CDATA;
}

void Line(std::string& out, size_t depth, const std::string& text) {
  out += "| ";
  out.append(2 * depth, ' ');
  out += text;
  out += '\n';
}

}  // namespace

std::string FormatTree(const GumboNode* document) {
  std::string out;
  const GumboDocument& doc = document->v.document;
  if (doc.has_doctype) {
    std::string line = std::string("<!DOCTYPE ") + doc.name;
    // Either identifier brings both, the absent one as an empty pair of quotes.
    if (*doc.public_identifier || *doc.system_identifier)
      line += std::string(" \"") + doc.public_identifier + "\" \"" + doc.system_identifier + '"';
    Line(out, 0, line + '>');
  }
  // Adjacent texts are one line: a text waits here until its run of siblings ends.
  std::string text;
  size_t depth = 0, text_depth = 0;
  bool pending = false;
  // Has to run before another node's line is written and before depth changes, or the text would
  // land after its next sibling or outside its parent.
  auto flush = [&] {
    if (pending) Line(out, text_depth, '"' + text + '"');
    pending = false;
    text.clear();
  };
  tree::Walk(
      document,
      [&](const GumboNode* n) {
        if (n->type == GUMBO_NODE_DOCUMENT) return true;
        if (IsText(n)) {
          if (!pending) text_depth = depth;
          pending = true;
          text += n->v.text.text;
          return false;
        }
        flush();
        if (n->type == GUMBO_NODE_COMMENT)
          Line(out, depth, std::string("<!-- ") + n->v.text.text + " -->");
        // Comments end here without raising depth. The second callback lowers it for any node but
        // the document, so the count needs Walk to call that one only where this one returned
        // true.
        if (!tree::IsElement(n)) return false;
        const GumboElement& e = n->v.element;
        Line(out, depth, '<' + ElementName(e) + '>');
        std::vector<std::string> attributes;
        for (unsigned i = 0; i < e.attributes.length; ++i)
          attributes.push_back(
              AttributeLine(*static_cast<const GumboAttribute*>(e.attributes.data[i])));
        // Sorted as finished lines, prefix included, so the source's attribute order does not
        // show.
        std::sort(attributes.begin(), attributes.end());
        for (const std::string& a : attributes) Line(out, depth + 1, a);
        ++depth;
        // With the template at depth 1, content is at 2 and the children at 3, so leaving takes
        // off two levels.
        if (n->type == GUMBO_NODE_TEMPLATE) Line(out, depth++, "content");
        return true;
      },
      [&](const GumboNode* n) {
        flush();
        if (n->type == GUMBO_NODE_DOCUMENT) return;
        depth -= n->type == GUMBO_NODE_TEMPLATE ? 2 : 1;
      });
  return out;
}

std::string PageTree(const IHTMLDocument2& document) { return FormatTree(DocumentRoot(document)); }

}  // namespace browser
