// deny-write-execute PROGRAM ARGS...: runs PROGRAM with no memory that is both writable and
// executable, as systemd's MemoryDenyWriteExecute= gives it. Exits 77 where the kernel cannot.
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef PR_SET_MDWE
#define PR_SET_MDWE 65
#define PR_MDWE_REFUSE_EXEC_GAIN 1
#endif

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: deny-write-execute PROGRAM ARGS...\n");
    return 2;
  }
  if (prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0L, 0L, 0L) != 0) {
    std::fprintf(stderr, "deny-write-execute: %s\n", std::strerror(errno));
    return 77;
  }
  execvp(argv[1], argv + 1);
  std::fprintf(stderr, "deny-write-execute: %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}
