// Fetches the echo page and takes its title as this machine's public address, and splits an
// address into the four fields the DNS form posts.
#include "address/ExternalIP.h"

#include "browser/Navigation.h"
#include "panel/Endpoints.h"

namespace address {

std::array<AnsiString, 4> SplitIPAddress(const AnsiString& Text) {
  std::array<AnsiString, 4> parts;
  std::size_t field = 0;
  bool ok = true;
  for (char c : Text) {
    if (c == '.') {
      ok = ok && !parts[field].empty() && field < 3;
      if (!ok) break;
      ++field;
    } else if (c >= '0' && c <= '9' && parts[field].size() < 3) {
      parts[field] += c;
    } else {
      ok = false;
      break;
    }
  }
  ok = ok && field == 3 && !parts[3].empty();
  // A field above 255 is no IPv4 address, and the DNS record must not receive one.
  for (const AnsiString& p : parts) ok = ok && !p.empty() && std::stoi(p) <= 255;
  if (!ok)
    throw rtl::Exception(
        "Invalid Data: The IP address must be four number seperated by periods. (eg: 255.1.0.3");
  return parts;
}

AnsiString FetchExternalIP(browser::TWebBrowser& Browser) {
  if (!browser::NavigateAndWait(Browser, panel::CurrentEndpoints().ExternalIPEchoURL,
                                browser::PageWaitSeconds))
    throw rtl::Exception(
        AnsiString("Could not retrieve current External IP address.  Are you online?  Is access "
                   "to ") +
            panel::HomeSiteName + " blocked by content filtering?",
        rtl::FromQString(Browser.FailureCause()));
  auto document = Browser.Document();
  return document ? rtl::FromQString(document->title()) : AnsiString();
}

}  // namespace address
