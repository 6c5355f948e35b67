// The waits poll the ready state between passes of message processing; in between they
// sleep on the event queue, so a long wait costs no CPU and the window stays responsive.
#include "browser/Navigation.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "platform/vcl/Forms.h"

namespace browser {

namespace {

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

WaitClock& Clock() {
  static WaitClock clock = SteadySeconds;
  return clock;
}

// The longest sleep between polls; short enough for a replaced clock to be seen soon.
constexpr int kMaxSleepMs = 250;

bool WaitForPage(TWebBrowser& browser, int timeout_seconds) {
  const double start = Clock()();
  QTimer wake;
  wake.setSingleShot(true);
  for (;;) {
    vcl::Application->ProcessMessages();
    if (browser.ReadyState() >= READYSTATE_COMPLETE || browser.NavigationFailed()) break;
    const double elapsed = Clock()() - start;
    if (elapsed > timeout_seconds) {
      browser.NoteTimedOut(timeout_seconds);
      break;
    }
    const double left_ms = (timeout_seconds - elapsed) * 1000.0;
    wake.start(std::clamp(static_cast<int>(left_ms) + 1, 1, kMaxSleepMs));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return browser.ReadyState() >= READYSTATE_COMPLETE;
}

}  // namespace

void SetWaitClock(WaitClock clock) {
  Clock() = clock ? std::move(clock) : WaitClock(SteadySeconds);
}

QString ToWide(const AnsiString& text) { return variant::ToQString(text); }
AnsiString FromWide(const QString& text) { return variant::FromQString(text); }

bool NavigateAndWait(TWebBrowser& Browser, const AnsiString& URL, int TimeoutSeconds) {
  Browser.Navigate(ToWide(URL), OleVariant(navNoHistory));
  return WaitForPage(Browser, TimeoutSeconds);
}

bool PostAndWait(TWebBrowser& Browser, const AnsiString& URL, const AnsiString& Body,
                 int TimeoutSeconds) {
  variant::ByteArray data;
  data.Data.assign(reinterpret_cast<const std::uint8_t*>(Body.data()),
                   reinterpret_cast<const std::uint8_t*>(Body.data()) + Body.size());
  const OleVariant headers(variant::AnsiToWide(kFormPostHeaders));
  OleVariant post(std::move(data));
  // The browser holds a copy of its own from Navigate on; this one goes at once, whichever
  // way Navigate ends. (`post` is this function's own, so its bytes may be written.)
  auto forget = [&post] {
    auto& bytes = const_cast<variant::ByteArray&>(post.As<variant::ByteArray>()).Data;
    volatile std::uint8_t* p = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
    bytes.clear();
  };
  try {
    Browser.Navigate(ToWide(URL), OleVariant(navNoHistory), OleVariant::Missing(), post, headers);
    forget();
    return WaitForPage(Browser, TimeoutSeconds);
  } catch (...) {
    forget();
    return false;
  }
}

std::shared_ptr<IHTMLFormElement> GetDocumentForm(const std::shared_ptr<IHTMLDocument2>& Document,
                                                  int Index) {
  auto forms = Document->forms();
  if (Index >= forms->length()) return nullptr;
  return std::dynamic_pointer_cast<IHTMLFormElement>(
      forms->item(OleVariant(static_cast<std::int32_t>(Index)), OleVariant(std::u16string())));
}

AnsiString GetFirstFormAction(TWebBrowser& Browser) {
  AnsiString result;
  auto document = Browser.Document();
  if (!document) return result;
  auto form = GetDocumentForm(document, 0);
  if (!form) return result;
  return FromWide(form->action());
}

}  // namespace browser
