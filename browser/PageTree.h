// A document tree as text, one node a line, in the format of html5lib's tree-construction
// tests: what the program made of a page, to compare line for line with theirs and with bare
// gumbo's.
#pragma once

#include <string>

#include "browser/Dom.h"

struct GumboInternalNode;

namespace browser {

// The tree under gumbo's document node (UTF-8), each line ending in a newline.
std::string FormatTree(const GumboInternalNode* document);
// The document's tree, as FormatTree gives it.
std::string PageTree(const IHTMLDocument2& document);

}  // namespace browser
