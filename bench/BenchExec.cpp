// bench-exec [-e FILE] CMD ARGS... [::: CMD ARGS...]...: runs the commands one after another
// and prints "WALL_MS CPU_MS PEAK_KIB STATUS SLEEPS" for all of them together, CPU, peak memory
// and sleeps (voluntary context switches: each time a thread blocked) taken from each child's
// own rusage so the measuring process costs nothing in the figures.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  const char* err_file = "/dev/null";
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "-e") == 0) {
    err_file = argv[2];
    first = 3;
  }
  std::vector<std::vector<char*>> commands(1);
  for (int i = first; i < argc; ++i) {
    if (std::strcmp(argv[i], ":::") == 0) {
      commands.emplace_back();
      continue;
    }
    commands.back().push_back(argv[i]);
  }
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, err_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);

  double cpu_ms = 0;
  long peak_kib = 0;
  long sleeps = 0;
  int status_out = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto& command : commands) {
    if (command.empty()) {
      std::fprintf(stderr, "bench-exec: empty command\n");
      return 2;
    }
    command.push_back(nullptr);
    pid_t pid;
    if (int e = posix_spawnp(&pid, command[0], &files, nullptr, command.data(), environ)) {
      std::fprintf(stderr, "bench-exec: %s: %s\n", command[0], std::strerror(e));
      return 2;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    cpu_ms += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    if (usage.ru_maxrss > peak_kib) peak_kib = usage.ru_maxrss;
    sleeps += usage.ru_nvcsw;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code && !status_out) status_out = code;
  }
  const double wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f %.3f %ld %d %ld\n", wall_ms, cpu_ms, peak_kib, status_out, sleeps);
  return 0;
}
