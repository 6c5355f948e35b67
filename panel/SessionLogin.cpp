// Loads the entry page for a session ID, takes the ID from the first form's action, and posts
// the login.
#include "panel/SessionLogin.h"

#include "browser/Navigation.h"
#include "panel/Endpoints.h"
#include "panel/FormEncoding.h"

namespace panel {

AnsiString ExtractSessionID(const AnsiString& Text, const AnsiString& Cause) {
  static const AnsiString kMarker = "jsessionid=";
  const std::size_t at = rtl::Pos(kMarker, Text);
  if (at == 0)
    throw rtl::Exception(AnsiString("A current session ID could not be retrieved from ") +
                             ProviderSiteName + ".  You probably need an update from " +
                             HomeSiteName + " or you are offline.",
                         Cause);
  return Text.substr(at - 1 + kMarker.size(), 38);
}

AnsiString EntryFormAction(browser::TWebBrowser& Browser) {
  // Whatever page loads, its first form is what counts.
  browser::NavigateAndWait(Browser, EntryURL(), browser::PageWaitSeconds);
  return browser::GetFirstFormAction(Browser);
}

AnsiString GetSessionID(browser::TWebBrowser& Browser) {
  const AnsiString action = EntryFormAction(Browser);
  return ExtractSessionID(action, rtl::FromQString(Browser.FailureCause()));
}

AnsiString LoginBody(const AnsiString& Domain, const AnsiString& Password) {
  const auto E = EncodeFormValue;
  const AnsiString head = "__lf=" + E("HomeFlow") + "&" + "__sendingauthdata=" + E("1") + "&" +
                          "login.SelectContract=" + E("") + "&" + "login.User=" + E(Domain) + "&" +
                          "login.Pass=";
  const AnsiString tail = "&__SBMT:d3e177d0:=" + E("");
  // Put together in one buffer of its final size: a chain of + would leave the encoded
  // password in each temporary it freed.
  AnsiString pass = E(Password);
  AnsiString body;
  body.reserve(head.size() + pass.size() + tail.size());
  body.append(head).append(pass).append(tail);
  rtl::WipeString(pass);
  return body;
}

PostOutcome PostLogin(browser::TWebBrowser& Browser, const AnsiString& SID,
                      const AnsiString& Domain, const AnsiString& Password) {
  AnsiString body = LoginBody(Domain, Password);
  const bool loaded = browser::PostAndWait(Browser, LoginURL(SID), body, browser::PageWaitSeconds);
  rtl::WipeString(body);  // the encoded password: no copy of it outlives the post
  return OutcomeOf(loaded, Browser);
}

}  // namespace panel
