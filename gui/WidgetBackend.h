// The GUI module's backend: Qt widgets for the controls, the boxes and the cursor.
#pragma once

#include "platform/vcl/Controls.h"
#include "platform/vcl/Gui.h"

namespace vcl {

class TWidgetBackend : public TGuiBackend {
 public:
  std::unique_ptr<QCoreApplication> CreateApplication(int& argc, char** argv) override;
  void CreateHandle(TControl& control) override;
  void DestroyHandle(TControl& control) override;
  void Update(TControl& control, int what) override;
  void ShowForm(TForm& form) override;
  void ShowBox(TBoxKind kind, const AnsiString& title, const AnsiString& text,
               const AnsiString& cause, int close_after_seconds) override;
  void SetCursor(TCursor cursor) override;
  double DesignScale() override;

  // Lays out the aligned children within the client area.
  void Realign(TWinControl& parent);
  // A design length in pixels on this display.
  int Scaled(int design);

 private:
  QWidget* MakeWidget(TControl& control, QWidget* parent);
  void Sync(TControl& control);
  void ApplyBounds(TControl& control);
};

// The module's backend; tests that show widgets link the module's code and use it directly.
TGuiBackend* ModuleBackend();

}  // namespace vcl

extern "C" vcl::TGuiBackend* UpdaterGuiBackend();
