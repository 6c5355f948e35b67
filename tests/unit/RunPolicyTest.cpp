// How a run ends: the status that wins among those a run met, and what a window the user
// closed ends with instead.
#include <gtest/gtest.h>

#include <vector>

#include "app/RunPolicy.h"

namespace {

using namespace app;

struct RunCase {
  const char* name;
  std::vector<int> noted;  // in the order the run met them
  bool headless;
  bool unattended;
  int exit_status;
};

// The same two statuses end differently by mode: a failed post and then an error give ExitError
// when headless, but ExitOK in a window somebody closed. Only the wrong command line survives in
// such a window. Either flag alone is enough to keep the status, as the rows with just one of them
// set show.
const RunCase kRuns[] = {
    {"NothingWentWrong", {}, true, true, ExitOK},
    {"APostFailed", {ExitPostFailed}, true, true, ExitPostFailed},
    {"AnErrorOutranksAFailedPost", {ExitPostFailed, ExitError}, true, true, ExitError},
    {"AnErrorStaysWhenAPostFailsAfterIt", {ExitError, ExitPostFailed}, true, true, ExitError},
    {"AWrongCommandLineOutranksAll",
     {ExitPostFailed, ExitUsage, ExitError},
     true,
     false,
     ExitUsage},
    {"OKLeavesAnEarlierStatus", {ExitPostFailed, ExitOK}, true, true, ExitPostFailed},
    {"HeadlessWithoutThreeArguments", {ExitError}, true, false, ExitError},
    {"AWindowClosedAfterErrorsAndFailedPosts", {ExitPostFailed, ExitError}, false, false, ExitOK},
    {"AWindowWithAWrongCommandLine", {ExitUsage}, false, false, ExitUsage},
    {"AnUnattendedRunWithAWindow", {ExitError, ExitPostFailed}, false, true, ExitError},
};

void PrintTo(const RunCase& r, std::ostream* os) { *os << r.name; }

class RunPolicy : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunPolicy, EndsWithTheMostSeriousStatusWhenNobodyWatched) {
  const RunCase& r = GetParam();
  // A new object for each row, because Note carries the gravest status forward and would leak it
  // into the next case.
  TRunStatus status;
  for (int s : r.noted) status.Note(s);
  EXPECT_EQ(status.Final(r.headless, r.unattended), r.exit_status);
}

INSTANTIATE_TEST_SUITE_P(Runs, RunPolicy, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunPolicy, OnlyThreeArgumentsMeanUnattended) {
  // Counts on both sides of three are tried, so a check for at least or at most three arguments
  // would fail here.
  for (int count : {0, 1, 2, 4, 5}) EXPECT_FALSE(IsUnattended(count)) << count;
  EXPECT_TRUE(IsUnattended(3));
}

}  // namespace
