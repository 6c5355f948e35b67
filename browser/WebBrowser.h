// The embedded browser: navigation, ready state, the loaded document, the view below the panel.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "browser/Dom.h"
#include "platform/variant/Variants.h"
#include "platform/vcl/Controls.h"

namespace browser {

inline constexpr int navNoHistory = 2;
inline constexpr int READYSTATE_UNINITIALIZED = 0;
inline constexpr int READYSTATE_LOADING = 1;
inline constexpr int READYSTATE_COMPLETE = 4;

// Raised on the GUI thread just before every navigation; each argument is a reference
// variant to the value, as the control passes them.
using TBeforeNavigate2Event =
    std::function<void(vcl::TObject* Sender, void* pDisp, const OleVariant& URL,
                       const OleVariant& Flags, const OleVariant& TargetFrameName,
                       const OleVariant& PostData, const OleVariant& Headers, bool& Cancel)>;

class TWebBrowser : public vcl::TControl {
 public:
  explicit TWebBrowser(const char* name = "WebBrowser");
  ~TWebBrowser() override;

  // Starts loading URL: a POST when PostData holds a byte array, a GET otherwise. Headers
  // is text of "Name: value" lines ending in CR LF. Raises an error for a URL it cannot
  // load (not http or https).
  void Navigate(const QString& URL, const OleVariant& Flags = OleVariant::Missing(),
                const OleVariant& TargetFrameName = OleVariant::Missing(),
                const OleVariant& PostData = OleVariant::Missing(),
                const OleVariant& Headers = OleVariant::Missing());

  // 4 once the page and its document are ready; below 4 while loading (the page is parsed
  // off the GUI thread), and for good when the navigation failed (see NavigationFailed).
  int ReadyState() const;
  // The last navigation ended without a page (no answer, TLS refused, status 400 or above,
  // too large, a redirect refused); the document then is an error page, or for a status of
  // 400 or above the server's own page. Not set by a time-out (see NoteTimedOut).
  bool NavigationFailed() const;
  // Why the last navigation has no page, in words for a person (never a secret): the
  // network's or the server's reason, or the time limit a wait gave up at; empty otherwise.
  QString FailureCause() const;
  // The HTTP status, 400 or above, of the server's answer that failed the last navigation;
  // 0 when it failed without one (no answer, a time-out, TLS) or did not fail.
  int FailedStatus() const;
  // Called by a wait that gave up on this navigation after `seconds`: the request is
  // dropped and nothing of it arrives later.
  void NoteTimedOut(int seconds);
  std::shared_ptr<IHTMLDocument2> Document() const;

  TBeforeNavigate2Event OnBeforeNavigate2;

  // Largest page accepted, counted after Qt decompressed it. A control panel's longest page
  // is its domain list, some 200 bytes a domain with the session in every link: 24 MiB
  // still holds 100,000 domains, and a page beyond it is no panel page but a fault or an
  // attack.
  static constexpr qint64 kMaxPageBytes = 24ll << 20;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace browser
