// The setup commands: the window's own steps, run in its order with no window, reporting
// what they found instead of changing anything.
#include "app/SetupCommands.h"

#include <cstring>
#include <optional>
#include <ostream>

#include "address/DomainResolution.h"
#include "address/ExternalIP.h"
#include "app/RunPolicy.h"
#include "browser/Navigation.h"
#include "browser/WebBrowser.h"
#include "panel/DomainID.h"
#include "panel/Endpoints.h"
#include "panel/LoginCheck.h"
#include "panel/SessionLogin.h"

using rtl::AnsiString;

namespace {

constexpr const char* kDomainIDOption = "--domain-id";
constexpr const char* kCheckOption = "--check";

AnsiString SyntaxError(SetupCommand command) {
  return AnsiString("Syntax Error: BrinkwellDomainUpdater ") +
         (command == SetupCommand::DomainID ? "--domain-id DOMAIN PASSWORD"
                                            : "--check DOMAIN PASSWORD DOMAINID");
}

// The password, taken from the parameters and wiped on every way out.
class Password {
 public:
  explicit Password(vcl::TApplication& app) : text_(app.ParamStr(2)) { app.ForgetParam(2); }
  ~Password() { rtl::WipeString(text_); }
  Password(const Password&) = delete;
  Password& operator=(const Password&) = delete;
  const AnsiString& Text() const { return text_; }

 private:
  AnsiString text_;
};

// The statuses the command met, for its exit status.
app::TRunStatus& Status() {
  static app::TRunStatus status;
  return status;
}

// The run goes on, but its status says that something did not work out, as a failed post in
// an update does.
void Report(const AnsiString& message, const AnsiString& cause = {}) {
  Status().Note(app::ExitPostFailed);
  vcl::Application->ShowWarning(message, cause);
}

// A post's outcome told as the window tells it; false when the panel refused the login, after
// which nothing more is posted.
bool Reported(panel::TLoginRefusal& refusal, panel::PostOutcome outcome, browser::TWebBrowser& web,
              const AnsiString& domain, const AnsiString& failed_message) {
  if (refusal.Report(outcome, failed_message, web, domain)) Status().Note(app::ExitPostFailed);
  return !refusal.Refused();
}

// The window's session, login and domain-ID steps: the ID the account's domain list gives
// the domain, or nothing once the reason has been told.
std::optional<AnsiString> ListedDomainID(browser::TWebBrowser& web, const AnsiString& domain,
                                         const Password& password) {
  const AnsiString sid = panel::GetSessionID(web);
  const panel::PostOutcome login = panel::PostLogin(web, sid, domain, password.Text());
  panel::TLoginRefusal refusal;
  refusal.NoteLogin(login, web);
  if (!Reported(refusal, login, web, domain, "FAILED TO LOGIN")) return std::nullopt;
  const panel::PostOutcome list = panel::RequestDomainList(web, sid);
  // Without the list nothing is known about the ID: the run cannot go on.
  if (list == panel::PostOutcome::Failed)
    throw rtl::Exception(
        "The domain list did not load, so the DOMAINID of " + domain + " is not known",
        rtl::FromQString(web.FailureCause()));
  if (!Reported(refusal, list, web, domain, {})) return std::nullopt;
  AnsiString id = panel::FindDomainID(web, domain);
  if (id.empty()) {
    Report(panel::DomainNotListedMessage(domain));
    return std::nullopt;
  }
  return id;
}

// --domain-id: the ID alone, for a script to take.
AnsiString FindDomainIDCommand(vcl::TApplication& app, browser::TWebBrowser& web) {
  const AnsiString domain = app.ParamStr(1);
  const Password password(app);
  const auto id = ListedDomainID(web, domain, password);
  return id ? *id : AnsiString();
}

// --check: the update's stages in the update's order, less its two posts that change
// something (the selection and the DNS settings), and the resolution check does not end it.
AnsiString CheckCommand(vcl::TApplication& app, browser::TWebBrowser& web) {
  const AnsiString domain = app.ParamStr(1);
  const Password password(app);
  const AnsiString given_id = app.ParamStr(3);

  // As the external-address step and the update read it: the title for the comparison,
  // its four fields, trimmed, for the DNS post.
  const AnsiString external = address::FetchExternalIP(web);
  const auto fields = address::SplitIPAddress(rtl::Trim(external));
  const AnsiString target = fields[0] + "." + fields[1] + "." + fields[2] + "." + fields[3];
  const AnsiString current = address::ResolveDomain(domain);

  const auto id = ListedDomainID(web, domain, password);
  if (!id) return {};
  if (*id != given_id) {
    Report(AnsiString("The ") + panel::ProviderSiteName + " control panel lists " + domain +
           " with the DOMAINID " + *id + ", not " + given_id + ".");
    return {};
  }
  if (current == external)
    return domain + " already points at " + target + ": an update would change nothing";
  return domain + " points at " + current + "; an update would set it to " + target;
}

}  // namespace

SetupCommand SetupCommandOf(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!argv[i] || !*argv[i]) continue;
    if (std::strcmp(argv[i], kDomainIDOption) == 0) return SetupCommand::DomainID;
    if (std::strcmp(argv[i], kCheckOption) == 0) return SetupCommand::Check;
    break;
  }
  return SetupCommand::None;
}

int PasswordPosition(SetupCommand command) { return command == SetupCommand::None ? 2 : 3; }

std::size_t ArgumentCount(SetupCommand command) {
  return command == SetupCommand::DomainID ? 2 : 3;
}

int RunSetupCommand(SetupCommand command, vcl::TApplication& app, std::ostream& out) {
  app.OnError = [](const std::exception&) { Status().Note(app::ExitError); };
  app.InvokeStep([&] {
    if (static_cast<std::size_t>(app.ParamCount()) != ArgumentCount(command)) {
      Status().Note(app::ExitUsage);
      throw rtl::Exception(SyntaxError(command));
    }
    browser::TWebBrowser web;
    const AnsiString found =
        command == SetupCommand::DomainID ? FindDomainIDCommand(app, web) : CheckCommand(app, web);
    if (!found.empty()) out << found << std::endl;
  });
  return Status().Noted();
}
