// Setting up without a window: find the DOMAINID, and check a configuration, from the
// command line.
#pragma once

#include <cstddef>
#include <iosfwd>

#include "platform/vcl/Forms.h"

enum class SetupCommand {
  None,      // no setup option: the window, or the update with three arguments
  DomainID,  // --domain-id DOMAIN PASSWORD
  Check,     // --check DOMAIN PASSWORD DOMAINID
};

// The option the first argument names (empty arguments left out, as TakeCommandLine does).
// Only the first: a domain never begins with "-", so no other command line changes meaning.
SetupCommand SetupCommandOf(int argc, char** argv);

// Where the password stands on the command line, the option counted, for TakeCommandLine.
int PasswordPosition(SetupCommand command);

// How many arguments follow the option (for None: the update's three).
std::size_t ArgumentCount(SetupCommand command);

// Runs the command on the application's parameters (those after the option: DOMAIN,
// PASSWORD and, for --check, DOMAINID), with the window's steps and no window, and gives
// the exit status. What it found goes to `out`; its messages go where the application's
// boxes go. The application must be initialised headless.
int RunSetupCommand(SetupCommand command, vcl::TApplication& app, std::ostream& out);
