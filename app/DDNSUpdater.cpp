// Program start-up: the application, its title, the main window, the message loop.
#include <iostream>

#include "app/DDNSUpdater_Main.h"

int main(int argc, char** argv) {
  TApplication app;
  app.Initialize(argc, argv);
  // The password must not stay readable in the process list while the run goes on.
  app.WipeParam(2);
  if (app.Headless() && app.ParamCount() == 0) {
    std::cerr << "Error: There is no display. Run as BrinkwellDomainUpdater DOMAIN PASSWORD "
                 "DOMAINID to update without a window."
              << std::endl;
    return ExitUsage;
  }
  app.Title = MainCaption();
  TfrmVelmoraDynDNS form;
  app.CreateForm(&form);
  return app.Run();
}
