// The application object: message loop, error display, boxes, cursor and command line.
#include "platform/vcl/Forms.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace vcl {

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {

// The form's top-level widget: relays resizes to the alignment and activations to OnActivate.
class FormWidget : public QWidget {
 public:
  explicit FormWidget(TForm* form) : form_(form) {}

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    form_->Realign();
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::WindowActivate) form_->Activate();
    return QWidget::event(e);
  }

 private:
  TForm* form_;
};

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

int Rank(int status) {
  switch (status) {
    case ExitUsage:
      return 3;
    case ExitError:
      return 2;
    case ExitPostFailed:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

AnsiString ErrorDisplayText(const AnsiString& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

TForm::~TForm() = default;

QWidget* TForm::CreateWidget(QWidget*) {
  auto* w = new FormWidget(this);
  w->setWindowTitle(ToQt(Caption));
  if (!Icon.isEmpty()) w->setWindowIcon(QIcon(Icon));
  w->setAutoFillBackground(true);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  w->setPalette(pal);
  return w;
}

void TForm::ApplyBounds() {
  widget_->move(Scaled(Left), Scaled(Top));
  widget_->resize(Scaled(DesignClientWidth()), Scaled(DesignClientHeight()));
}

void TForm::Show() {
  visible_ = true;
  if (Application->Headless()) return;
  CreateHandle();
  widget_->show();
  // A newly started program's window becomes the active one; without a window manager
  // nothing else would make it so.
  widget_->activateWindow();
}

void TForm::Activate() {
  if (OnActivate) Application->Invoke([this] { OnActivate(this); });
}

void TScreen::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  if (cursor == TCursor::crDefault) {
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  } else if (QGuiApplication::overrideCursor()) {
    QGuiApplication::changeOverrideCursor(Qt::WaitCursor);
  } else {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
}

TApplication::TApplication() : box_stream_(&std::cerr) {
  Application = this;
  Screen = &screen_;
}

TApplication::~TApplication() {
  qt_app_.reset();
  if (Application == this) Application = nullptr;
  if (Screen == &screen_) Screen = nullptr;
}

void TApplication::Initialize(int argc, char** argv, TRunMode mode) {
  params_.clear();
  param_memory_.clear();
  for (int i = 1; i < argc; ++i) {
    if (!argv[i] || !*argv[i]) continue;
    params_.emplace_back(argv[i]);
    param_memory_.emplace_back(argv[i], std::strlen(argv[i]));
  }
  headless_ = mode == TRunMode::Headless || (mode == TRunMode::Auto && !HasDisplay());
  if (QCoreApplication::instance()) return;  // a test made one already
  static char fallback[] = "BrinkwellDomainUpdater";
  qt_argv_[0] = argc > 0 && argv[0] ? argv[0] : fallback;
  if (headless_)
    qt_app_ = std::make_unique<QCoreApplication>(qt_argc_, qt_argv_);
  else
    qt_app_ = std::make_unique<QApplication>(qt_argc_, qt_argv_);
}

int TApplication::Run() {
  if (!main_form_) return exit_status_;
  if (headless_) {
    // No window system to activate the form: it counts as activated once, as the loop starts.
    QTimer::singleShot(0, [this] { main_form_->Activate(); });
  } else {
    main_form_->Show();
  }
  if (!terminated_) QCoreApplication::exec();
  return exit_status_;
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

void TApplication::HandleException(const std::exception& e) {
  NoteExitStatus(ExitError);
  const auto* error = dynamic_cast<const rtl::Exception*>(&e);
  ShowBox(TBoxKind::Error, ErrorDisplayText(e.what()), error ? error->Cause() : AnsiString());
  // Without a display nobody can close the window: an error ends the run.
  if (headless_) Terminate();
}

void TApplication::ShowMessage(const AnsiString& text, const AnsiString& cause) {
  ShowBox(TBoxKind::Message, text, cause);
}

void TApplication::ShowBox(TBoxKind kind, const AnsiString& text, const AnsiString& cause) {
  if (box_hook_) {
    box_hook_(kind, text, cause);
    return;
  }
  if (headless_) {
    *box_stream_ << (kind == TBoxKind::Error ? "Error: " : "") << text << "\n";
    if (!cause.empty()) *box_stream_ << "  cause: " << cause << "\n";
    box_stream_->flush();
    return;
  }
  QString shown = ToQt(text);
  if (!cause.empty()) shown += QStringLiteral("\n\ncause: ") + ToQt(cause);
  QMessageBox box(kind == TBoxKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                  ToQt(Title), shown, QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  if (kind == TBoxKind::Message) {
    box.adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
      box.move(screen->availableGeometry().center() - box.rect().center());
  }
  box.exec();
}

void TApplication::NoteExitStatus(int status) {
  if (Rank(status) > Rank(exit_status_)) exit_status_ = status;
}

AnsiString TApplication::ParamStr(int index) const {
  if (index < 1 || index > ParamCount()) return {};
  return params_[index - 1];
}

void TApplication::SetParams(std::vector<AnsiString> params) {
  params_ = std::move(params);
  param_memory_.assign(params_.size(), {nullptr, 0});
}

void TApplication::WipeParam(int index) {
  if (index < 1 || index > static_cast<int>(param_memory_.size())) return;
  auto [memory, size] = param_memory_[index - 1];
  if (memory) std::memset(memory, 0, size);
}

void ShowMessage(const AnsiString& text, const AnsiString& cause) {
  Application->ShowMessage(text, cause);
}

}  // namespace vcl
