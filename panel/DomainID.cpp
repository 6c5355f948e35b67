// The domain list and the search of its links.
#include "panel/DomainID.h"

#include <array>

#include "browser/Navigation.h"
#include "panel/Endpoints.h"

namespace panel {

namespace {

// Asks the panel for its domain list and digs one domain's ID out of the links on the resulting
// page. The table below is joined once into a shared string that starts both the list request and
// the selection body in DnsAddress.cpp, so a change here alters both. After PostDomainList has
// loaded the page, FindDomainID walks the document's links, lets NamesDomain decide which one is
// meant, and cuts the ID from that link's HTML. Entries are already percent-encoded and are joined
// as they stand; repeated names are kept, in this order.
constexpr std::array<const char*, 50> kOverviewFields = {
    "__lf=MCPrivacyFlow",
    "__sendingdata=1",
    "__currentindex%5BDomainOverview%5D=0",
    "__SYNT%3Ad1e523d0%3AdomainFilter.Set=true",
    "__SYNT%3Ad1e523d0%3AextendedDomainFilter.Set=true",
    "__SYNT%3Ad1e523d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=extendedDomainFilter",
    "__SYNT%3Ad1e523d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=domainFilter",
    "__SYNT%3Ad1e629d0%3AdomainPager.ShowNext=true",
    "__SYNT%3Ad1e629d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=domainPager",
    "__SYNT%3Ad1e635d0%3AdomainPager.ShowLast=true",
    "__SYNT%3Ad1e635d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=domainPager",
    "__SYNT%3Ad1e652d0%3AdomainPager.Interval=5",
    "__SYNT%3Ad1e652d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=domainPager",
    "__SYNT%3Ad1e672d0%3AdomainPager.Interval=20",
    "__SYNT%3Ad1e672d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=domainPager",
    "__SYNT%3Ad1e682d0%3AdomainPager.Interval=50",
    "__SYNT%3Ad1e682d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=domainPager",
    "foo=",
    "__SYNT%3Ad1e1108d0%3A__pageflow=settings_wizard_flow",
    "__SYNT%3Ad1e1117d0%3A__pageflow=MCFlow",
    "__SYNT%3Ad1e1126d0%3A__pageflow=dns_wizard_flow",
    "__SYNT%3Ad1e1136d0%3A__pageflow=subdomain_delete_flow",
    "__SYNT%3Ad1e1154d0%3A__pageflow=settings_info_flow",
    "domainFilter.DomainnameSubstring=",
    "__SYNT%3Ad1e1187d0%3AdomainFilter.Set=true",
    "__SYNT%3Ad1e1187d0%3AextendedDomainFilter.Set=true",
    "__SYNT%3Ad1e1187d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=extendedDomainFilter",
    "__SYNT%3Ad1e1187d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=domainFilter",
    "domainFilter.DomainType=all",
    "extendedDomainFilter.TargetType=all",
    "extendedDomainFilter.FrontpageStatus=all",
    "__SYNT%3Ad1e1295d0%3AdomainFilter.Set=true",
    "__SYNT%3Ad1e1295d0%3AextendedDomainFilter.Set=true",
    "__SYNT%3Ad1e1295d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=extendedDomainFilter",
    "__SYNT%3Ad1e1295d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=domainFilter",
    "__SYNT%3Ad1e1395d0%3AselectDomain.Action=reset",
    "__SYNT%3Ad1e1395d0%3AdomainOrder.OrderBy=domainname",
    "__SYNT%3Ad1e1395d0%3AdomainOrder.OrderAscending=true",
    "__SYNT%3Ad1e1395d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=selectDomain",
    "__SYNT%3Ad1e1395d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=domainOrder",
    "__SYNT%3Ad1e1502d0%3AselectDomain.Action=reset",
    "__SYNT%3Ad1e1502d0%3AdomainOrder.OrderBy=domaintype",
    "__SYNT%3Ad1e1502d0%3AdomainOrder.OrderAscending=false",
    "__SYNT%3Ad1e1502d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=selectDomain",
    "__SYNT%3Ad1e1502d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=domainOrder",
    "__SYNT%3Ad1e1702d0%3AselectDomain.Action=reset",
    "__SYNT%3Ad1e1702d0%3AdomainOrder.OrderBy=state",
    "__SYNT%3Ad1e1702d0%3AdomainOrder.OrderAscending=false",
    "__SYNT%3Ad1e1702d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=selectDomain",
    "__SYNT%3Ad1e1702d0%3A__CMD%5BDomainOverview%5D%3ASELWRP=domainOrder",
};

// Upper-case letters are left out, so both strings must be lower-cased first, as FindDomainID
// does; otherwise a capital would count as the end of a name.
bool IsHostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Needle stands in Text as a name of its own, not as the tail or head of a longer name:
// "example.test" is named by "Example.test (active)" and "example.test." (a trailing dot ends
// a name) but not by "shop.example.test".
bool NamesDomain(const AnsiString& Text, AnsiString Needle) {
  // One trailing dot is dropped, so "example.test." and "example.test" search alike. What is left
  // may be empty, and an empty needle would be found at position 0 of any text, hence the next
  // test.
  if (!Needle.empty() && Needle.back() == '.') Needle.pop_back();
  if (Needle.empty()) return false;
  // A position at or past the end counts as an end, which lets the test of end + 1 below run
  // without a bounds check of its own.
  auto ends = [&](std::size_t i) { return i >= Text.size() || !IsHostNameChar(Text[i]); };
  // A rejected hit does not end the search. In "shop.example.test example.test" the hit at 5 fails
  // because a dot stands before it, and the one at 18 is accepted.
  for (std::size_t at = Text.find(Needle); at != AnsiString::npos; at = Text.find(Needle, at + 1)) {
    const std::size_t end = at + Needle.size();
    const bool clear_before = at == 0 || !IsHostNameChar(Text[at - 1]);
    // A dot after the name is allowed only if no host-name character follows it: "example.test."
    // passes, "example.test.org" does not.
    const bool clear_after = ends(end) || (Text[end] == '.' && ends(end + 1));
    if (clear_before && clear_after) return true;
  }
  return false;
}

}  // namespace

const AnsiString& DomainOverviewFields() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const AnsiString fields = [] {
    AnsiString out;
    for (const char* f : kOverviewFields) {
      if (!out.empty()) out += '&';
      out += f;
    }
    return out;
  }();
  return fields;
}

const AnsiString& DomainListBody() {
  // Field 51 is empty: the request carries "&&" there.
  static const AnsiString body = DomainOverviewFields() +
                                 "&&__SBMT%3Ad1e682d0%3A.x=12&__SBMT%3Ad1e682d0%3A.y=10"
                                 "&__pageflow=dns_flow2";
  return body;
}

// Tells only whether the page loaded; a login form that loads also gives true, which
// RequestDomainList sorts out through OutcomeOf.
bool PostDomainList(browser::TWebBrowser& Browser, const AnsiString& SID) {
  return browser::PostAndWait(Browser, DomainOverviewURL(SID), DomainListBody(),
                              browser::PageWaitSeconds);
}

AnsiString FindDomainID(browser::TWebBrowser& Browser, const AnsiString& Domain) {
  return FindDomainID(Browser.Document(), Domain);
}

AnsiString FindDomainID(const std::shared_ptr<browser::IHTMLDocument2>& document,
                        const AnsiString& Domain) {
  AnsiString result;
  // No document gives the same empty result as a list without the domain, so the caller has to
  // check the post's outcome first to tell them apart.
  if (!document) return result;
  const AnsiString needle = rtl::LowerCase(Domain);
  auto links = document->links();
  for (long i = 0; i < links->length(); ++i) {
    auto link = links->item(browser::OleVariant(static_cast<std::int32_t>(i)),
                            browser::OleVariant(std::u16string()));
    if (!link) continue;
    const AnsiString text = rtl::LowerCase(rtl::FromQString(link->innerText()));
    // The visible text picks the link, while the ID is read from its markup, since the text need
    // not show it.
    if (!NamesDomain(text, needle)) continue;
    const AnsiString html = rtl::FromQString(link->outerHTML());
    static const AnsiString kMarker = "DomainIds=";
    // Pos counts from 1 and gives 0 when the marker is absent, hence the - 1. With the marker at
    // Pos 12, the ID starts at index 12 - 1 + 10 = 21. The marker is matched in its exact case, so
    // html is not lower-cased.
    if (const std::size_t at = rtl::Pos(kMarker, html))
      result = html.substr(at - 1 + kMarker.size(), 9);
    // The first link that names the domain settles the search, even when it holds no marker and
    // the result stays empty.
    break;
  }
  return result;
}

AnsiString DomainNotListedMessage(const AnsiString& Domain) {
  return AnsiString("The domain list of the ") + ProviderSiteName +
         " control panel does not name " + Domain + ": check the domain.";
}

}  // namespace panel
