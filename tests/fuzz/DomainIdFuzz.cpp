// The domain ID search over a domain list page.
// Input: the domain line, then the page.
#include <cstdint>
#include <string>

#include "browser/Dom.h"
#include "browser/Navigation.h"
#include "panel/DomainID.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EnsureApplication();
  fuzz::Input in(data, size);
  const std::string domain = in.Line();
  const std::string page = in.Rest();
  auto doc = browser::IHTMLDocument2::Parse(QByteArray::fromStdString(page), "text/html",
                                            QUrl("https://admin.velmora.example/xml/config"));
  if (!doc) return 0;  // beyond the parse's limits
  const std::string id = panel::FindDomainID(doc, domain);
  FUZZ_CHECK(id.size() <= 9);
  if (!id.empty()) {
    // It comes from a link of the page, right after the marker.
    bool found = false;
    auto links = doc->links();
    for (long i = 0; i < links->length() && !found; ++i) {
      const std::string html = rtl::FromQString(
          links->item(browser::OleVariant(static_cast<std::int32_t>(i)))->outerHTML());
      found = html.find("DomainIds=" + id) != std::string::npos;
    }
    FUZZ_CHECK(found);
  }
  // ASCII case is ignored in the name.
  std::string upper = domain;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  FUZZ_CHECK(panel::FindDomainID(doc, upper) == id);
  FUZZ_CHECK(panel::FindDomainID(std::shared_ptr<browser::IHTMLDocument2>(), domain).empty());
  return 0;
}
