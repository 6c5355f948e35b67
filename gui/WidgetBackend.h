// The GUI module's backend: Qt widgets for the controls, the boxes and the cursor.
#pragma once

#include "platform/vcl/Controls.h"
#include "platform/vcl/Gui.h"

namespace gui {

class TWidgetBackend : public vcl::TGuiBackend {
 public:
  std::unique_ptr<QCoreApplication> CreateApplication(int& argc, char** argv) override;
  void CreateHandle(vcl::TControl& control) override;
  void DestroyHandle(vcl::TControl& control) override;
  void Update(vcl::TControl& control, vcl::TChange what) override;
  void ShowForm(vcl::TForm& form) override;
  void ShowBox(vcl::TBoxKind kind, const vcl::AnsiString& title, const vcl::AnsiString& text,
               const vcl::AnsiString& cause, int close_after_seconds) override;
  void SetCursor(vcl::TCursor cursor) override;
  double DesignScale() override;

  // Lays out the aligned children within the client area.
  void Realign(vcl::TWinControl& parent);
  // A design length in pixels on this display.
  int Scaled(int design);

 private:
  QWidget* MakeWidget(vcl::TControl& control, QWidget* parent);
  void Sync(vcl::TControl& control);
  void ApplyBounds(vcl::TControl& control);
};

// The module's one backend; tests and tools that show widgets link the module's code and use
// it directly.
vcl::TGuiBackend* Backend();

}  // namespace gui
