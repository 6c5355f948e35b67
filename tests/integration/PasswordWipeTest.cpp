// Every copy the program makes of the password, typed or form-encoded, is wiped before its
// memory goes back: this test binary hands out memory itself and looks into each block the GUI
// thread frees, and into each it took that is still held once the work is done. (Qt's own
// buffers, freed with free() on its threads, are outside what the program can wipe; see
// SECURITY.md.)
#include <gtest/gtest.h>
#include <malloc.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "app/DDNSUpdater_Main.h"
#include "browser/Navigation.h"
#include "diagnostics/NavigationData.h"
#include "panel/Endpoints.h"
#include "panel/SessionLogin.h"
#include "standins/control-panel/ControlPanelServer.h"
#include "tests/support/TestSupport.h"

namespace {

const char* kPassword = "s3cret &=%~ pass";  // longer than a string holds without the heap
const char* kEncoded = "s3cret+%26%3D%25%7E+pass";

bool HoldsThePassword(const void* p) {
  const size_t size = malloc_usable_size(const_cast<void*>(p));
  for (const char* needle : {kEncoded, kPassword})
    if (memmem(p, size, needle, std::strlen(needle))) return true;
  return false;
}

std::atomic<bool> g_watching{false};
std::atomic<std::thread::id> g_watched{};
std::atomic<int> g_found{0};

// The blocks the watched thread took while watched and has not given back. Their set takes its
// own memory with malloc, so that it does not count itself.
template <class T>
struct MallocAllocator {
  using value_type = T;
  MallocAllocator() = default;
  template <class U>
  MallocAllocator(const MallocAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(std::malloc(n * sizeof(T))); }
  void deallocate(T* p, std::size_t) { std::free(p); }
  bool operator==(const MallocAllocator&) const = default;
};
std::mutex g_live_lock;
std::set<void*, std::less<>, MallocAllocator<void*>> g_live;

bool Watched() {
  return g_watching.load(std::memory_order_relaxed) &&
         std::this_thread::get_id() == g_watched.load();
}

void Took(void* p) {
  if (!p || !Watched()) return;
  std::lock_guard lock(g_live_lock);
  g_live.insert(p);
}

void GivingBack(void* p) {
  if (!p || !g_watching.load(std::memory_order_relaxed)) return;
  if (Watched() && HoldsThePassword(p)) ++g_found;
  // Out of the set before the block goes, so LiveCopies never reads a freed block.
  std::lock_guard lock(g_live_lock);
  g_live.erase(p);
}

// Blocks still held that hold the password, but for `allowed`.
int LiveCopies(const void* allowed = nullptr) {
  std::lock_guard lock(g_live_lock);
  int copies = 0;
  for (void* p : g_live) copies += p != allowed && HoldsThePassword(p);
  return copies;
}

// Watches the blocks this thread takes and frees from here to the end of the scope.
struct Watch {
  Watch() {
    g_found = 0;
    g_watched = std::this_thread::get_id();
    g_watching = true;
  }
  ~Watch() {
    g_watching = false;
    std::lock_guard lock(g_live_lock);
    g_live.clear();
  }
};

void Idle(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The panel, with the test's endpoints pointing at it.
struct Panel {
  explicit Panel(const standins::PanelAccount& account)
      : server(testsupport::Certs().cert, testsupport::Certs().key, {account}) {
    testsupport::TrustTestCA();
    panel::CurrentEndpoints().ControlPanelBaseURL =
        "https://127.0.0.1:" + std::to_string(server.Start("127.0.0.1", 0));
  }
  ~Panel() { server.Stop(); }
  // The login did go out as it should: the watch looked for the right bytes.
  bool LoginPosted() const {
    bool posted = false;
    for (const auto& r : server.Journal()) posted |= r.body.find(kEncoded) != std::string::npos;
    return posted;
  }
  standins::ControlPanelServer server;
};

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = std::malloc(size ? size : 1)) {
    Took(p);
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  void* p = std::malloc(size ? size : 1);
  Took(p);
  return p;
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept {
  GivingBack(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }

TEST(PasswordWipe, TheWatchSeesAnUnwipedCopy) {
  for (const char* password : {kPassword, kEncoded}) {
    SCOPED_TRACE(password);
    Watch watch;
    auto copy = std::make_unique<std::string>(std::string("login.Pass=") + password + "&more");
    EXPECT_EQ(LiveCopies(), 1);
    EXPECT_EQ(LiveCopies(copy->data()), 0);
    copy.reset();
    EXPECT_GE(g_found, 1);
    EXPECT_EQ(LiveCopies(), 0);
  }
}

TEST(PasswordWipe, NoCopyOfTheLoginBodyOutlivesTheLogin) {
  Panel panel({"my-home.example", kPassword, {{"my-home.example", "222222222", "198.51.100.2"}}});
  auto web = std::make_unique<browser::TWebBrowser>();
  // As the window does with its navigation display ticked.
  web->OnBeforeNavigate2 = [](vcl::TObject*, void*, const variant::OleVariant& URL,
                              const variant::OleVariant& Flags, const variant::OleVariant& Frame,
                              const variant::OleVariant& PostData,
                              const variant::OleVariant& Headers, bool& Cancel) {
    diagnostics::NavigationDataText(URL, Flags, Frame, PostData, Headers, Cancel);
  };
  const auto sid = panel::GetSessionID(*web);
  const rtl::AnsiString password = kPassword;  // the field's, which lives on
  {
    Watch watch;
    EXPECT_EQ(panel::PostLogin(*web, sid, "my-home.example", password), panel::PostOutcome::Done);
    Idle(200);  // whatever Qt hands back after the reply
    // The answer is in: no block the login took holds the password any more, the browser's
    // own buffer of the body included.
    EXPECT_EQ(LiveCopies(), 0) << "blocks still held with the password in them";
    web.reset();
    EXPECT_EQ(g_found, 0) << "blocks freed with the password in them";
  }
  EXPECT_TRUE(panel.LoginPosted());
}

// The unattended run: the password comes from the command line at the first activation, and
// the whole update runs from there.
TEST(PasswordWipe, NoCopyOfThePasswordOutlivesTheActivation) {
  Panel panel({"localhost", kPassword, {{"localhost", "333333333", "127.0.0.1"}}});
  TfrmVelmoraDynDNS form;
  form.editIP.SetText("127.0.0.2");  // typed, so no echo page; localhost is elsewhere
  Application->SetParams({"localhost", kPassword, "333333333"});
  {
    Watch watch;
    form.Activate();
    Idle(200);
    EXPECT_EQ(panel.server.AddressOf("localhost"), "127.0.0.2");
    // The password field is the one copy left.
    EXPECT_EQ(form.editPassword.Text(), kPassword);
    EXPECT_EQ(LiveCopies(form.editPassword.Text().data()), 0)
        << "blocks still held with the password in them";
    EXPECT_EQ(g_found, 0) << "blocks freed with the password in them";
  }
  EXPECT_TRUE(panel.LoginPosted());
  testsupport::TakeBoxes();
}
