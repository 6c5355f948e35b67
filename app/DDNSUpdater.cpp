// Program start-up: the password out of reach first, then the application, its title, the
// main window and the message loop.
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "app/DDNSUpdater_Main.h"
#include "app/SetupCommands.h"
#include "app/UnattendedArguments.h"
#include "panel/Endpoints.h"
#include "platform/vcl/Display.h"
#include "platform/vcl/Journal.h"

namespace {

AnsiString Usage() {
  return AnsiString(
             "Usage: BrinkwellDomainUpdater [DOMAIN PASSWORD DOMAINID]\n"
             "       BrinkwellDomainUpdater --domain-id DOMAIN PASSWORD\n"
             "       BrinkwellDomainUpdater --check DOMAIN PASSWORD DOMAINID\n"
             "       BrinkwellDomainUpdater -h | --help | --version\n"
             "\n"
             "Points DOMAIN, hosted by ") +
         panel::ProviderSiteName +
         ", at this computer's public IPv4 address.\n"
         "With no arguments it opens its window. With three it updates unattended and exits:\n"
         "  DOMAIN    the domain to update (also the control panel's login name)\n"
         "  PASSWORD  the control panel's password; - reads it from standard input\n"
         "  DOMAINID  the provider's 9-character ID of the domain (--domain-id prints it; the\n"
         "            window's Get Session ID, Login, then Get Domain ID steps show it)\n"
         "Without a display it opens no window and writes its messages to standard error.\n"
         "--version also names the control panel and the echo page this build reaches.\n"
         "\n"
         "To set it up, with or without a display (neither opens the window):\n"
         "  --domain-id  logs in and prints the DOMAINID of DOMAIN from the account's domain\n"
         "               list, as the window's Get Domain ID step finds it\n"
         "  --check      does everything an update does but change the DNS record, checks\n"
         "               DOMAINID against the domain list, and prints what an update would do\n"
         "\n"
         "Exit status:\n"
         "  0  the update was made, or the domain already pointed at the address; the\n"
         "     DOMAINID was found; the check found nothing wrong\n"
         "  1  an error ended the run\n"
         "  2  wrong arguments, or no display and no arguments\n"
         "  3  a control-panel post failed, or the panel refused the login; the domain is\n"
         "     not in the account's domain list, or DOMAINID is not its ID\n";
}

// The password given as "-": one line of standard input, without echo on a terminal.
AnsiString ReadPassword() {
  const bool terminal = isatty(STDIN_FILENO);
  termios saved{};
  if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::cerr << "Password: " << std::flush;
  }
  AnsiString password;
  for (int c; (c = std::getchar()) != EOF && c != '\n';) password += static_cast<char>(c);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << std::endl;
  }
  return password;
}

AnsiString Version() {
  return AnsiString("BrinkwellDomainUpdater " UPDATER_VERSION "\n") +
         "Control panel: " + panel::build::ControlPanelBaseURL + "\n" +
         "Echo page:     " + panel::build::ExternalIPEchoURL + "\n";
}

// An error line for standard error, with the journal's priority when it is the journal, and
// the cause line after it when there is one.
void SayError(const AnsiString& message, const AnsiString& cause = {}) {
  std::cerr << vcl::StreamLines(
      vcl::TPriority::Error,
      "Error: " + message + "\n" + (cause.empty() ? AnsiString() : "  cause: " + cause + "\n"),
      vcl::StderrIsJournal());
}

// Why a display named in the environment gave no window, and what to do; empty when none is
// named.
AnsiString NoDisplayCause() {
  const std::vector<std::string> asked = vcl::DisplaysAsked();
  if (asked.empty()) return {};
  if (asked.size() == 1) {
    const AnsiString name = asked[0].substr(0, asked[0].find('='));
    return asked[0] + " names a display that does not answer: set " + name +
           " to one that does to open the window, or unset it for a headless run and give "
           "DOMAIN PASSWORD DOMAINID";
  }
  return asked[0] + " and " + asked[1] +
         " name displays that do not answer: set one to a display that does to open the "
         "window, or unset both for a headless run and give DOMAIN PASSWORD DOMAINID";
}

// A headless run has nothing left to tear down that anyone would see: write out what was
// said and leave at once.
[[noreturn]] void Leave(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything that can fail: no core file may hold the password, and the process list
  // must not show it. (LeakSanitizer needs to trace the process, so its builds keep it.)
#ifndef __SANITIZE_ADDRESS__
  prctl(PR_SET_DUMPABLE, 0);
#endif
  const SetupCommand command = SetupCommandOf(argc, argv);
  std::vector<AnsiString> params = TakeCommandLine(argc, argv, PasswordPosition(command));

  if (params.size() == 1 &&
      (params[0] == "-h" || params[0] == "--help" || params[0] == "--version")) {
    std::cout << (params[0] == "--version" ? Version() : Usage());
    Leave(app::ExitOK);
  }
  // A setup command's own arguments take the update's path: DOMAIN PASSWORD [DOMAINID].
  if (command != SetupCommand::None) params.erase(params.begin());
  const bool complete = params.size() == ArgumentCount(command);
  const bool password_from_stdin = complete && params[1] == "-";
  if (password_from_stdin) params[1] = ReadPassword();
  if (complete) {
    AnsiString fault = CheckPassword(params[1], password_from_stdin);
    if (fault.empty() && params.size() == 3) fault = CheckDomainId(params[2]);
    if (!fault.empty()) {
      SayError(fault + ".");
      Leave(app::ExitUsage);
    }
  }

  TApplication app;
  app.SetParams(std::move(params));
  app.SetUnattended(app::IsUnattended(app.ParamCount()));
  // A setup command never opens the window, display or not.
  app.Initialize(argc, argv, command == SetupCommand::None ? TRunMode::Auto : TRunMode::Headless);
  if (command != SetupCommand::None) Leave(RunSetupCommand(command, app, std::cout));
  if (app.Headless() && app.ParamCount() == 0) {
    const AnsiString& reason = app.NoWindowReason();
    SayError((reason.empty() ? AnsiString("There is no display")
                             : "The window cannot open on this display: " + reason) +
                 ". Run as BrinkwellDomainUpdater DOMAIN PASSWORD DOMAINID to update without a "
                 "window.",
             reason.empty() ? NoDisplayCause() : AnsiString());
    Leave(app::ExitUsage);
  }
  app.Title = MainCaption();
  TfrmVelmoraDynDNS form;
  app.CreateForm(&form);
  app.OnError = [&form](const std::exception&) { form.RunStatus.Note(app::ExitError); };
  app.Run();
  const int status = form.RunStatus.Final(app.Headless(), app.Unattended());
  if (app.Headless()) Leave(status);
  return status;
}
