// The domain ID step: the account's domain list, and the ID in the link that names the domain.
#pragma once

#include "browser/WebBrowser.h"
#include "panel/LoginCheck.h"
#include "platform/rtl/SysUtils.h"

namespace panel {

using rtl::AnsiString;

// The fixed request for the domain list, 2,672 bytes, sent as it stands.
const AnsiString& DomainListBody();
// Fields 1 to 50 of the domain-list body, which the selection body starts with too.
const AnsiString& DomainOverviewFields();

bool PostDomainList(browser::TWebBrowser& Browser, const AnsiString& SID);
// The domain-list post, its outcome read as every other post's.
inline PostOutcome RequestDomainList(browser::TWebBrowser& Browser, const AnsiString& SID) {
  return OutcomeOf(PostDomainList(Browser, SID), Browser);
}

// The 9 characters after "DomainIds=" in the first link whose text names Domain as a whole
// host name (ASCII case ignored); empty when no link does.
AnsiString FindDomainID(browser::TWebBrowser& Browser, const AnsiString& Domain);
AnsiString FindDomainID(const std::shared_ptr<browser::IHTMLDocument2>& Document,
                        const AnsiString& Domain);

// What a domain list that does not name the domain tells the user.
AnsiString DomainNotListedMessage(const AnsiString& Domain);

}  // namespace panel
