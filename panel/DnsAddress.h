// The DNS address step: select the domain, then post its DNS settings with the address.
#pragma once

#include <array>

#include "browser/WebBrowser.h"
#include "panel/LoginCheck.h"
#include "platform/rtl/SysUtils.h"

namespace panel {

using rtl::AnsiString;
using Octets = std::array<AnsiString, 4>;

AnsiString SelectionBody(const AnsiString& DomainID);
AnsiString DnsBody(const Octets& IP, const AnsiString& Domain);

// Raises an error naming what is missing when the address or the domain ID is blank:
// posting without them would blank the record or change another domain.
void CheckDnsInputs(const Octets& IP, const AnsiString& DomainID);

// What follows the cause of a selection or DNS post that the panel answered with an error.
AnsiString WrongDomainIDHint();

// Each post's outcome as PostLogin's.
PostOutcome PostSelection(browser::TWebBrowser& Browser, const AnsiString& SID,
                          const AnsiString& DomainID);
PostOutcome PostDnsSettings(browser::TWebBrowser& Browser, const AnsiString& SID, const Octets& IP,
                            const AnsiString& Domain);

}  // namespace panel
