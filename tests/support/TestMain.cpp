// Test programs run inside the application object, as the program's handlers do. Built with
// TEST_GUI they get a real QApplication on the offscreen platform; without, no widgets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGlobal>
#include <cerrno>

#include "platform/vcl/Forms.h"
#include "tests/support/TestSupport.h"
#ifdef TEST_GUI
#include "gui/WidgetBackend.h"
#endif

namespace testsupport {
void RecordBox(bool error, const std::string& text, const std::string& cause);
}

namespace {

// Every test starts with no boxes and no causes recorded, whatever ran before it, so the
// tests pass in any order.
class FreshBoxes : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    testsupport::TakeBoxes();
    testsupport::TakeCauses();
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
#ifdef TEST_GUI
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt Gui wants a runtime folder of the user's, and says so when there is none (as root).
  if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
    // One folder per user for every test process, not a new one each time.
    const QByteArray runtime = "/tmp/updater-tests-runtime-" + QByteArray::number(getuid());
    if (mkdir(runtime.constData(), 0700) == 0 || errno == EEXIST)
      qputenv("XDG_RUNTIME_DIR", runtime);
  }
  const auto mode = vcl::TRunMode::Gui;
  vcl::TGuiBackend* gui = gui::Backend();
#else
  const auto mode = vcl::TRunMode::Headless;
  vcl::TGuiBackend* gui = nullptr;
#endif
  vcl::TApplication app;
  char* self[] = {argv[0]};
  app.Initialize(1, self, mode, gui);
  app.Title = "Updater tests";
  app.SetBoxHook([](vcl::TBoxKind kind, const std::string& text, const std::string& cause) {
    testsupport::RecordBox(kind == vcl::TBoxKind::Error, text, cause);
  });
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshBoxes);
  return RUN_ALL_TESTS();
}
