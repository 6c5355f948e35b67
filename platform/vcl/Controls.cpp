// Control state, and the Qt widgets made from it when the window is shown.
#include "platform/vcl/Controls.h"

#include <QCheckBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "platform/variant/Variants.h"
#include "platform/vcl/Forms.h"

namespace vcl {

QString ToQt(const AnsiString& text) { return variant::ToQString(text); }
AnsiString FromQt(const QString& text) { return variant::FromQString(text); }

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
}  // namespace

double DesignScale() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app || !app->primaryScreen()) return 1.0;
  return std::max(1.0, app->primaryScreen()->logicalDotsPerInchY() / 96.0);
}

int Scaled(int design) { return static_cast<int>(std::lround(design * DesignScale())); }

namespace {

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

}  // namespace

TControl::~TControl() {
  if (parent_) {
    auto& siblings = parent_->controls_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  delete widget_.data();
}

void TControl::SetBounds(int left, int top, int width, int height) {
  Left = left;
  Top = top;
  Width = width;
  Height = height;
  if (HandleAllocated()) ApplyBounds();
}

void TControl::SetParent(TWinControl* parent) {
  parent_ = parent;
  if (parent) parent->controls_.push_back(this);
}

void TControl::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (widget_) widget_->setEnabled(enabled);
}

const TFont& TControl::EffectiveFont() const {
  return ParentFont && parent_ ? parent_->EffectiveFont() : Font;
}

QWidget* TControl::ParentWidget() const { return parent_ ? parent_->Widget() : nullptr; }

void TControl::CreateHandle() {
  if (widget_) return;
  SubstituteFonts();
  widget_ = CreateWidget(ParentWidget());
  widget_->setObjectName(ToQt(Name));
  SyncWidget();
  ApplyBounds();
  widget_->show();
}

void TControl::SyncWidget() {
  const TFont& f = EffectiveFont();
  QFont font(ToQt(f.Name));
  font.setPixelSize(Scaled(-f.Height));
  font.setBold(f.Bold);
  widget_->setFont(font);
  QPalette pal = widget_->palette();
  pal.setColor(QPalette::WindowText, SystemColor(f.Color, pal));
  pal.setColor(QPalette::Text, SystemColor(f.Color, pal));
  widget_->setPalette(pal);
  widget_->setEnabled(enabled_);
  widget_->setFocusPolicy(TabOrder < 0 ? Qt::NoFocus : widget_->focusPolicy());
}

void TControl::ApplyBounds() {
  if (Align != TAlign::alNone && parent_) {
    parent_->Realign();
    return;
  }
  widget_->setGeometry(Scaled(Left), Scaled(Top), Scaled(Width), Scaled(Height));
}

void TWinControl::CreateHandle() {
  TControl::CreateHandle();
  for (TControl* child : controls_) child->CreateHandle();
  // Tab order follows the layout's numbers, not creation order.
  std::vector<TControl*> stops;
  for (TControl* child : controls_)
    if (child->TabOrder >= 0 && child->Widget()) stops.push_back(child);
  std::sort(stops.begin(), stops.end(),
            [](TControl* a, TControl* b) { return a->TabOrder < b->TabOrder; });
  for (std::size_t i = 1; i < stops.size(); ++i)
    QWidget::setTabOrder(stops[i - 1]->Widget(), stops[i]->Widget());
  Realign();
}

void TWinControl::Realign() {
  if (!widget_) return;
  QRect client = widget_->contentsRect();
  int top = client.top();
  for (TControl* child : controls_) {
    if (!child->Widget()) continue;
    if (child->Align == TAlign::alTop) {
      child->Widget()->setGeometry(client.left(), top, client.width(), Scaled(child->Height));
      top += Scaled(child->Height);
    }
  }
  for (TControl* child : controls_) {
    if (!child->Widget() || child->Align != TAlign::alClient) continue;
    child->Widget()->setGeometry(client.left(), top, client.width(),
                                 std::max(0, client.bottom() + 1 - top));
  }
  for (TControl* child : controls_)
    if (child->Widget() && child->Align == TAlign::alNone) child->ApplyBounds();
}

QWidget* TLabel::CreateWidget(QWidget* parent) {
  auto* w = new QLabel(ToQt(Caption), parent);
  w->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return w;
}

void TEdit::SetText(const AnsiString& text) {
  if (text == text_) return;
  text_ = text;
  if (auto* w = qobject_cast<QLineEdit*>(widget_.data())) w->setText(ToQt(text_));
  if (OnChange) OnChange(this);
}

void TLabel::ApplyBounds() {
  TControl::ApplyBounds();
  if (AutoSize && widget_) {
    const QSize hint = widget_->sizeHint();
    widget_->resize(std::max(widget_->width(), hint.width()),
                    std::max(widget_->height(), hint.height()));
  }
}

QWidget* TEdit::CreateWidget(QWidget* parent) {
  auto* w = new QLineEdit(parent);
  w->setText(ToQt(text_));
  if (PasswordChar) {
    auto* style = new PasswordStyle(QChar(PasswordChar));
    style->setParent(w);
    w->setStyle(style);
    w->setEchoMode(QLineEdit::Password);
  }
  // Typed text only: text set by the program already ran its change event in SetText.
  QObject::connect(w, &QLineEdit::textEdited, w, [this](const QString& typed) {
    text_ = FromQt(typed);
    if (OnChange) Application->Invoke([this] { OnChange(this); });
  });
  return w;
}

void TButton::Click() {
  if (OnClick) OnClick(this);
}

QWidget* TButton::CreateWidget(QWidget* parent) {
  auto* w = new QPushButton(ToQt(Caption), parent);
  w->setAutoDefault(false);
  QObject::connect(w, &QPushButton::clicked, w,
                   [this] { Application->Invoke([this] { Click(); }); });
  return w;
}

void TMemo::SetText(const AnsiString& text) {
  text_ = text;
  if (auto* w = qobject_cast<QPlainTextEdit*>(widget_.data())) {
    QSignalBlocker block(w);
    w->setPlainText(ToQt(text_).replace(QLatin1String("\r\n"), QLatin1String("\n")));
  }
}

QWidget* TMemo::CreateWidget(QWidget* parent) {
  auto* w = new QPlainTextEdit(parent);
  w->setVerticalScrollBarPolicy(VerticalScrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  w->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  w->setPlainText(ToQt(text_).replace(QLatin1String("\r\n"), QLatin1String("\n")));
  QObject::connect(w, &QPlainTextEdit::textChanged, w, [this, w] {
    text_ = FromQt(w->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n")));
  });
  return w;
}

void TCheckBox::SetChecked(bool checked) {
  checked_ = checked;
  if (auto* w = qobject_cast<QCheckBox*>(widget_.data())) w->setChecked(checked);
}

QWidget* TCheckBox::CreateWidget(QWidget* parent) {
  auto* w = new QCheckBox(ToQt(Caption), parent);
  w->setChecked(checked_);
  QObject::connect(w, &QCheckBox::toggled, w, [this](bool on) { checked_ = on; });
  return w;
}

QWidget* TPanel::CreateWidget(QWidget* parent) {
  auto* w = new QFrame(parent);
  w->setFrameStyle(QFrame::Panel | QFrame::Raised);
  w->setLineWidth(1);
  return w;
}

QWidget* TBevel::CreateWidget(QWidget* parent) {
  auto* w = new QFrame(parent);
  w->setFrameStyle(QFrame::HLine | (Lowered ? QFrame::Sunken : QFrame::Raised));
  return w;
}

QWidget* TImage::CreateWidget(QWidget* parent) {
  auto* w = new QLabel(parent);
  w->setPixmap(QPixmap(Picture));
  w->setScaledContents(Stretch);
  return w;
}

}  // namespace vcl
