// What the page view shows of a document: a flat, bounded rendering in the subset of HTML that
// QTextBrowser lays out quickly, whatever the page (its table layout is exponential in nested
// tables, and deep nesting overflows its stack).
#pragma once

#include <QString>

#include "browser/Dom.h"

namespace browser {

// Text characters shown; a page's readable part (a login form, a domain list's first screens)
// is far shorter, and QTextBrowser lays out this much in a few milliseconds.
constexpr int kMaxViewChars = 50000;
// Lines (paragraphs, headings, list items, table rows) shown, for the same reason.
constexpr int kMaxViewLines = 2000;

// Title, headings, paragraphs and line breaks, text, links (href as the page has it: the view
// resolves it against the document's URL), form fields as bracketed text, list items as
// indented lines, table rows as lines with their cells separated. Everything from the page is
// escaped; past the caps the rest is replaced by a note.
QString ViewHtml(const IHTMLDocument2& document);

}  // namespace browser
