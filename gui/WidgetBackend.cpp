// The GUI module: Qt widgets for the controls' state, the boxes, the cursor and QApplication.
// Only a run with a display loads it, so no GUI library is mapped in a headless run.
#include "gui/WidgetBackend.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "browser/WebBrowser.h"
#include "gui/PageView.h"
#include "platform/vcl/Display.h"
#include "platform/vcl/Forms.h"

namespace gui {

using namespace vcl;

namespace {

// Windows' dialog fonts are not on Linux: use the closest metric match there is.
void SubstituteFonts() {
  static const bool done = [] {
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("DejaVu Sans Condensed")});
    QFont::insertSubstitutions(QStringLiteral("Arial"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("DejaVu Sans")});
    return true;
  }();
  (void)done;
}

QColor SystemColor(TColor c, const QPalette& pal) {
  switch (c) {
    case TColor::clBtnFace:
      return pal.color(QPalette::Button);
    case TColor::clWindowText:
      return pal.color(QPalette::WindowText);
    case TColor::clInactiveCaption:
      return QColor(0x80, 0x80, 0x80);  // the classic scheme's inactive-title grey
    case TColor::clWindow:
      return pal.color(QPalette::Base);
  }
  return {};
}

// Shows '*' for each character, as the password field's setting asks.
class PasswordStyle : public QProxyStyle {
 public:
  explicit PasswordStyle(QChar c) : c_(c) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return c_.unicode();
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }

 private:
  QChar c_;
};

// A check box is clicked anywhere in its rectangle, as the layout gives it, not only on its
// box and caption.
class WholeCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// The form's top-level widget: relays resizes to the alignment and activations to OnActivate.
class FormWidget : public QWidget {
 public:
  FormWidget(TForm* form, TWidgetBackend* gui) : form_(form), gui_(gui) {}

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    gui_->Realign(*form_);
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::WindowActivate) form_->Activate();
    return QWidget::event(e);
  }

 private:
  TForm* form_;
  TWidgetBackend* gui_;
};

const TLabel* LabelFor(const TControl& control) {
  const TWinControl* parent = control.Parent();
  if (!parent) return nullptr;
  for (const TControl* c : parent->Controls())
    if (auto* label = dynamic_cast<const TLabel*>(c); label && label->FocusControl == &control)
      return label;
  return nullptr;
}

// Left to guess a file's format, Qt loads every image plugin installed to ask each one, even
// for a PNG it reads itself; the suffix names the one decoder to use. A file whose suffix
// does not name its format is still read by guessing.
QPixmap ReadImage(const QString& path) {
  QImageReader reader(path, QFileInfo(path).suffix().toLatin1());
  reader.setAutoDetectImageFormat(false);
  const QImage image = reader.read();
  return image.isNull() ? QPixmap(path) : QPixmap::fromImage(image);
}

QString ShownText(const AnsiString& text) {
  return rtl::ToQString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

}  // namespace

int TWidgetBackend::Scaled(int design) {
  return static_cast<int>(std::lround(design * DesignScale()));
}

double TWidgetBackend::DesignScale() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app || !app->primaryScreen()) return 1.0;
  return std::max(1.0, app->primaryScreen()->logicalDotsPerInchY() / 96.0);
}

std::unique_ptr<QCoreApplication> TWidgetBackend::CreateApplication(int& argc, char** argv) {
  // The desktop entry's id: the Wayland app id, and WM_CLASS's class (which Qt's X11 platform
  // takes from the application's name), so docks tie the window to its entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral(UPDATER_DESKTOP_ID));
  QCoreApplication::setApplicationName(QStringLiteral(UPDATER_DESKTOP_ID));
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  const bool checked = platform == "xcb" || platform.startsWith("wayland");
  if (checked && !PlatformPluginInstalled(platform.toStdString())) return nullptr;
  // Qt aborts when no platform in its list can start. A display server that answered the
  // display check may still refuse us (another user's X server): then Qt falls back to the
  // minimal platform, which shows nothing, and the run goes on headless instead.
  if (checked) qputenv("QT_QPA_PLATFORM", platform + ";minimal");
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  auto app = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  if (checked) qputenv("QT_QPA_PLATFORM", platform);
  if (checked && QGuiApplication::platformName() == QLatin1String("minimal")) return nullptr;
  return app;
}

QWidget* TWidgetBackend::MakeWidget(TControl& control, QWidget* parent) {
  if (auto* form = dynamic_cast<TForm*>(&control)) {
    auto* w = new FormWidget(form, this);
    w->setWindowTitle(rtl::ToQString(form->Caption));
    if (!form->Icon.isEmpty()) w->setWindowIcon(QIcon(ReadImage(form->Icon)));
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    w->setPalette(pal);
    return w;
  }
  if (auto* label = dynamic_cast<TLabel*>(&control)) {
    auto* w = new QLabel(rtl::ToQString(label->Caption), parent);
    w->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return w;
  }
  if (auto* edit = dynamic_cast<TEdit*>(&control)) {
    auto* w = new QLineEdit(parent);
    if (edit->PasswordChar) {
      auto* style = new PasswordStyle(QChar(edit->PasswordChar));
      style->setParent(w);
      w->setStyle(style);
      w->setEchoMode(QLineEdit::Password);
    }
    w->setText(rtl::ToQString(edit->Text()));
    w->setCursorPosition(0);
    // Typed text only: text set by the program already ran its change event in SetText.
    QObject::connect(w, &QLineEdit::textEdited, w,
                     [edit](const QString& typed) { edit->TextEdited(rtl::FromQString(typed)); });
    return w;
  }
  if (auto* button = dynamic_cast<TButton*>(&control)) {
    auto* w = new QPushButton(rtl::ToQString(button->Caption), parent);
    w->setAutoDefault(false);
    QObject::connect(w, &QPushButton::clicked, w,
                     [button] { Application->InvokeStep([button] { button->Click(); }); });
    return w;
  }
  if (auto* memo = dynamic_cast<TMemo*>(&control)) {
    auto* w = new QPlainTextEdit(parent);
    w->setVerticalScrollBarPolicy(memo->VerticalScrollBar ? Qt::ScrollBarAlwaysOn
                                                          : Qt::ScrollBarAlwaysOff);
    w->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A memo passes Tab on to the next control, as its Windows counterpart does by default.
    w->setTabChangesFocus(true);
    w->setPlainText(ShownText(memo->Text()));
    QObject::connect(w, &QPlainTextEdit::textChanged, w, [memo, w] {
      memo->TextEdited(
          rtl::FromQString(w->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n"))));
    });
    return w;
  }
  if (auto* box = dynamic_cast<TCheckBox*>(&control)) {
    auto* w = new WholeCheckBox(rtl::ToQString(box->Caption), parent);
    w->setChecked(box->Checked());
    QObject::connect(w, &QCheckBox::toggled, w, [box](bool on) { box->Toggled(on); });
    return w;
  }
  if (dynamic_cast<TPanel*>(&control)) {
    auto* w = new QFrame(parent);
    w->setFrameStyle(QFrame::Panel | QFrame::Raised);
    w->setLineWidth(1);
    return w;
  }
  if (auto* bevel = dynamic_cast<TBevel*>(&control)) {
    auto* w = new QFrame(parent);
    w->setFrameStyle(QFrame::HLine | (bevel->Lowered ? QFrame::Sunken : QFrame::Raised));
    return w;
  }
  if (auto* image = dynamic_cast<TImage*>(&control)) {
    auto* w = new QLabel(parent);
    w->setPixmap(ReadImage(image->Picture));
    w->setScaledContents(image->Stretch);
    return w;
  }
  if (auto* web = dynamic_cast<browser::TWebBrowser*>(&control))
    return CreatePageView(*web, parent);
  return new QWidget(parent);
}

void TWidgetBackend::CreateHandle(TControl& control) {
  if (control.HandleAllocated()) return;
  SubstituteFonts();
  QWidget* parent = control.Parent() ? control.Parent()->Widget() : nullptr;
  QWidget* w = MakeWidget(control, parent);
  w->setObjectName(rtl::ToQString(control.Name));
  control.AttachHandle(w, w);
  Sync(control);
  ApplyBounds(control);
  if (auto* win = dynamic_cast<TWinControl*>(&control)) {
    for (TControl* child : win->Controls()) CreateHandle(*child);
    // Tab order follows the layout's numbers, not creation order.
    std::vector<TControl*> stops;
    for (TControl* child : win->Controls())
      if (child->TabOrder >= 0 && child->Widget()) stops.push_back(child);
    std::stable_sort(stops.begin(), stops.end(),
                     [](TControl* a, TControl* b) { return a->TabOrder < b->TabOrder; });
    for (std::size_t i = 1; i < stops.size(); ++i)
      QWidget::setTabOrder(stops[i - 1]->Widget(), stops[i]->Widget());
    // Labels name the controls they stand for, and screen readers read that name.
    for (TControl* child : win->Controls())
      if (auto* label = dynamic_cast<TLabel*>(child); label && label->FocusControl)
        if (auto* shown = qobject_cast<QLabel*>(label->Widget()))
          shown->setBuddy(label->FocusControl->Widget());
    Realign(*win);
  }
  if (!dynamic_cast<TForm*>(&control)) w->show();
}

void TWidgetBackend::DestroyHandle(TControl& control) { delete control.Widget(); }

void TWidgetBackend::Sync(TControl& control) {
  QWidget* w = control.Widget();
  const TFont& f = control.EffectiveFont();
  QFont font(rtl::ToQString(f.Name));
  font.setPixelSize(Scaled(-f.Height));
  font.setBold(f.Bold);
  w->setFont(font);
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, SystemColor(f.Color, pal));
  pal.setColor(QPalette::Text, SystemColor(f.Color, pal));
  w->setPalette(pal);
  w->setEnabled(control.Enabled());
  if (control.TabOrder < 0) w->setFocusPolicy(Qt::NoFocus);
  const TLabel* label = LabelFor(control);
  const AnsiString name = label ? label->Caption : control.AccessibleName;
  if (!name.empty()) w->setAccessibleName(rtl::ToQString(name));
}

void TWidgetBackend::ApplyBounds(TControl& control) {
  QWidget* w = control.Widget();
  if (dynamic_cast<TForm*>(&control)) {
    auto& form = static_cast<TForm&>(control);
    w->move(Scaled(form.Left), Scaled(form.Top));
    w->resize(Scaled(form.DesignClientWidth()), Scaled(form.DesignClientHeight()));
    return;
  }
  if (control.Align != TAlign::alNone && control.Parent()) {
    Realign(*control.Parent());
    return;
  }
  w->setGeometry(Scaled(control.Left), Scaled(control.Top), Scaled(control.Width),
                 Scaled(control.Height));
  if (auto* label = dynamic_cast<TLabel*>(&control); label && label->AutoSize) {
    const QSize hint = w->sizeHint();
    w->resize(std::max(w->width(), hint.width()), std::max(w->height(), hint.height()));
  }
}

void TWidgetBackend::Realign(TWinControl& parent) {
  QWidget* pw = parent.Widget();
  if (!pw) return;
  const QRect client = pw->contentsRect();
  int top = client.top();
  for (TControl* child : parent.Controls()) {
    if (!child->Widget() || child->Align != TAlign::alTop) continue;
    child->Widget()->setGeometry(client.left(), top, client.width(), Scaled(child->Height));
    top += Scaled(child->Height);
  }
  for (TControl* child : parent.Controls()) {
    if (!child->Widget() || child->Align != TAlign::alClient) continue;
    child->Widget()->setGeometry(client.left(), top, client.width(),
                                 std::max(0, client.bottom() + 1 - top));
  }
  for (TControl* child : parent.Controls())
    if (child->Widget() && child->Align == TAlign::alNone) ApplyBounds(*child);
}

void TWidgetBackend::Update(TControl& control, TChange what) {
  QWidget* w = control.Widget();
  if (!w) return;
  switch (what) {
    case chBounds:
      ApplyBounds(control);
      break;
    case chEnabled:
      w->setEnabled(control.Enabled());
      break;
    case chText:
      if (auto* edit = dynamic_cast<TEdit*>(&control)) {
        auto* line = static_cast<QLineEdit*>(w);
        line->setText(rtl::ToQString(edit->Text()));
        // Show where the text starts, as a newly filled field does.
        line->setCursorPosition(0);
      } else if (auto* memo = dynamic_cast<TMemo*>(&control)) {
        auto* text = static_cast<QPlainTextEdit*>(w);
        QSignalBlocker block(text);
        text->setPlainText(ShownText(memo->Text()));
      }
      break;
    case chChecked:
      if (auto* box = dynamic_cast<TCheckBox*>(&control))
        static_cast<QCheckBox*>(w)->setChecked(box->Checked());
      break;
    case chContent:
      if (auto* web = dynamic_cast<browser::TWebBrowser*>(&control)) PageChanged(*web);
      break;
  }
}

void TWidgetBackend::ShowForm(TForm& form) {
  CreateHandle(form);
  form.Widget()->show();
  // A newly started program's window becomes the active one; without a window manager
  // nothing else would make it so.
  form.Widget()->activateWindow();
}

void TWidgetBackend::ShowBox(TBoxKind kind, const AnsiString& title, const AnsiString& text,
                             const AnsiString& cause, int close_after_seconds) {
  QString shown = rtl::ToQString(text);
  if (!cause.empty()) shown += QStringLiteral("\n\ncause: ") + rtl::ToQString(cause);
  QMessageBox box(kind == TBoxKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                  rtl::ToQString(title), shown, QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  if (kind == TBoxKind::Message) {
    // The box takes its final size only as it is shown; centre it then.
    QTimer::singleShot(0, &box, [&box] {
      if (QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen()) {
        QRect frame = box.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        box.move(frame.topLeft());
      }
    });
  }
  QTimer close;
  if (close_after_seconds > 0) {
    close.setSingleShot(true);
    QObject::connect(&close, &QTimer::timeout, &box, [&box] { box.done(QMessageBox::Ok); });
    close.start(close_after_seconds * 1000);
  }
  box.exec();
}

void TWidgetBackend::SetCursor(TCursor cursor) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  if (cursor == TCursor::crDefault) {
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  } else if (QGuiApplication::overrideCursor()) {
    QGuiApplication::changeOverrideCursor(Qt::WaitCursor);
  } else {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
}

TGuiBackend* Backend() {
  static TWidgetBackend backend;
  return &backend;
}

}  // namespace gui
