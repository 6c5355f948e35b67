// The application object, the form, the screen cursor and the two kinds of box.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>

#include "platform/vcl/Controls.h"

class QCoreApplication;

namespace vcl {

class TGuiBackend;

class TForm : public TWinControl {
 public:
  using TWinControl::TWinControl;
  ~TForm() override;
  AnsiString Caption;
  TColor Color = TColor::clBtnFace;
  TNotifyEvent OnActivate;
  QString Icon;  // resource or file path of the window icon

  // Client size for the outer size given: a sizeable frame of 4 and a caption of 30.
  int DesignClientWidth() const { return Width - 8; }
  int DesignClientHeight() const { return Height - 34; }

  void Show();
  bool Visible() const { return visible_; }
  // What the window system's activation does: runs OnActivate, unless a step is running
  // (an activation after a box closes must not start anything inside the waiting step).
  void Activate();

 private:
  bool visible_ = false;
};

enum class TCursor { crDefault = 0, crHourGlass = -11 };

class TScreen {
 public:
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);

 private:
  TCursor cursor_ = TCursor::crDefault;
};
extern TScreen* Screen;

// Shows the hourglass for its lifetime and then puts back the cursor it found.
class TBusyCursor {
 public:
  TBusyCursor() : saved_(Screen->Cursor()) { Screen->SetCursor(TCursor::crHourGlass); }
  ~TBusyCursor() { Screen->SetCursor(saved_); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;

 private:
  TCursor saved_;
};

enum class TBoxKind { Message, Error };

enum class TRunMode {
  Auto,      // a window when a display connection can be made, headless otherwise
  Headless,  // no widgets; boxes go to the box stream and do not wait
  Gui,       // widgets from the backend given to Initialize
};

// How long a box of an unattended run waits for someone to close it.
inline constexpr int kUnattendedBoxSeconds = 30;

// The text of an error as the error box shows it: a period follows any last byte above '.'.
AnsiString ErrorDisplayText(const AnsiString& message);

class TApplication {
 public:
  TApplication();
  ~TApplication();

  // Makes the application object. Qt sees only the program's name, so no argument can be
  // taken for one of Qt's own options; the arguments come from SetParams. In Auto mode the
  // GUI module is loaded only when a display connection can be made.
  void Initialize(int argc, char** argv, TRunMode mode = TRunMode::Auto,
                  TGuiBackend* gui = nullptr);
  bool Headless() const { return gui_ == nullptr; }
  // Why a display answered and still no window can open, when Initialize knows: empty
  // otherwise.
  const AnsiString& NoWindowReason() const { return no_window_reason_; }
  TGuiBackend* GuiBackend() const { return gui_; }
  // A run nobody watches for sure (the program says which): its boxes also go to the box
  // stream and close by themselves after kUnattendedBoxSeconds, and an error ends it.
  bool Unattended() const { return unattended_; }
  void SetUnattended(bool unattended) { unattended_ = unattended; }

  AnsiString Title;
  void CreateForm(TForm* form) { main_form_ = form; }
  TForm* MainForm() const { return main_form_; }

  // Shows the main form and runs the message loop.
  void Run();
  void ProcessMessages();
  void Terminate();
  bool Terminated() const { return terminated_; }

  // Runs an event handler; an error leaving it goes to OnError and is shown in the error box.
  void Invoke(const std::function<void()>& handler) noexcept;
  // Runs a step a user started (a click on a step button or a link): ignored while another
  // step runs, since its navigation would take over the page the running step waits for.
  void InvokeStep(const std::function<void()>& handler) noexcept;
  bool StepRunning() const { return step_running_; }
  void HandleException(const std::exception& e);
  std::function<void(const std::exception&)> OnError;
  // A cause, when given, is shown as a second line ("  cause: ...").
  void ShowMessage(const AnsiString& text, const AnsiString& cause = {});
  // A message box about something that went wrong without ending the run (a failed post):
  // the same box, marked as a warning in the journal.
  void ShowWarning(const AnsiString& text, const AnsiString& cause = {});
  // A line for the journal alone, when standard error is its stream (see StderrIsJournal):
  // a terminal or cron mail sees the output as it was.
  void NoteInJournal(const AnsiString& text);

  // Replaces the modal boxes with a call, so that window tests can click through them.
  using BoxHook = std::function<void(TBoxKind, const AnsiString& text, const AnsiString& cause)>;
  void SetBoxHook(BoxHook hook) { box_hook_ = std::move(hook); }

  // Arguments after the program's name (see TakeCommandLine).
  int ParamCount() const { return static_cast<int>(params_.size()); }
  AnsiString ParamStr(int index) const;
  void SetParams(std::vector<AnsiString> params);
  // Overwrites the program's copy of argument `index` once it is no longer needed.
  void ForgetParam(int index);

 private:
  void ShowBox(TBoxKind kind, const AnsiString& text, const AnsiString& cause, bool warning);

  std::unique_ptr<QCoreApplication> qt_app_;
  int qt_argc_ = 1;
  char* qt_argv_[2] = {nullptr, nullptr};
  TGuiBackend* gui_ = nullptr;
  bool terminated_ = false;
  bool step_running_ = false;
  bool unattended_ = false;
  TForm* main_form_ = nullptr;
  std::ostream* box_stream_;
  bool journal_ = false;  // the box stream is the journal's
  AnsiString no_window_reason_;
  BoxHook box_hook_;
  std::vector<AnsiString> params_;
  TScreen screen_;
};
extern TApplication* Application;

// The arguments after the program's name, empty ones left out. Argument `secret` (1-based)
// is copied and then removed from the process's argument memory, the later ones moving up,
// so the process list shows neither the secret nor where it stood.
std::vector<AnsiString> TakeCommandLine(int argc, char** argv, int secret);

// A non-fatal problem: a box with the text and one OK button; the handler then goes on.
void ShowMessage(const AnsiString& text, const AnsiString& cause = {});

}  // namespace vcl
