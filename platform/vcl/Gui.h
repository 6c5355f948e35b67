// The seam between the controls' state and the widgets that show it. The widgets, the boxes,
// the cursor and QApplication live in a shared module that only a run with a display loads
// (libBrinkwellDomainUpdater-gui.so); without a display there is no backend and no GUI code.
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

class TGuiBackend {
 public:
  virtual ~TGuiBackend() = default;

  // The application object of a run with a display, on the platform QT_QPA_PLATFORM names;
  // null when that platform cannot start after all, and the run goes on headless.
  virtual std::unique_ptr<QCoreApplication> CreateApplication(int& argc, char** argv) = 0;

  // Makes the control's widget, and its children's; the control keeps it (AttachHandle).
  virtual void CreateHandle(TControl& control) = 0;
  virtual void DestroyHandle(TControl& control) = 0;
  // Shows a change of the control's state (a TChange).
  virtual void Update(TControl& control, int what) = 0;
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

// The module's one entry point, looked up by name after loading it.
using GuiBackendEntry = TGuiBackend* (*)();
inline constexpr const char* kGuiBackendEntry = "UpdaterGuiBackend";

// Loads the GUI module installed beside the program; null (and why, in `error`) when it
// cannot be loaded.
TGuiBackend* LoadGuiModule(AnsiString& error);
// Waits for what LoadGuiModule started beside the loading; before the first widget is made.
void FinishReadingFontConfig();

}  // namespace vcl
