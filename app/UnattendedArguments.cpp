// The checks of an unattended run's PASSWORD and DOMAINID.
#include "app/UnattendedArguments.h"

rtl::AnsiString CheckPassword(const rtl::AnsiString& password, bool from_stdin) {
  if (!password.empty()) return {};
  // An empty argument does not count as one, so only standard input can give this.
  return from_stdin ? "PASSWORD is -, and standard input gave an empty password"
                    : "PASSWORD is empty";
}

rtl::AnsiString CheckDomainId(const rtl::AnsiString& domain_id) {
  if (domain_id.size() == kDomainIdLength) return {};
  // Its length only: arguments given in the wrong order would show the password.
  const std::size_t n = domain_id.size();
  return "DOMAINID has " + std::to_string(n) + (n == 1 ? " character" : " characters") +
         ", the panel's have " + std::to_string(kDomainIdLength) +
         " (BrinkwellDomainUpdater --domain-id DOMAIN PASSWORD prints it, as the window's Get "
         "Session ID, Login, then Get Domain ID steps show it)";
}
