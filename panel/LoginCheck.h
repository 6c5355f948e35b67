// How a control-panel post ended: loaded, not loaded, or answered by the login form again.
#pragma once

#include <memory>

#include "browser/WebBrowser.h"
#include "platform/rtl/SysUtils.h"

namespace panel {

using rtl::AnsiString;

enum class PostOutcome {
  Done,          // the response page loaded
  Failed,        // no page within the limit; the browser knows why (FailureCause)
  LoginRefused,  // the page asks for a login: the panel did not take the login or the session
};

// A page with a password input in a form wants a login, whatever the panel's wording.
bool AsksForLogin(const std::shared_ptr<browser::IHTMLDocument2>& Document);

// The outcome of a post whose wait returned `Loaded`, judged on the browser's page.
PostOutcome OutcomeOf(bool Loaded, browser::TWebBrowser& Browser);

// What a refused login tells the user; never the password.
AnsiString LoginRefusedMessage(const AnsiString& Domain);
// Why the run took it as refused, as the cause line.
AnsiString LoginRefusedCause();

}  // namespace panel
