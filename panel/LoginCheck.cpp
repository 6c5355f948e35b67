// The login check, read off the forms' serialised markup.
#include "panel/LoginCheck.h"

#include <strings.h>

#include <string_view>

#include "browser/Navigation.h"
#include "panel/Endpoints.h"
#include "platform/vcl/Forms.h"

namespace panel {

namespace {

// Elements whose text the serialisation writes as it stands: "<input" there is only text.
bool IsRawText(std::string_view tag) {
  for (std::string_view raw :
       {"style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext"})
    if (tag == raw) return true;
  return false;
}

// Scans markup as the document model serialises it: lower-case tag and attribute names,
// every value in double quotes with its quotes escaped, text with "<" escaped. So a "<"
// starts a tag, unless it stands in a comment, a value or raw text.
bool HoldsPasswordInput(std::string_view html) {
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    if (html.substr(i, 4) == "<!--") {
      i = html.find("-->", i + 4);
      if (i == std::string_view::npos) return false;
      continue;
    }
    std::size_t j = i + 1;
    while (j < html.size() && html[j] != ' ' && html[j] != '>') ++j;
    const std::string_view tag = html.substr(i + 1, j - i - 1);
    bool password_type = false;
    // Attributes: ` name="value"` until the tag's end.
    while (j < html.size() && html[j] == ' ') {
      const std::size_t eq = html.find("=\"", j + 1);
      if (eq == std::string_view::npos) return false;
      const std::size_t close = html.find('"', eq + 2);
      if (close == std::string_view::npos) return false;
      const std::string_view name = html.substr(j + 1, eq - j - 1);
      const std::string_view value = html.substr(eq + 2, close - eq - 2);
      if (name == "type" && value.size() == 8 && strncasecmp(value.data(), "password", 8) == 0)
        password_type = true;
      j = close + 1;
    }
    if (tag == "input" && password_type) return true;
    if (IsRawText(tag)) {
      const std::size_t end = html.find("</" + std::string(tag), j);
      if (end == std::string_view::npos) return false;
      j = end;
    }
    i = std::max(j, i + 1);
  }
  return false;
}

}  // namespace

bool AsksForLogin(const std::shared_ptr<browser::IHTMLDocument2>& Document) {
  if (!Document) return false;
  // Login pages put the password in a form, and the document model offers forms, not inputs.
  auto forms = Document->forms();
  for (long n = 0; n < forms->length(); ++n) {
    auto form = forms->item(browser::OleVariant(static_cast<std::int32_t>(n)));
    if (form && HoldsPasswordInput(form->outerHTML().toStdString())) return true;
  }
  return false;
}

PostOutcome OutcomeOf(bool Loaded, browser::TWebBrowser& Browser) {
  if (!Loaded) return PostOutcome::Failed;
  return AsksForLogin(Browser.Document()) ? PostOutcome::LoginRefused : PostOutcome::Done;
}

AnsiString LoginRefusedMessage(const AnsiString& Domain) {
  return AnsiString("The ") + ProviderSiteName + " control panel did not accept the login for " +
         Domain + ": check the domain and password.";
}

AnsiString LoginRefusedCause() { return "The panel answered with its login form"; }

bool TLoginRefusal::Report(PostOutcome outcome, const AnsiString& failed,
                           browser::TWebBrowser& Browser, const AnsiString& Domain) {
  switch (outcome) {
    case PostOutcome::Done:
      return false;
    case PostOutcome::LoginRefused:
      refused_ = true;
      vcl::ShowMessage(LoginRefusedMessage(Domain), LoginRefusedCause());
      return true;
    case PostOutcome::Failed:
      break;
  }
  vcl::ShowMessage(failed, browser::FromWide(Browser.FailureCause()));
  return true;
}

bool TLoginRefusal::StopsPosts(const AnsiString& Domain) {
  if (refused_) vcl::ShowMessage(LoginRefusedMessage(Domain), LoginRefusedCause());
  return refused_;
}

}  // namespace panel
