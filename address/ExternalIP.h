// The address to set: the echo page's title, and its four fields.
#pragma once

#include <array>

#include "browser/WebBrowser.h"
#include "platform/rtl/SysUtils.h"

namespace address {

using rtl::AnsiString;

// Four fields of one to three ASCII digits, each 0 to 255, separated by periods, and nothing
// else; otherwise raises the "Invalid Data" error. Leading zeros remain.
std::array<AnsiString, 4> SplitIPAddress(const AnsiString& Text);

// Loads the echo page and gives its title as it stands (empty with no document); raises
// the "Could not retrieve" error when the page does not load in time.
AnsiString FetchExternalIP(browser::TWebBrowser& Browser);

}  // namespace address
