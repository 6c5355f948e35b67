// Whether the domain already points at the address.
#pragma once

#include "platform/rtl/SysUtils.h"

namespace address {

// The resolver's first IPv4 address for Domain, in dotted decimal. A scheme and a path
// around the host name are dropped; nothing else is trimmed or folded. Raises an error
// when the lookup fails.
rtl::AnsiString ResolveDomain(const rtl::AnsiString& Domain);

// True when ResolveDomain(Domain) is Address byte for byte. `Resolved`, when given, receives
// the address the domain points at.
bool DomainResolvesToIP(const rtl::AnsiString& Domain, const rtl::AnsiString& Address,
                        rtl::AnsiString* Resolved = nullptr);

}  // namespace address
