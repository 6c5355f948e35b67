// The limits a page is held to before gumbo sees it, so that no page can make a parse slow or
// large: a pass over the bytes that tokenises like an HTML parser and rewrites what is beyond
// the limits, leaving ordinary pages byte for byte as they are.
#pragma once

#include <QByteArray>
#include <cstddef>

namespace browser {

// Gumbo's scope checks and end-tag handling walk the stack of open elements, so each tag costs
// time in proportion to the depth. Browsers stop nesting at 512; no page a person reads comes
// near it (deep framework pages stay under 100). A start tag that would nest deeper closes the
// element at the limit first and becomes its sibling, so later content (a form after thousands
// of nested divs) stays on the page.
constexpr int kMaxDepth = 512;

// Gumbo checks each attribute of a tag against all earlier ones (quadratic). Real tags carry a
// few dozen at most; the rest of a tag's attributes beyond this are dropped.
constexpr int kMaxAttributes = 256;

// Formatting elements (b, i, font...) left open are re-opened by the parser around later
// content; without a cap a page of unclosed ones nests without end. Past this many open in one
// section (a table cell, or the page) further formatting start tags are dropped; links are never
// dropped for it (an open link is closed by the next).
constexpr int kMaxFormatting = 64;

// Elements, attributes, texts and comments handed to gumbo; the rest of the page is cut. Gumbo
// takes one to two microseconds and some 200 bytes per node, so this bounds a parse to a couple
// of seconds and a few hundred MB. The longest page the program reads, a domain list of 100,000
// domains, has 700,000.
constexpr long kMaxNodes = 1000000;

// For most tags gumbo walks the stack of open elements (scope checks), so deep pages cost more
// per tag: the depths of all kept tags are summed and the page is cut when the sum passes this,
// about a third of a second of walking. A 100,000-domain list sums to under 10 million.
constexpr long kMaxScopeSteps = 100000000;

struct BoundsReport {
  int droppedTags = 0;      // start and end tags removed (stray, ignored or beyond a limit)
  int siblingsAtLimit = 0;  // start tags placed beside the element at the depth limit
  int droppedAttributes = 0;
  bool cut = false;  // the node budget ran out
  long nodes = 0;
  long scopeSteps = 0;
};

// The page as gumbo should see it: `utf8` itself when it is within every limit, else a
// rewritten copy. Runs in time linear in the input.
QByteArray BoundMarkup(const QByteArray& utf8, BoundsReport* report = nullptr);

}  // namespace browser
