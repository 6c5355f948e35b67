// The login check: whether the panel answered a post with its login form, and what the run
// then tells the user.
#pragma once

#include <memory>

#include "browser/WebBrowser.h"
#include "panel/PostOutcome.h"
#include "platform/rtl/SysUtils.h"

namespace panel {

using rtl::AnsiString;

// A page with a password input in a form wants a login, whatever the panel's wording.
bool AsksForLogin(const std::shared_ptr<browser::IHTMLDocument2>& Document);

// The outcome of a post whose wait returned `Loaded`, judged on the browser's page.
PostOutcome OutcomeOf(bool Loaded, browser::TWebBrowser& Browser);

// What a refused login tells the user; never the password.
AnsiString LoginRefusedMessage(const AnsiString& Domain);
// What a login form after a login post that never got the panel's answer tells the user: the
// session is logged out, but nothing says that the password is wrong.
AnsiString LoginIncompleteMessage(const AnsiString& Domain);
// Why the run took it as refused, as the cause line.
AnsiString LoginRefusedCause();

// What the run says about posts that did not load, and the refused login it remembers: once
// the panel refused the login or the session, no post goes out until a new session or login,
// since the panel would refuse that too, and each step says the refusal again instead.
class TLoginRefusal {
 public:
  // A new session or login: the panel may take what follows.
  void Clear() {
    refused_ = false;
    login_incomplete_ = false;
  }
  bool Refused() const { return refused_; }
  // After the login post, before its report: a post that failed without the panel's login
  // form for an answer (a time-out, a reset, a server error) leaves the session logged out
  // for reasons that are not the password's, and a login form later is no refusal.
  void NoteLogin(PostOutcome outcome, browser::TWebBrowser& Browser);
  // Says how a post ended unless its page loaded: `failed` with the browser's cause, or the
  // refusal for `Domain`. True when it said something. `AnsweredHint`, when given, follows
  // the cause of a post the panel answered with an HTTP error, as what to look at.
  bool Report(PostOutcome outcome, const AnsiString& failed, browser::TWebBrowser& Browser,
              const AnsiString& Domain, const AnsiString& AnsweredHint = {});
  // Before a post: true, with the refusal said again, while one stands.
  bool StopsPosts(const AnsiString& Domain);

 private:
  void SayRefused(const AnsiString& Domain) const;
  bool refused_ = false;
  bool login_incomplete_ = false;
};

}  // namespace panel
