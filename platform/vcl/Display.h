// Whether this run has a display: only a display connection that can really be made counts.
#pragma once

#include <string>
#include <vector>

namespace vcl {

struct TDisplay {
  // The Qt platform to use ("xcb" or "wayland"), or empty when no display answers.
  std::string platform;
  explicit operator bool() const { return !platform.empty(); }
};

// Asks the display servers that DISPLAY and WAYLAND_DISPLAY name, without loading any GUI
// library. QT_QPA_PLATFORM set to offscreen or minimal means no display; set to xcb or
// wayland, only that one is asked.
TDisplay FindDisplay();

// The variables FindDisplay asks, as NAME=value, for those that are set: what a run with no
// display that answers can name.
std::vector<std::string> DisplaysAsked();

// Whether Qt's platform plugin of that name ("xcb", "wayland", "wayland-egl") is installed.
bool PlatformPluginInstalled(const std::string& platform);

}  // namespace vcl
