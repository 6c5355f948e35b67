// The application object: message loop, error display, boxes, cursor and command line.
#include "platform/vcl/Forms.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/vcl/Display.h"
#include "platform/vcl/Gui.h"
#include "platform/vcl/Journal.h"

namespace vcl {

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

TGuiBackend* Gui() { return Application ? Application->GuiBackend() : nullptr; }

namespace {

// A service's empty environment leaves the C locale, and Qt 6.8 then says on standard error
// that it switched to C.UTF-8: a line in the journal on every run. Where no locale was chosen
// (LC_ALL unset, LC_CTYPE or else LANG unset, C or POSIX), the program chooses C.UTF-8 for
// characters itself; a locale someone chose, Qt adjusts and says so, as it does.
void CharactersInUtf8WhereNoLocaleIsChosen() {
  if (const char* all = std::getenv("LC_ALL"); all && *all) return;
  const char* ctype = std::getenv("LC_CTYPE");
  if (!ctype || !*ctype) ctype = std::getenv("LANG");
  if (ctype && *ctype && std::strcmp(ctype, "C") != 0 && std::strcmp(ctype, "POSIX") != 0) return;
  setenv("LC_CTYPE", "C.UTF-8", 1);
}

// Sets a flag for its lifetime.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

AnsiString ErrorDisplayText(const AnsiString& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

std::vector<AnsiString> TakeCommandLine(int argc, char** argv, int secret) {
  std::vector<AnsiString> params;
  int secret_arg = 0;  // index into argv
  for (int i = 1; i < argc; ++i) {
    if (!argv[i] || !*argv[i]) continue;
    params.emplace_back(argv[i]);
    if (static_cast<int>(params.size()) == secret) secret_arg = i;
  }
  if (secret_arg == 0) return params;
  // The arguments lie one after another in one block; close the gap the secret leaves, so
  // its length does not show either, and clear what is left at the end.
  char* const gap = argv[secret_arg];
  const std::size_t gap_size = std::strlen(gap) + 1;
  char* end = gap + gap_size;
  for (int i = secret_arg + 1; i < argc && argv[i] == end; ++i) end += std::strlen(argv[i]) + 1;
  std::memmove(gap, gap + gap_size, static_cast<std::size_t>(end - gap) - gap_size);
  std::memset(end - gap_size, 0, gap_size);
  for (int i = secret_arg; i + 1 < argc; ++i)
    argv[i] = argv[i + 1] ? argv[i + 1] - gap_size : nullptr;
  argv[argc - 1] = end - gap_size;
  return params;
}

TForm::~TForm() = default;

void TForm::Show() {
  visible_ = true;
  if (TGuiBackend* gui = Gui()) gui->ShowForm(*this);
}

void TForm::Activate() {
  if (!OnActivate || Application->StepRunning()) return;
  Application->InvokeStep([this] { OnActivate(this); });
}

void TScreen::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  if (TGuiBackend* gui = Gui()) gui->SetCursor(cursor);
}

TApplication::TApplication() : box_stream_(&std::cerr), journal_(StderrIsJournal()) {
  Application = this;
  Screen = &screen_;
}

TApplication::~TApplication() {
  qt_app_.reset();
  if (Application == this) Application = nullptr;
  if (Screen == &screen_) Screen = nullptr;
}

void TApplication::Initialize(int argc, char** argv, TRunMode mode, TGuiBackend* gui) {
  if (QCoreApplication::instance()) {  // a test made one already
    gui_ = mode == TRunMode::Gui ? gui : nullptr;
    return;
  }
  CharactersInUtf8WhereNoLocaleIsChosen();
  static char fallback[] = "BrinkwellDomainUpdater";
  qt_argv_[0] = argc > 0 && argv[0] ? argv[0] : fallback;
  if (mode == TRunMode::Auto) {
    if (const TDisplay display = FindDisplay()) {
      // Qt is to start on the display that answered, not on its own default.
      qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(display.platform));
      const AnsiString module = FindGuiModule();
      AnsiString error;
      if (module.empty()) {
        // An install without the window package: a run with arguments is headless as it would
        // be without a display, and one without says which package holds the window.
        no_window_reason_ = "the window is not installed (package " UPDATER_GUI_PACKAGE ")";
      } else if (!(gui = LoadGuiModuleFrom(module, error))) {
        *box_stream_ << StreamLines(
            TPriority::Warning, "The window cannot be shown (" + error + "); running without it.\n",
            journal_);
      }
    }
  }
  if (mode != TRunMode::Headless && gui) {
    qt_app_ = gui->CreateApplication(qt_argc_, qt_argv_);
    if (qt_app_) gui_ = gui;
    // Debian ships Qt's Wayland platform apart from Qt itself.
    const std::string platform = qgetenv("QT_QPA_PLATFORM").toStdString();
    if (!qt_app_ && platform.rfind("wayland", 0) == 0 && !PlatformPluginInstalled(platform))
      no_window_reason_ = "Qt's Wayland platform plugin is not installed (package qt6-wayland)";
  }
  if (!qt_app_) qt_app_ = std::make_unique<QCoreApplication>(qt_argc_, qt_argv_);
}

void TApplication::Run() {
  if (!main_form_) return;
  if (Headless()) {
    // No window system to activate the form: it counts as activated once, as the loop starts.
    QTimer::singleShot(0, [this] { main_form_->Activate(); });
  } else {
    main_form_->Show();
  }
  if (!terminated_) QCoreApplication::exec();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::Terminate() {
  terminated_ = true;
  QCoreApplication::exit(0);
}

void TApplication::Invoke(const std::function<void()>& handler) noexcept {
  try {
    handler();
  } catch (const std::exception& e) {
    HandleException(e);
  } catch (...) {
    HandleException(rtl::Exception("Unknown error"));
  }
}

void TApplication::InvokeStep(const std::function<void()>& handler) noexcept {
  if (step_running_) return;
  FlagScope running(step_running_);
  Invoke(handler);
}

void TApplication::HandleException(const std::exception& e) {
  if (OnError) OnError(e);
  const auto* error = dynamic_cast<const rtl::Exception*>(&e);
  ShowBox(TBoxKind::Error, ErrorDisplayText(e.what()), error ? error->Cause() : AnsiString(),
          false);
  // Without a display nobody can close the window, and an unattended run must end for the
  // next one to start: an error ends the run once its box is gone.
  if (Headless() || Unattended()) Terminate();
}

void TApplication::ShowMessage(const AnsiString& text, const AnsiString& cause) {
  ShowBox(TBoxKind::Message, text, cause, false);
}

void TApplication::ShowWarning(const AnsiString& text, const AnsiString& cause) {
  ShowBox(TBoxKind::Message, text, cause, true);
}

void TApplication::NoteInJournal(const AnsiString& text) {
  if (!journal_ || (!Headless() && !Unattended())) return;
  *box_stream_ << StreamLines(TPriority::Info, text + "\n", true);
  box_stream_->flush();
}

void TApplication::ShowBox(TBoxKind kind, const AnsiString& text, const AnsiString& cause,
                           bool warning) {
  if (box_hook_) {
    box_hook_(kind, text, cause);
    return;
  }
  // Without a display, and in an unattended run where a scheduler reads what was said, the
  // box is one line on the box stream (and a second with the cause).
  if (Headless() || Unattended()) {
    AnsiString lines = (kind == TBoxKind::Error ? "Error: " : "") + text + "\n";
    if (!cause.empty()) lines += "  cause: " + cause + "\n";
    const TPriority priority = kind == TBoxKind::Error ? TPriority::Error
                               : warning               ? TPriority::Warning
                                                       : TPriority::Info;
    *box_stream_ << StreamLines(priority, lines, journal_);
    box_stream_->flush();
  }
  if (TGuiBackend* gui = Gui())
    gui->ShowBox(kind, Title, text, cause, Unattended() ? kUnattendedBoxSeconds : 0);
}

AnsiString TApplication::ParamStr(int index) const {
  if (index < 1 || index > ParamCount()) return {};
  return params_[index - 1];
}

void TApplication::SetParams(std::vector<AnsiString> params) {
  for (AnsiString& p : params_) rtl::WipeString(p);
  params_ = std::move(params);
}

void TApplication::ForgetParam(int index) {
  if (index >= 1 && index <= ParamCount()) rtl::WipeString(params_[index - 1]);
}

void ShowMessage(const AnsiString& text, const AnsiString& cause) {
  Application->ShowMessage(text, cause);
}

}  // namespace vcl
