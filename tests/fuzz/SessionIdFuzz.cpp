// The session ID taken from a text, and from the first form's action of a page.
// Input: the text; the same bytes also serve as the entry page.
#include <cstdint>
#include <string>

#include "browser/Dom.h"
#include "browser/Navigation.h"
#include "panel/SessionLogin.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

void Check(const std::string& text) {
  static const std::string kMarker = "jsessionid=";
  const std::size_t at = text.find(kMarker);
  try {
    const std::string sid = panel::ExtractSessionID(text);
    FUZZ_CHECK(at != std::string::npos);
    // What follows the first marker, 38 bytes or up to the end.
    FUZZ_CHECK(sid.size() <= 38);
    FUZZ_CHECK(text.compare(at + kMarker.size(), sid.size(), sid) == 0);
    FUZZ_CHECK(sid.size() == 38 || at + kMarker.size() + sid.size() == text.size());
  } catch (const rtl::Exception&) {
    FUZZ_CHECK(at == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EnsureApplication();
  const std::string text(reinterpret_cast<const char*>(data), size);
  Check(text);
  auto doc = browser::IHTMLDocument2::Parse(QByteArray::fromStdString(text), "text/html",
                                            QUrl("https://admin.velmora.example/"));
  if (!doc) return 0;  // beyond the parse's limits
  if (auto form = browser::GetDocumentForm(doc, 0)) Check(rtl::FromQString(form->action()));
  return 0;
}
