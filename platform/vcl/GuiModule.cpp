// Finding and loading the GUI module installed beside the program.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/vcl/Gui.h"

namespace vcl {

// Finds the GUI module, loads it and hands out its backend. LoadGuiModule passes the path from
// FindGuiModule to LoadGuiModuleFrom, which compares the module's build string with this one
// before it calls the entry. Where a load is refused, the result is null and `error` says why.
const char* const kGuiModuleBuild = UPDATER_GUI_MODULE_BUILD;

AnsiString FindGuiModule() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  // readlink writes no terminating zero, so the string takes its length from n.
  AnsiString dir(exe, static_cast<std::size_t>(n));
  dir.erase(dir.rfind('/') + 1);
  // Beside the program in a build tree, in its own library folder once installed.
  for (const char* sub : {"", UPDATER_GUI_MODULE_INSTALL_DIR "/"}) {
    AnsiString path = dir + sub + UPDATER_GUI_MODULE_NAME;
    if (access(path.c_str(), R_OK) == 0) return path;
  }
  return {};
}

TGuiBackend* LoadGuiModule(AnsiString& error) {
  const AnsiString path = FindGuiModule();
  if (path.empty()) {
    error = AnsiString(UPDATER_GUI_MODULE_NAME) + " is not installed beside the program";
    return nullptr;
  }
  return LoadGuiModuleFrom(path, error);
}

TGuiBackend* LoadGuiModuleFrom(const AnsiString& path, AnsiString& error) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    error = dlerror();
    return nullptr;
  }
  const auto* entry = static_cast<const TGuiModuleEntry*>(dlsym(module, kGuiModuleEntry));
  if (!entry) {
    error = path + " has no " + kGuiModuleEntry;
  } else if (!entry->build || std::strcmp(entry->build, kGuiModuleBuild) != 0) {
    error = path + " is from another build (" + (entry->build ? entry->build : "unnamed") +
            ", this program " + kGuiModuleBuild + ")";
  } else {
    // The module stays loaded from here on, because the backend's code lives in it; only a refused
    // module is closed.
    return entry->backend();
  }
  dlclose(module);
  return nullptr;
}

}  // namespace vcl
