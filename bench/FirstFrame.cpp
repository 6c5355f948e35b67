// first-frame TIMEOUT_S CMD ARGS...: starts a window program on $DISPLAY and prints
// "MAP_MS FRAME_MS": the time from exec until its first top-level window is mapped, and until
// that window shows a painted pixel. The server must start with a black root (Xvfb -br) and no
// window manager, so an unpainted window reads all black; the program is killed after.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double MillisSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A window counts as painted once a pixel of its middle row differs from the black it shows
// before then. Qt flushes a whole first frame at once, so one row tells; reading only that
// keeps the single-threaded server free for the program being measured.
bool Painted(Display* display, Window window) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable) return false;
  XImage* image = XGetImage(display, window, 0, a.height / 2, a.width, 1, AllPlanes, ZPixmap);
  if (!image) return false;
  bool any = false;
  for (int x = 0; x < a.width && !any; ++x) any = (XGetPixel(image, x, 0) & 0xFFFFFF) != 0;
  XDestroyImage(image);
  return any;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }  // a window may go away while read

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: first-frame TIMEOUT_S CMD ARGS...\n");
    return 2;
  }
  const double timeout_ms = std::atof(argv[1]) * 1e3;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "first-frame: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreErrors);
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const auto start = Clock::now();
  if (posix_spawnp(&pid, argv[2], &files, nullptr, argv + 2, environ)) {
    std::perror("first-frame: spawn");
    return 2;
  }
  std::set<Window> mapped;
  double map_ms = -1, frame_ms = -1;
  while (frame_ms < 0 && MillisSince(start) < timeout_ms) {
    while (XPending(display)) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type == MapNotify && !e.xmap.override_redirect) {
        mapped.insert(e.xmap.window);
        if (map_ms < 0) map_ms = MillisSince(start);
      }
    }
    for (Window w : mapped)
      if (Painted(display, w)) {
        frame_ms = MillisSince(start);
        break;
      }
    if (frame_ms < 0) usleep(200);
  }
  kill(pid, SIGTERM);
  int status;
  waitpid(pid, &status, 0);
  XCloseDisplay(display);
  if (frame_ms < 0) {
    std::fprintf(stderr, "first-frame: no painted window within %s s\n", argv[1]);
    return 1;
  }
  std::printf("%.3f %.3f\n", map_ms, frame_ms);
  return 0;
}
