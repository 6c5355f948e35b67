// The login check, asked of the document's forms.
#include "panel/LoginCheck.h"

#include "panel/Endpoints.h"
#include "platform/vcl/Forms.h"

namespace panel {

bool AsksForLogin(const std::shared_ptr<browser::IHTMLDocument2>& Document) {
  if (!Document) return false;
  using browser::OleVariant;
  auto forms = Document->forms();
  for (long f = 0; f < forms->length(); ++f) {
    auto form = std::dynamic_pointer_cast<browser::IHTMLFormElement>(
        forms->item(OleVariant(static_cast<std::int32_t>(f))));
    if (!form) continue;
    auto controls = form->elements();
    for (long c = 0; c < controls->length(); ++c) {
      auto input = std::dynamic_pointer_cast<browser::IHTMLInputElement>(
          controls->item(OleVariant(static_cast<std::int32_t>(c))));
      if (input && input->type() == QLatin1String("password")) return true;
    }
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
      vcl::Application->ShowWarning(LoginRefusedMessage(Domain), LoginRefusedCause());
      return true;
    case PostOutcome::Failed:
      break;
  }
  vcl::Application->ShowWarning(failed, rtl::FromQString(Browser.FailureCause()));
  return true;
}

bool TLoginRefusal::StopsPosts(const AnsiString& Domain) {
  if (refused_) vcl::Application->ShowWarning(LoginRefusedMessage(Domain), LoginRefusedCause());
  return refused_;
}

}  // namespace panel
