// How a control-panel post ended: loaded, not loaded, or answered by the login form again.
#pragma once

namespace panel {

enum class PostOutcome {
  Done,          // the response page loaded
  Failed,        // no page within the limit; the browser knows why (FailureCause)
  LoginRefused,  // the page asks for a login: the panel did not take the login or the session
};

}  // namespace panel
