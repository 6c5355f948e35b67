// Lines for standard error when it may be the journal's stream: a service's journal tells an
// error from a failed post from chatter only by the priority prefix each line carries.
#pragma once

#include <string>

namespace vcl {

// The priorities of sd-daemon(3) that the program's lines have.
enum class TPriority { Error = 3, Warning = 4, Info = 6 };

// True when standard error is the journal's stream: JOURNAL_STREAM names its device and
// inode (systemd.exec(5)). A variable inherited by a process whose standard error went
// elsewhere (a file, a pipe) names another file, and does not count.
bool StderrIsJournal();

// `lines`, each ending in a newline, as they go to the stream: under the journal each line
// begins with "<N>", N the priority; elsewhere they are left exactly as they are.
std::string StreamLines(TPriority priority, const std::string& lines, bool journal);

}  // namespace vcl
