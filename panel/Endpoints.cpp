// Builds the control panel's URLs from the one set of endpoints that tests can repoint.
#include "panel/Endpoints.h"

namespace panel {

Endpoints& CurrentEndpoints() {
  static Endpoints endpoints;
  return endpoints;
}

AnsiString EntryURL() { return CurrentEndpoints().ControlPanelBaseURL; }

AnsiString LoginURL(const AnsiString& SID) { return EntryURL() + "/xml/config;jsessionid=" + SID; }

AnsiString DomainOverviewURL(const AnsiString& SID) {
  return EntryURL() + "/xml/config/DomainOverview;jsessionid=" + SID + "?__frame=";
}

AnsiString DnsUpdateURL(const AnsiString& SID) {
  return EntryURL() + "/xml/config/DomainNGDnsUpdate;jsessionid=" + SID + "?__frame=_top";
}

}  // namespace panel
