// The session step (entry page, session ID) and the login step.
#pragma once

#include "browser/WebBrowser.h"
#include "panel/LoginCheck.h"
#include "platform/rtl/SysUtils.h"

namespace panel {

using rtl::AnsiString;

// The 38 characters after "jsessionid=" (fewer when the text ends sooner); raises the
// session error, with Cause as its cause, when the marker is absent.
AnsiString ExtractSessionID(const AnsiString& Text, const AnsiString& Cause = {});

// Loads the entry page; the first form's action of whatever page the browser then shows, empty
// when it shows none.
AnsiString EntryFormAction(browser::TWebBrowser& Browser);

// Loads the entry page and takes the session ID from its first form's action.
AnsiString GetSessionID(browser::TWebBrowser& Browser);

AnsiString LoginBody(const AnsiString& Domain, const AnsiString& Password);
// Posts the login: Failed when the response did not finish loading in time, LoginRefused
// when it is the login form again.
PostOutcome PostLogin(browser::TWebBrowser& Browser, const AnsiString& SID,
                      const AnsiString& Domain, const AnsiString& Password);

}  // namespace panel
