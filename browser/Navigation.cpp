// The waits ask whether their work is done between passes of message processing; in between
// they sleep on the event queue, so a long wait costs no CPU and the window stays responsive.
#include "browser/Navigation.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/vcl/Forms.h"

namespace browser {

namespace {

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Clock {
  WaitClock now = SteadySeconds;
  bool replaced = false;
};

Clock& TheClock() {
  static Clock clock;
  return clock;
}

// A replaced clock can move with no event to say so (a test's clock runs fast, or jumps on
// each read), so a wait on one reads it again at least this often. The real clock needs no
// such wake-up: a wait on it sleeps until an event or its deadline.
constexpr int kReplacedClockPollMs = 250;

bool WaitForPage(TWebBrowser& browser, int timeout_seconds) {
  const bool ended = WaitUntil(
      [&] { return browser.ReadyState() >= READYSTATE_COMPLETE || browser.NavigationFailed(); },
      timeout_seconds);
  if (!ended) browser.NoteTimedOut(timeout_seconds);
  return browser.ReadyState() >= READYSTATE_COMPLETE;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& Done, int TimeoutSeconds) {
  const Clock& clock = TheClock();
  const double start = clock.now();
  QTimer wake;  // its timeout is the event that ends a sleep with nothing else to wake it
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  for (;;) {
    vcl::Application->ProcessMessages();
    if (Done()) return true;
    const double elapsed = clock.now() - start;
    if (elapsed > TimeoutSeconds) return false;
    if (!wake.isActive()) {
      double sleep_ms = std::ceil((TimeoutSeconds - elapsed) * 1000.0) + 1;
      if (clock.replaced) sleep_ms = std::min(sleep_ms, double(kReplacedClockPollMs));
      wake.start(static_cast<int>(sleep_ms));
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

void SetWaitClock(WaitClock clock) {
  Clock& current = TheClock();
  current.replaced = static_cast<bool>(clock);
  current.now = clock ? std::move(clock) : WaitClock(SteadySeconds);
}

bool NavigateAndWait(TWebBrowser& Browser, const AnsiString& URL, int TimeoutSeconds) {
  Browser.Navigate(rtl::ToQString(URL), OleVariant(navNoHistory));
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
    rtl::WipeBytes(bytes.data(), bytes.size());
    bytes.clear();
  };
  try {
    Browser.Navigate(rtl::ToQString(URL), OleVariant(navNoHistory), OleVariant::Missing(), post,
                     headers);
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
  return rtl::FromQString(form->action());
}

}  // namespace browser
