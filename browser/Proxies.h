// The system's proxy settings, asked once per site and ahead of the request that needs them.
#pragma once

#include <QUrl>

namespace browser {

// Makes every network request of the process take its proxies from the system settings, as
// Qt does by default, but asks the system once a minute per https site (scheme, host and
// port: browsers pass a proxy script no more of an https address) and per other address.
// Idempotent.
void UseSystemProxiesPerSite();

// Starts asking the system for the proxies of `url`'s site on a worker thread, so that the
// request for it, made next, finds the answer ready instead of waiting for it.
void PrefetchProxies(const QUrl& url);

}  // namespace browser
