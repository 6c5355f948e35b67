// The control panel's endpoints and the echo page, from one place that tests can repoint.
#pragma once

#include "panel/BuildConstants.h"
#include "platform/rtl/SysUtils.h"

namespace panel {

using rtl::AnsiString;

inline constexpr const char* ProviderSiteName = build::ProviderSiteName;
inline constexpr const char* HomeSiteName = build::HomeSiteName;

struct Endpoints {
  AnsiString ControlPanelBaseURL = build::ControlPanelBaseURL;  // scheme and host, no slash
  AnsiString ExternalIPEchoURL = build::ExternalIPEchoURL;
};
Endpoints& CurrentEndpoints();

// The URLs of each use; the session ID goes in unchanged.
AnsiString EntryURL();
AnsiString LoginURL(const AnsiString& SID);
AnsiString DomainOverviewURL(const AnsiString& SID);
AnsiString DnsUpdateURL(const AnsiString& SID);

}  // namespace panel
