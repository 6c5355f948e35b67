// Configuration faults in an unattended run's arguments that the command line's own rules
// let through, found before any request.
#pragma once

#include "platform/rtl/SysUtils.h"

// Length of the panel's domain IDs.
inline constexpr std::size_t kDomainIdLength = 9;

// What is wrong with PASSWORD (as read, also from standard input) and DOMAINID, naming the
// argument and why, without showing either value; empty when nothing is.
rtl::AnsiString CheckPassword(const rtl::AnsiString& password, bool from_stdin);
rtl::AnsiString CheckDomainId(const rtl::AnsiString& domain_id);
