// Priority prefixes for the journal's stream (sd-daemon(3)).
#include "platform/vcl/Journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vcl {

bool StderrIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (!stream || !*stream) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long device = std::strtoull(stream, &end, 10);
  if (errno || end == stream || *end != ':') return false;
  const char* inode_text = end + 1;
  const unsigned long long inode = std::strtoull(inode_text, &end, 10);
  if (errno || end == inode_text || *end) return false;
  struct stat st {};
  return fstat(STDERR_FILENO, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

std::string StreamLines(TPriority priority, const std::string& lines, bool journal) {
  if (!journal) return lines;
  // Appended rather than "<" + ... + ">": GCC 12 at -O3 takes that for an overlapping copy
  // (-Wrestrict, a false report in its std::string).
  std::string prefix = "<";
  prefix += std::to_string(static_cast<int>(priority));
  prefix += '>';
  std::string out;
  std::size_t start = 0;
  while (start < lines.size()) {
    std::size_t end = lines.find('\n', start);
    end = end == std::string::npos ? lines.size() : end + 1;
    out += prefix;
    out.append(lines, start, end - start);
    start = end;
  }
  return out;
}

}  // namespace vcl
