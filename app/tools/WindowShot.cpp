// Writes a PNG of the main window, drawn offscreen:
//   window-shot FILE.png [HEIGHT [DOMAIN PASSWORD]]
// With a domain and password it first runs the session, login and domain-ID steps, so the
// fields are filled in and the browser area (when HEIGHT shows it) holds the domain list.
#include <QApplication>
#include <QWidget>
#include <iostream>

#include "app/DDNSUpdater_Main.h"
#include "platform/vcl/Gui.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: window-shot FILE.png [HEIGHT [DOMAIN PASSWORD]]" << std::endl;
    return 2;
  }
  AnsiString error;
  TGuiBackend* gui = LoadGuiModule(error);
  if (!gui) {
    std::cerr << "window-shot: " << error << std::endl;
    return 1;
  }
  TApplication app;
  char* self[] = {argv[0]};
  app.Initialize(1, self, TRunMode::Gui, gui);
  app.Title = MainCaption();
  TfrmVelmoraDynDNS form;
  if (argc > 2) form.Height = std::atoi(argv[2]);
  app.CreateForm(&form);
  form.Show();
  if (argc > 4) {
    form.xboxShowNavigationData.SetChecked(true);
    form.editUserName.SetText(argv[3]);
    form.editPassword.SetText(argv[4]);
    for (TButton* step : {&form.btnGetSessionID, &form.btnLogin, &form.btnGetDomainID})
      app.Invoke([step] { step->Click(); });
  }
  app.ProcessMessages();
  const QPixmap shot = form.Widget()->grab();
  if (!shot.save(QString::fromLocal8Bit(argv[1]))) {
    std::cerr << "could not write " << argv[1] << std::endl;
    return 1;
  }
  return 0;
}
