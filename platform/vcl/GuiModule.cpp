// Finding and loading the GUI module installed beside the program.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <thread>

#include "platform/vcl/Gui.h"

namespace vcl {

const char* const kGuiModuleBuild = UPDATER_GUI_MODULE_BUILD;

namespace {

// Reading the font configuration (dozens of XML files) is the longest single step before the
// window's first frame, and nothing needs it until the first widget measures its text. Qt
// reads it through libfontconfig's one shared configuration, so reading it on another core
// while the module loads and Qt connects to the display takes it off the way to that frame.
std::thread* font_config_reader = nullptr;  // never destroyed: a joinable one would abort

void StartReadingFontConfig() {
  if (font_config_reader) return;
  void* fontconfig = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!fontconfig) return;  // Qt finds its fonts some other way
  auto init = reinterpret_cast<int (*)()>(dlsym(fontconfig, "FcInit"));
  if (init) font_config_reader = new std::thread(init);
}

}  // namespace

void FinishReadingFontConfig() {
  if (font_config_reader && font_config_reader->joinable()) font_config_reader->join();
}

TGuiBackend* LoadGuiModule(AnsiString& error) {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) {
    error = "the program's own path is unknown";
    return nullptr;
  }
  AnsiString dir(exe, static_cast<std::size_t>(n));
  dir.erase(dir.rfind('/') + 1);
  // Beside the program in a build tree, in its own library folder once installed.
  for (const char* sub : {"", UPDATER_GUI_MODULE_INSTALL_DIR "/"}) {
    const AnsiString path = dir + sub + UPDATER_GUI_MODULE_NAME;
    if (access(path.c_str(), R_OK) != 0) continue;
    StartReadingFontConfig();
    return LoadGuiModuleFrom(path, error);
  }
  error = AnsiString(UPDATER_GUI_MODULE_NAME) + " is not installed beside the program";
  return nullptr;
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
    return entry->backend();
  }
  dlclose(module);
  return nullptr;
}

}  // namespace vcl
