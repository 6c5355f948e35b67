// Any bytes as a page: within the parse's limits the program's tree is bare gumbo's tree of
// the same UTF-8, node for node.
#include <gumbo.h>

#include <cstdint>

#include "browser/Charset.h"
#include "browser/PageTree.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray page(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString type = QStringLiteral("text/html");
  auto doc = browser::IHTMLDocument2::Parse(page, type, QUrl("https://panel.test/"));
  // Beyond the limits there is no tree to compare (and bare gumbo could take minutes).
  if (!doc) return 0;
  const QByteArray utf8 = browser::DecodeToUtf8(page, doc->characterSet().toLatin1());
  GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(),
                                              static_cast<size_t>(utf8.size()));
  FUZZ_CHECK(browser::PageTree(*doc) == browser::FormatTree(out->document));
  gumbo_destroy_output(&kGumboDefaultOptions, out);
  return 0;
}
