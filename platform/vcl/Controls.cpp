// Control state; widgets come from the GUI module when a display shows the window.
#include "platform/vcl/Controls.h"

#include <algorithm>

#include "platform/vcl/Forms.h"
#include "platform/vcl/Gui.h"

namespace vcl {

TControl::~TControl() {
  if (parent_) {
    // The parent holds plain pointers, so a destroyed control must leave its list.
    auto& siblings = parent_->controls_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  // guard_ turns null by itself once Qt has deleted the widget, so a widget already gone is not
  // destroyed again.
  if (TGuiBackend* gui = Gui(); gui && guard_) gui->DestroyHandle(*this);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  Left = left;
  Top = top;
  Width = width;
  Height = height;
  Changed(chBounds);
}

void TControl::SetParent(TWinControl* parent) {
  parent_ = parent;
  if (parent) parent->controls_.push_back(this);
}

void TControl::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Changed(chEnabled);
}

const TFont& TControl::EffectiveFont() const {
  // Climbs until a control has ParentFont off or no parent, and takes that control's Font.
  return ParentFont && parent_ ? parent_->EffectiveFont() : Font;
}

void TControl::CreateHandle() {
  if (TGuiBackend* gui = Gui(); gui && !guard_) gui->CreateHandle(*this);
}

void TControl::AttachHandle(QWidget* widget, QObject* object) {
  widget_ = widget;
  guard_ = object;
}

void TControl::Changed(TChange what) const {
  if (!guard_) return;
  if (TGuiBackend* gui = Gui()) gui->Update(const_cast<TControl&>(*this), what);
}

void TEdit::SetText(const AnsiString& text) {
  // This also ends the recursion when an OnChange handler sets the same text again.
  if (text == text_) return;
  text_ = text;
  Changed(chText);
  if (OnChange) OnChange(this);
}

// The widget already shows this text, so no Changed goes back to it. The handler runs through
// Invoke, which shows an error instead of letting it escape into the widget's code; SetText leaves
// errors to its caller.
void TEdit::TextEdited(const AnsiString& text) {
  text_ = text;
  if (OnChange) Application->Invoke([this] { OnChange(this); });
}

void TButton::Click() {
  if (OnClick) OnClick(this);
}

void TMemo::SetText(const AnsiString& text) {
  text_ = text;
  Changed(chText);
}

void TCheckBox::SetChecked(bool checked) {
  checked_ = checked;
  Changed(chChecked);
}

}  // namespace vcl
