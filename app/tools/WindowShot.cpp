// Writes a PNG of the main window as it first appears: window-shot FILE.png [WIDTH HEIGHT].
#include <QApplication>
#include <QWidget>
#include <iostream>

#include "app/DDNSUpdater_Main.h"
#include "platform/vcl/widgets/Widgets.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: window-shot FILE.png [HEIGHT]" << std::endl;
    return 2;
  }
  TApplication app;
  char* self[] = {argv[0]};
  app.Initialize(1, self, TRunMode::Gui, vcl::WidgetsBackend());
  app.Title = MainCaption();
  TfrmVelmoraDynDNS form;
  if (argc > 2) form.Height = std::atoi(argv[2]);
  app.CreateForm(&form);
  form.Show();
  app.ProcessMessages();
  const QPixmap shot = form.Widget()->grab();
  if (!shot.save(QString::fromLocal8Bit(argv[1]))) {
    std::cerr << "could not write " << argv[1] << std::endl;
    return 1;
  }
  return 0;
}
