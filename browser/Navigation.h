// Loading and posting pages in the browser and waiting for them; the first form's action.
#pragma once

#include <functional>
#include <memory>

#include "browser/WebBrowser.h"
#include "platform/rtl/SysUtils.h"

namespace browser {

using rtl::AnsiString;

inline constexpr int PageWaitSeconds = 30;

// True when the page finished loading within the limit. Errors starting the navigation
// reach the caller.
bool NavigateAndWait(TWebBrowser& Browser, const AnsiString& URL, int TimeoutSeconds);
// True when the response page finished loading within the limit; false, too, on any error.
bool PostAndWait(TWebBrowser& Browser, const AnsiString& URL, const AnsiString& Body,
                 int TimeoutSeconds);
std::shared_ptr<IHTMLFormElement> GetDocumentForm(const std::shared_ptr<IHTMLDocument2>& Document,
                                                  int Index);
AnsiString GetFirstFormAction(TWebBrowser& Browser);

// The headers every form post carries.
inline constexpr const char* kFormPostHeaders =
    "Content-Type: application/x-www-form-urlencoded\r\n";

// Processes messages until Done says so or TimeoutSeconds have passed on the wait clock; in
// between it sleeps on the event queue, so what ends the work must post an event there (a
// reply, a timer, a queued call). True when Done said so first. Every wait of the program is
// this one, so the window answers throughout and a long wait costs no CPU.
bool WaitUntil(const std::function<bool()>& Done, int TimeoutSeconds);

// Seconds on a monotonic clock; tests may replace it to run the limit without waiting. A wait
// on the real clock sleeps until an event or its deadline; one on a replaced clock also reads
// it again every quarter of a second, as nothing tells the wait that such a clock has moved.
using WaitClock = std::function<double()>;
void SetWaitClock(WaitClock clock);

}  // namespace browser
