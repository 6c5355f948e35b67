// Controls that keep their own state; the widget of each is made by the GUI module, and only
// once the window is shown on a display, so a run without one loads no GUI library at all.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"

class QWidget;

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

// What changed in a control's state, for the GUI module to show.
enum TChange : int { chBounds = 1, chEnabled, chText, chChecked, chContent };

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

  // A name for screen readers where no label names the control.
  AnsiString AccessibleName;

  // The widget the GUI module made for this control, or none (always none without a display).
  QWidget* Widget() const { return guard_ ? widget_ : nullptr; }
  bool HandleAllocated() const { return !guard_.isNull(); }
  // Asks the GUI module for the widget (and the children's); does nothing without one.
  void CreateHandle();
  // Called by the GUI module with the widget it made; `object` is the same widget as a QObject.
  void AttachHandle(QWidget* widget, QObject* object);

 protected:
  // Tells the GUI module that state it shows has changed.
  void Changed(TChange what) const;

 private:
  TWinControl* parent_ = nullptr;
  bool enabled_ = true;
  QWidget* widget_ = nullptr;
  QPointer<QObject> guard_;
};

class TWinControl : public TControl {
 public:
  using TControl::TControl;
  const std::vector<TControl*>& Controls() const { return controls_; }

 private:
  friend class TControl;
  std::vector<TControl*> controls_;
};

class TLabel : public TControl {
 public:
  using TControl::TControl;
  AnsiString Caption;
  bool AutoSize = true;  // grows to fit its caption in the font it gets
  // The control this label names, for screen readers and for its accelerator.
  TControl* FocusControl = nullptr;
};

class TEdit : public TControl {
 public:
  using TControl::TControl;
  const AnsiString& Text() const { return text_; }
  // Fires OnChange only when the text really changes.
  void SetText(const AnsiString& text);
  char PasswordChar = 0;
  TNotifyEvent OnChange;
  // What the user typed, from the widget: the state follows and the change event runs.
  void TextEdited(const AnsiString& text);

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
};

class TMemo : public TControl {
 public:
  using TControl::TControl;
  const AnsiString& Text() const { return text_; }
  void SetText(const AnsiString& text);
  bool VerticalScrollBar = false;
  // The text as the user edited it, from the widget; raises no change.
  void TextEdited(const AnsiString& text) { text_ = text; }

 private:
  AnsiString text_;
};

class TCheckBox : public TControl {
 public:
  using TControl::TControl;
  AnsiString Caption;
  bool Checked() const { return checked_; }
  void SetChecked(bool checked);
  void Toggled(bool checked) { checked_ = checked; }

 private:
  bool checked_ = false;
};

class TPanel : public TWinControl {
 public:
  using TWinControl::TWinControl;
  AnsiString Caption;
};

class TBevel : public TControl {
 public:
  using TControl::TControl;
  bool Lowered = true;
};

class TImage : public TControl {
 public:
  using TControl::TControl;
  QString Picture;  // a Qt resource or file path of the image
  bool Stretch = false;
};

}  // namespace vcl
