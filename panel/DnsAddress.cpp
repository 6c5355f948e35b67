// Builds and posts the domain selection and the DNS settings form that sets the address.
#include "panel/DnsAddress.h"

#include "browser/Navigation.h"
#include "panel/DomainID.h"
#include "panel/Endpoints.h"
#include "panel/FormEncoding.h"

namespace panel {

// Request bodies are written here largely in encoded form already, so only varying values and a
// short table of pairs pass through EncodeFormValue. CheckDnsInputs throws on missing input, but
// neither post function calls it, so it has to run before them. The selection post comes first: it
// carries the domain ID, while the settings body has none and depends on the session's selection.
// Both posts wait for the page and let OutcomeOf judge it.
AnsiString SelectionBody(const AnsiString& DomainID) {
  return DomainOverviewFields() + "&domainOverview.DomainIds=" + EncodeFormValue(DomainID) +
         "&__pageflow=dns_flow2";
}

AnsiString DnsBody(const Octets& IP, const AnsiString& Domain) {
  // An array keeps the order and both UseCompanyMx entries, 1 and then 0; a map would drop one of
  // them.
  const std::pair<const char*, AnsiString> pairs[] = {
      {"dnsUpdate.IP0", IP[0]},  {"dnsUpdate.IP1", IP[1]},        {"dnsUpdate.IP2", IP[2]},
      {"dnsUpdate.IP3", IP[3]},  {"dnsUpdate.UseCompanyMx", "1"}, {"dnsUpdate.UseCompanyMx", "0"},
      {"dnsUpdate.Mx0", Domain}, {"dnsUpdate.Mx0Prio", "10"},
  };
  AnsiString body =
      "__lf=dns_flow2&__sendingdata=1&__currentindex%5BDomainNGDnsUpdate%5D=0&dnsUpdate.UseCname=0"
      "&dnsUpdate.Cname=&dnsUpdate.UseCompanyNameserver=1&dnsUpdate.Nameserver0=&dnsUpdate."
      "UseCompanySecondaryNameserver=0&dnsUpdate.Nameserver1=&dnsUpdate.Nameserver2=&dnsUpdate."
      "Nameserver3=&dnsUpdate.SelectIP=2&";
  // Each pair ends in "&", so the literal after the loop starts without one: the domain
  // example.test adds "dnsUpdate.Mx0=example.test&".
  for (const auto& [name, value] : pairs)
    body += EncodeFormValue(name) + "=" + EncodeFormValue(value) + "&";
  body +=
      "dnsUpdate.Mx1=&dnsUpdate.Mx1Prio=&dnsUpdate.UseBackupMx=0&dnsUpdate.Mx2=&dnsUpdate.Mx2Prio="
      "&dnsUpdate.Mx3=&dnsUpdate.Mx3Prio=&__SYNT%3Ad1e1879d0%3AdnsReset.Reset=true&";
  body +=
      "__SYNT%3Ad1e1879d0%3A__CMD%5BDomainNGDnsUpdate%5D%3ASELWRP=dnsReset&__SBMT%3Ad1e1895d0%3A.x="
      "18&__SBMT%3Ad1e1895d0%3A.y=15";
  return body;
}

void CheckDnsInputs(const Octets& IP, const AnsiString& DomainID) {
  for (const AnsiString& octet : IP)
    if (octet.empty())
      throw rtl::Exception(
          "Cannot set the domain's IP address: the address is incomplete. "
          "Use Get External IP first");
  // Trimmed for the test only: an ID of blanks counts as missing, but SelectionBody encodes the ID
  // as given.
  if (rtl::Trim(DomainID).empty())
    throw rtl::Exception(
        "Cannot set the domain's IP address: there is no domain ID. "
        "Use Get Domain ID first");
}

// Starts in lower case because TLoginRefusal::Report appends such a hint to the cause after "; ".
AnsiString WrongDomainIDHint() {
  return "a wrong DOMAINID is a usual reason: BrinkwellDomainUpdater --check DOMAIN PASSWORD "
         "DOMAINID shows the right one";
}

PostOutcome PostSelection(browser::TWebBrowser& Browser, const AnsiString& SID,
                          const AnsiString& DomainID) {
  return OutcomeOf(browser::PostAndWait(Browser, DomainOverviewURL(SID), SelectionBody(DomainID),
                                        browser::PageWaitSeconds),
                   Browser);
}

PostOutcome PostDnsSettings(browser::TWebBrowser& Browser, const AnsiString& SID, const Octets& IP,
                            const AnsiString& Domain) {
  return OutcomeOf(browser::PostAndWait(Browser, DnsUpdateURL(SID), DnsBody(IP, Domain),
                                        browser::PageWaitSeconds),
                   Browser);
}

}  // namespace panel
