// The login check, asked of the document's forms.
#include "panel/LoginCheck.h"

#include "panel/Endpoints.h"
#include "platform/vcl/Forms.h"

namespace panel {

// Judges the page a post left behind and remembers a refused login across the steps of a run.
// OutcomeOf combines the wait's result with AsksForLogin, and TLoginRefusal turns that outcome
// into a warning. NoteLogin has to run between the login post and its Report, because it chooses
// which of two messages SayRefused shows. Report then sets the refusal that StopsPosts checks
// before later posts, until Clear lifts it.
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
  // Tested before the page, because after a failed wait the document may still be an earlier one.
  if (!Loaded) return PostOutcome::Failed;
  return AsksForLogin(Browser.Document()) ? PostOutcome::LoginRefused : PostOutcome::Done;
}

AnsiString LoginRefusedMessage(const AnsiString& Domain) {
  return AnsiString("The ") + ProviderSiteName + " control panel did not accept the login for " +
         Domain + ": check the domain and password.";
}

AnsiString LoginIncompleteMessage(const AnsiString& Domain) {
  return AnsiString("The ") + ProviderSiteName +
         " control panel asks for the login again: the login for " + Domain +
         " did not complete, so nothing more is sent. Try again later.";
}

AnsiString LoginRefusedCause() { return "The panel answered with its login form"; }

void TLoginRefusal::NoteLogin(PostOutcome outcome, browser::TWebBrowser& Browser) {
  // A login refused with an error status, its page the login form, is a refusal all the same.
  // A post that got no answer may leave an earlier page as the document, which says nothing.
  const bool answered_with_login =
      Browser.FailedStatus() >= 400 && AsksForLogin(Browser.Document());
  // A time-out sets this, and so does a 500 page without a password input; a 401 page showing the
  // login form does not. Any outcome but Failed resets it.
  login_incomplete_ = outcome == PostOutcome::Failed && !answered_with_login;
}

void TLoginRefusal::SayRefused(const AnsiString& Domain) const {
  vcl::Application->ShowWarning(
      login_incomplete_ ? LoginIncompleteMessage(Domain) : LoginRefusedMessage(Domain),
      LoginRefusedCause());
}

bool TLoginRefusal::Report(PostOutcome outcome, const AnsiString& failed,
                           browser::TWebBrowser& Browser, const AnsiString& Domain,
                           const AnsiString& AnsweredHint) {
  switch (outcome) {
    case PostOutcome::Done:
      return false;
    case PostOutcome::LoginRefused:
      // Stays set after the warning, so StopsPosts can hold back the following posts.
      refused_ = true;
      SayRefused(Domain);
      return true;
    case PostOutcome::Failed:
      break;
  }
  AnsiString cause = rtl::FromQString(Browser.FailureCause());
  // The hint needs an answer from the panel: status 500 adds it after "; ", a post without any
  // HTTP status does not.
  if (!AnsweredHint.empty() && Browser.FailedStatus() >= 400) cause += "; " + AnsweredHint;
  vcl::Application->ShowWarning(failed, cause);
  return true;
}

bool TLoginRefusal::StopsPosts(const AnsiString& Domain) {
  // The warning is repeated on each call while the refusal stands, so a stopped step is never
  // silent.
  if (refused_) SayRefused(Domain);
  return refused_;
}

}  // namespace panel
