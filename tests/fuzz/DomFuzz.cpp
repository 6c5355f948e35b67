// Any bytes as a page, and every query the program makes of a page.
// Input: the Content-Type line, the page URL line, a name/domain line, then the body.
#include <cstdint>
#include <string>

#include "browser/Dom.h"
#include "browser/Navigation.h"
#include "browser/ViewHtml.h"
#include "panel/DomainID.h"
#include "panel/SessionLogin.h"
#include "tests/fuzz/FuzzSupport.h"

using browser::IHTMLDocument2;
using browser::IHTMLElement;
using browser::IHTMLElementCollection;
using browser::OleVariant;

namespace {

void Query(const IHTMLElement& e, const std::string& name) {
  (void)e.tagName();
  for (const char* attr : {"href", "action", "id", "name", "", name.c_str()})
    (void)e.getAttribute(attr);
  (void)e.innerText();
  (void)e.outerHTML();
}

// Each element is reachable by index; one with an id or a name is reachable by it too.
void QueryAll(const IHTMLElementCollection& c, const std::string& name) {
  const long n = c.length();
  FUZZ_CHECK(n >= 0);
  for (long i = 0; i < n; ++i) {
    OleVariant index(static_cast<std::int32_t>(i));
    auto e = c.item(index, OleVariant(std::u16string()));
    FUZZ_CHECK(e);
    Query(*e, name);
    FUZZ_CHECK(c.item(OleVariant::RefTo(index)));
    for (const char* attr : {"id", "name"}) {
      const QString key = e->getAttribute(attr);
      if (key.isEmpty()) continue;
      auto named = c.item(OleVariant(key.toStdU16String()));
      FUZZ_CHECK(named);
      FUZZ_CHECK(named->getAttribute("id") == key || named->getAttribute("name") == key);
    }
  }
  FUZZ_CHECK(!c.item(OleVariant(static_cast<std::int32_t>(-1))));
  FUZZ_CHECK(!c.item(OleVariant(static_cast<std::int32_t>(n))));
  if (auto e = c.item(OleVariant(QString::fromStdString(name).toStdU16String()))) Query(*e, name);
  for (const OleVariant& odd : {OleVariant(), OleVariant::Missing(), OleVariant(true),
                                OleVariant(variant::ByteArray{{1, 2}})})
    (void)c.item(odd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EnsureApplication();
  fuzz::Input in(data, size);
  const std::string type = in.Line();
  std::string url = in.Line();
  const std::string name = in.Line();
  const std::string body = in.Rest();
  if (url.empty()) url = "https://admin.velmora.example/xml/config";

  auto doc = IHTMLDocument2::Parse(QByteArray::fromStdString(body), QString::fromStdString(type),
                                   QUrl(QString::fromStdString(url)));
  if (!doc) return 0;  // beyond the parse's limits
  (void)doc->title();
  (void)doc->url();
  (void)browser::ViewHtml(*doc);  // what the page view would lay out

  auto forms = doc->forms();
  QueryAll(*forms, name);
  for (long i = 0; i < forms->length(); ++i) {
    auto form = browser::GetDocumentForm(doc, static_cast<int>(i));
    FUZZ_CHECK(form);
    (void)form->action();
    auto controls = form->elements();
    QueryAll(*controls, name);
    for (long c = 0; c < controls->length(); ++c)
      if (auto input = std::dynamic_pointer_cast<browser::IHTMLInputElement>(
              controls->item(OleVariant(static_cast<std::int32_t>(c)))))
        FUZZ_CHECK(input->type() == QLatin1String("text") ||
                   input->type() == input->getAttribute("type").toLower());
  }
  FUZZ_CHECK(!browser::GetDocumentForm(doc, static_cast<int>(forms->length())));
  QueryAll(*doc->links(), name);

  // The session step's path: the first form's action, then the ID in it.
  if (auto form = browser::GetDocumentForm(doc, 0)) {
    try {
      FUZZ_CHECK(panel::ExtractSessionID(rtl::FromQString(form->action())).size() <= 38);
    } catch (const rtl::Exception&) {
    }
  }
  FUZZ_CHECK(panel::FindDomainID(doc, name).size() <= 9);
  return 0;
}
