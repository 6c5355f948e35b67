// Every copy the program makes of the login body is wiped before its memory goes back: this
// test binary hands out memory itself and looks into each block the GUI thread frees for the
// form-encoded password. (Qt's own buffers, freed with free() on its threads, are outside
// what the program can wipe; see SECURITY.md.)
#include <gtest/gtest.h>
#include <malloc.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "browser/Navigation.h"
#include "diagnostics/NavigationData.h"
#include "panel/Endpoints.h"
#include "panel/SessionLogin.h"
#include "standins/control-panel/ControlPanelServer.h"
#include "tests/support/TestSupport.h"

namespace {

const char* kPassword = "s3cret &=%~ pass";
const char* kEncoded = "s3cret+%26%3D%25%7E+pass";

std::atomic<bool> g_watching{false};
std::atomic<std::thread::id> g_watched{};
std::atomic<int> g_found{0};

void Look(void* p) {
  if (!p || !g_watching.load(std::memory_order_relaxed) ||
      std::this_thread::get_id() != g_watched.load())
    return;
  const size_t size = malloc_usable_size(p);
  if (memmem(p, size, kEncoded, std::strlen(kEncoded))) ++g_found;
}

// Watches the blocks this thread frees from here to the end of the scope.
struct Watch {
  Watch() {
    g_found = 0;
    g_watched = std::this_thread::get_id();
    g_watching = true;
  }
  ~Watch() { g_watching = false; }
};

void Idle(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
  Look(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }

TEST(PasswordWipe, TheWatchSeesAnUnwipedCopy) {
  Watch watch;
  delete new std::string(std::string("login.Pass=") + kEncoded + "&more");
  EXPECT_GE(g_found, 1);
}

TEST(PasswordWipe, NoCopyOfTheLoginBodyOutlivesTheLogin) {
  testsupport::TrustTestCA();
  standins::PanelAccount account{
      "my-home.example", kPassword, {{"my-home.example", "222222222", "198.51.100.2"}}};
  standins::ControlPanelServer panel(testsupport::Certs().cert, testsupport::Certs().key,
                                     {account});
  panel::CurrentEndpoints().ControlPanelBaseURL =
      "https://127.0.0.1:" + std::to_string(panel.Start("127.0.0.1", 0));
  auto web = std::make_unique<browser::TWebBrowser>();
  // As the window does with its navigation display ticked.
  web->OnBeforeNavigate2 = [](vcl::TObject*, void*, const variant::OleVariant& URL,
                              const variant::OleVariant& Flags, const variant::OleVariant& Frame,
                              const variant::OleVariant& PostData,
                              const variant::OleVariant& Headers, bool& Cancel) {
    diagnostics::NavigationDataText(URL, Flags, Frame, PostData, Headers, Cancel);
  };
  const auto sid = panel::GetSessionID(*web);
  {
    Watch watch;
    EXPECT_EQ(panel::PostLogin(*web, sid, "my-home.example", kPassword), panel::PostOutcome::Done);
    Idle(200);    // whatever Qt hands back after the reply
    web.reset();  // and the browser's own buffer, at the latest
    EXPECT_EQ(g_found, 0) << "blocks freed with the encoded password in them";
  }
  // The body did go out as it should: the watch looked for the right bytes.
  bool posted = false;
  for (const auto& r : panel.Journal()) posted |= r.body.find(kEncoded) != std::string::npos;
  EXPECT_TRUE(posted);
  panel.Stop();
}
