// A GUI module as another build would make it: its entry names a build that is not this
// one, and its backend must never be asked for.
#include <cstdlib>

#include "platform/vcl/Gui.h"

extern "C" __attribute__((visibility("default"))) const vcl::TGuiModuleEntry UpdaterGuiModule = {
    "0.9.0+000000000000", []() -> vcl::TGuiBackend* { std::abort(); }};
