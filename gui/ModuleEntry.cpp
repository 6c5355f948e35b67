// The module's entry: the build it comes from, and its backend.
#include "gui/WidgetBackend.h"

extern "C" __attribute__((visibility("default")))
const vcl::TGuiModuleEntry UpdaterGuiModule = {UPDATER_GUI_MODULE_BUILD, &gui::Backend};
