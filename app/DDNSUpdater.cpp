// Program start-up: the password out of reach first, then the application, its title, the
// main window and the message loop.
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "app/DDNSUpdater_Main.h"
#include "panel/Endpoints.h"

namespace {

AnsiString Usage() {
  return AnsiString(
             "Usage: BrinkwellDomainUpdater [DOMAIN PASSWORD DOMAINID]\n"
             "       BrinkwellDomainUpdater --help | --version\n"
             "\n"
             "Points DOMAIN, hosted by ") +
         panel::ProviderSiteName +
         ", at this computer's public IPv4 address.\n"
         "With no arguments it opens its window. With three it updates unattended and exits:\n"
         "  DOMAIN    the domain to update (also the control panel's login name)\n"
         "  PASSWORD  the control panel's password; - reads it from standard input\n"
         "  DOMAINID  the provider's ID of the domain (the window's Login and Get Domain ID\n"
         "            steps show it)\n"
         "Without a display it opens no window and writes its messages to standard error.\n"
         "\n"
         "Exit status:\n"
         "  0  the update was made, or the domain already pointed at the address\n"
         "  1  an error ended the run\n"
         "  2  wrong arguments, or no display and no arguments\n"
         "  3  a control-panel post failed, or the panel refused the login\n";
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
  std::vector<AnsiString> params = TakeCommandLine(argc, argv, 2);

  if (params.size() == 1 && (params[0] == "--help" || params[0] == "--version")) {
    std::cout << (params[0] == "--help"
                      ? Usage()
                      : AnsiString("BrinkwellDomainUpdater " UPDATER_VERSION "\n"));
    Leave(app::ExitOK);
  }
  if (params.size() == 3 && params[1] == "-") params[1] = ReadPassword();

  TApplication app;
  app.SetParams(std::move(params));
  app.SetUnattended(app::IsUnattended(app.ParamCount()));
  app.Initialize(argc, argv);
  if (app.Headless() && app.ParamCount() == 0) {
    std::cerr << "Error: There is no display. Run as BrinkwellDomainUpdater DOMAIN PASSWORD "
                 "DOMAINID to update without a window."
              << std::endl;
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
