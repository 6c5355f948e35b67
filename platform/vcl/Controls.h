// Controls that keep their own state and make a Qt widget only once shown on a display.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"

namespace vcl {

using rtl::AnsiString;

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum class TAlign { alNone, alTop, alClient };
enum class TColor { clBtnFace, clWindowText, clInactiveCaption, clWindow };

struct TFont {
  AnsiString Name = "MS Sans Serif";
  int Height = -11;  // negative: character height in pixels at 96 dpi
  TColor Color = TColor::clWindowText;
  bool Bold = false;
};

class TWinControl;

class TControl : public TObject {
 public:
  explicit TControl(const char* name) : Name(name) {}
  ~TControl() override;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  AnsiString Name;
  int Left = 0, Top = 0, Width = 0, Height = 0;  // at 96 dpi, scaled on the widget
  TAlign Align = TAlign::alNone;
  int TabOrder = -1;  // -1: not a tab stop
  bool ParentFont = true;
  TFont Font;

  void SetBounds(int left, int top, int width, int height);
  void SetParent(TWinControl* parent);
  TWinControl* Parent() const { return parent_; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  const TFont& EffectiveFont() const;

  QWidget* Widget() const { return widget_; }
  bool HandleAllocated() const { return !widget_.isNull(); }
  virtual void CreateHandle();
  // Pixel rectangle this control takes on its widget, scaled from the design values.
  virtual void ApplyBounds();

 protected:
  virtual QWidget* CreateWidget(QWidget* parent) = 0;
  virtual void SyncWidget();
  QWidget* ParentWidget() const;

  QPointer<QWidget> widget_;

 private:
  TWinControl* parent_ = nullptr;
  bool enabled_ = true;
};

class TWinControl : public TControl {
 public:
  using TControl::TControl;
  const std::vector<TControl*>& Controls() const { return controls_; }
  void CreateHandle() override;
  // Lays out the aligned children within the client area.
  void Realign();

 private:
  friend class TControl;
  std::vector<TControl*> controls_;
};

class TLabel : public TControl {
 public:
  using TControl::TControl;
  AnsiString Caption;
  bool AutoSize = true;  // grows to fit its caption in the font it gets
  void ApplyBounds() override;

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
};

class TEdit : public TControl {
 public:
  using TControl::TControl;
  const AnsiString& Text() const { return text_; }
  // Fires OnChange only when the text really changes.
  void SetText(const AnsiString& text);
  char PasswordChar = 0;
  TNotifyEvent OnChange;

 protected:
  QWidget* CreateWidget(QWidget* parent) override;

 private:
  AnsiString text_;
};

class TButton : public TControl {
 public:
  using TControl::TControl;
  AnsiString Caption;
  TNotifyEvent OnClick;
  // Runs the click handler as a user's click would, with the button as sender.
  void Click();

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
};

class TMemo : public TControl {
 public:
  using TControl::TControl;
  const AnsiString& Text() const { return text_; }
  void SetText(const AnsiString& text);
  bool VerticalScrollBar = false;

 protected:
  QWidget* CreateWidget(QWidget* parent) override;

 private:
  AnsiString text_;
};

class TCheckBox : public TControl {
 public:
  using TControl::TControl;
  AnsiString Caption;
  bool Checked() const { return checked_; }
  void SetChecked(bool checked);

 protected:
  QWidget* CreateWidget(QWidget* parent) override;

 private:
  bool checked_ = false;
};

class TPanel : public TWinControl {
 public:
  using TWinControl::TWinControl;
  AnsiString Caption;

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
};

class TBevel : public TControl {
 public:
  using TControl::TControl;
  bool Lowered = true;

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
};

class TImage : public TControl {
 public:
  using TControl::TControl;
  QString Picture;  // a Qt resource or file path of the image
  bool Stretch = false;

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
};

// Pixels per design pixel: the display's text size against 96 dpi (1 with no display).
double DesignScale();
// A design length in pixels on this display.
int Scaled(int design);

QString ToQt(const AnsiString& text);
AnsiString FromQt(const QString& text);

}  // namespace vcl
