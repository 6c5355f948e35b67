// The seam between the controls' state and the widgets that show it. The widgets, the boxes,
// the cursor and QApplication live in a shared module that only a run with a display loads
// (gui/); without a display there is no backend and no GUI code. The module may call into
// the program only what gui/module.dynlist names: the program exports nothing else.
#pragma once

#include <memory>

#include "platform/rtl/SysUtils.h"

class QCoreApplication;

namespace vcl {

using rtl::AnsiString;

class TControl;
class TForm;
enum class TBoxKind;
enum class TCursor;
enum TChange : int;

class TGuiBackend {
 public:
  virtual ~TGuiBackend() = default;

  // The application object of a run with a display, on the platform QT_QPA_PLATFORM names;
  // null when that platform cannot start after all, and the run goes on headless.
  virtual std::unique_ptr<QCoreApplication> CreateApplication(int& argc, char** argv) = 0;

  // Makes the control's widget, and its children's; the control keeps it (AttachHandle).
  virtual void CreateHandle(TControl& control) = 0;
  virtual void DestroyHandle(TControl& control) = 0;
  // Shows a change of the control's state.
  virtual void Update(TControl& control, TChange what) = 0;
  // Shows the window and makes it the active one.
  virtual void ShowForm(TForm& form) = 0;

  // A modal box; with a limit above 0 it closes by itself after that many seconds.
  virtual void ShowBox(TBoxKind kind, const AnsiString& title, const AnsiString& text,
                       const AnsiString& cause, int close_after_seconds) = 0;
  virtual void SetCursor(TCursor cursor) = 0;
  // Pixels per design pixel: the display's text size against 96 dpi.
  virtual double DesignScale() = 0;
};

// The backend of this run, or null when the run is headless.
TGuiBackend* Gui();

// The module's one entry point, looked up by name after loading it. `build` names the build
// the module comes from: the classes above cross the seam as they are, so a module of another
// build (another version, or the seam changed) is refused before its backend is asked for.
struct TGuiModuleEntry {
  const char* build;
  TGuiBackend* (*backend)();
};
inline constexpr const char* kGuiModuleEntry = "UpdaterGuiModule";
// This program's build, as a module of the same build names it.
extern const char* const kGuiModuleBuild;

// The GUI module's path beside the program; empty when it is not installed (a server's
// install leaves out the window package).
AnsiString FindGuiModule();
// Loads the GUI module installed beside the program; null (and why, in `error`) when it
// cannot be loaded.
TGuiBackend* LoadGuiModule(AnsiString& error);
// Loads the module at `path`, refusing one of another build.
TGuiBackend* LoadGuiModuleFrom(const AnsiString& path, AnsiString& error);

}  // namespace vcl
