// How a run ends for whoever started it: its exit statuses, which one wins when several
// apply, and when nobody is watching the run.
#pragma once

namespace app {

// 0 the update was made or nothing was to do, 1 an error ended the run, 2 a wrong command
// line, 3 a control-panel post failed or the panel refused the login.
inline constexpr int ExitOK = 0, ExitError = 1, ExitUsage = 2, ExitPostFailed = 3;

// Three arguments: the run updates and ends by itself, with nobody watching for sure.
bool IsUnattended(int param_count);

// The most serious status a run met: usage, then error, then post failure, then OK.
class TRunStatus {
 public:
  void Note(int status);
  int Noted() const { return noted_; }
  // What the run exits with. Errors and failed posts tell a scheduler about a run nobody
  // watched: a window the user closed ends with 0, unless its command line was wrong.
  int Final(bool headless, bool unattended) const;

 private:
  int noted_ = ExitOK;
};

}  // namespace app
