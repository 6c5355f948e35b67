// Asks the system resolver, through the Winsock calls, whether the domain already points at
// the address, so that a run with nothing to do sends nothing.
#include "address/DomainResolution.h"

#include <QCoreApplication>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "browser/Navigation.h"
#include "platform/winsock/Winsock.h"

namespace address {

namespace {

// A lookup on a thread of its own: the resolver blocks for as long as its name servers
// keep it (glibc's defaults: half a minute for three that drop every packet), and the
// window must go on repainting meanwhile.
struct Lookup {
  std::mutex mutex;
  bool done = false;
  // Set by the wait, cleared when it leaves: the lookup's end then wakes the wait's event
  // queue, which exists while the wait does.
  QCoreApplication* waiter = nullptr;
  int code = 0;
  std::vector<unsigned char> address;  // the first address's bytes
};

void Resolve(const std::shared_ptr<Lookup>& lookup, const std::string& host) {
  using namespace winsock;
  HOSTENT* entry = gethostbyname(host.c_str());
  const int code = WSAGetLastError();
  std::lock_guard lock(lookup->mutex);
  lookup->code = code;
  if (code == 0 && entry && entry->h_addr_list && entry->h_addr_list[0]) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(entry->h_addr_list[0]);
    lookup->address.assign(bytes, bytes + entry->h_length);
  }
  lookup->done = true;
  if (lookup->waiter)
    QMetaObject::invokeMethod(
        lookup->waiter, [] {}, Qt::QueuedConnection);
}

// Waits for the lookup as for a page (browser::WaitUntil), woken by the lookup's end. False
// when the limit passed first.
bool WaitFor(const std::shared_ptr<Lookup>& lookup, int seconds) {
  auto finished = [&] {
    std::lock_guard lock(lookup->mutex);
    return lookup->done;
  };
  {
    std::lock_guard lock(lookup->mutex);
    lookup->waiter = QCoreApplication::instance();
  }
  const bool done = browser::WaitUntil(finished, seconds);
  std::lock_guard lock(lookup->mutex);
  lookup->waiter = nullptr;
  return done || lookup->done;
}

}  // namespace

rtl::AnsiString ResolveDomain(const rtl::AnsiString& Domain) {
  using namespace winsock;
  WSADATA data;
  if (WSAStartup(0x0101, &data) != 0) throw rtl::Exception("Winsock is not responding.\"");

  rtl::AnsiString host = Domain;
  if (const std::size_t at = rtl::Pos("//", host)) host.erase(0, at + 1);
  if (const std::size_t at = rtl::Pos("/", host)) host.erase(at - 1);

  auto lookup = std::make_shared<Lookup>();
  // Given up at the limit, the thread ends by itself whenever the resolver lets it.
  std::thread(Resolve, lookup, host).detach();
  rtl::AnsiString error, cause, resolved;
  if (!WaitFor(lookup, browser::PageWaitSeconds)) {
    // What glibc reports for name servers that never answer.
    error = "WinSock Error: " + std::to_string(WSATRY_AGAIN) + ".  Could not continue.";
    cause = "No answer from the name servers within " + std::to_string(browser::PageWaitSeconds) +
            " seconds";
  } else {
    std::lock_guard lock(lookup->mutex);
    if (lookup->code != 0 || lookup->address.empty()) {
      error = "WinSock Error: " + std::to_string(lookup->code) + ".  Could not continue.";
      // Most often a typo in the domain; anything else is the resolver's own trouble.
      cause = lookup->code == WSAHOST_NOT_FOUND
                  ? "The resolver does not know the name " + host + ": check the domain's spelling"
                  : "The resolver could not answer for " + host +
                        ": check the network and its name servers, or try again later";
    } else {
      for (std::size_t i = 0; i < lookup->address.size(); ++i) {
        if (i) resolved += '.';
        resolved += std::to_string(lookup->address[i]);
      }
    }
  }
  WSACleanup();
  if (!error.empty()) throw rtl::Exception(error, cause);
  return resolved;
}

bool DomainResolvesToIP(const rtl::AnsiString& Domain, const rtl::AnsiString& Address,
                        rtl::AnsiString* Resolved) {
  rtl::AnsiString resolved = ResolveDomain(Domain);
  const bool same = Address == resolved;
  if (Resolved) *Resolved = std::move(resolved);
  return same;
}

}  // namespace address
