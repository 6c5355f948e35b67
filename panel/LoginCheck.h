// The login check: whether the panel answered a post with its login form, and what the run
// then tells the user.
#pragma once

#include <memory>

#include "browser/WebBrowser.h"
#include "panel/PostOutcome.h"
#include "platform/rtl/SysUtils.h"

namespace panel {

using rtl::AnsiString;

// A page that holds a password input wants a login, whatever the panel's wording.
bool AsksForLogin(const std::shared_ptr<browser::IHTMLDocument2>& Document);

// The outcome of a post whose wait returned `Loaded`, judged on the browser's page.
PostOutcome OutcomeOf(bool Loaded, browser::TWebBrowser& Browser);

// What a refused login tells the user; never the password.
AnsiString LoginRefusedMessage(const AnsiString& Domain);
// Why the run took it as refused, as the cause line.
AnsiString LoginRefusedCause();

}  // namespace panel
