// The exit statuses' ranking and the run that ends with them.
#include "app/RunPolicy.h"

namespace app {

namespace {

int Rank(int status) {
  switch (status) {
    case ExitUsage:
      return 3;
    case ExitError:
      return 2;
    case ExitPostFailed:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

bool IsUnattended(int param_count) { return param_count == 3; }

void TRunStatus::Note(int status) {
  if (Rank(status) > Rank(noted_)) noted_ = status;
}

int TRunStatus::Final(bool headless, bool unattended) const {
  if (!headless && !unattended && noted_ != ExitUsage) return ExitOK;
  return noted_;
}

}  // namespace app
