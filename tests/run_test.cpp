/*
 * Starts the built osoba as a child process and compares what it leaves behind with the expected
 * transcript. Each RunCase carries a Launch, which run() turns into an Outcome for the checks. No
 * row asks for a terminal, because run() on Windows throws for one.
 */
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "process.hpp"
#include "transcript.hpp"

namespace {

struct RunCase {
    const char* name;
    Launch launch;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// An empty {} in second place leaves env unset, so the child inherits the test's environment; an
// explicit empty vector gives it no variables.
const RunCase kCleanRuns[] = {
    {"ToPipe", {}},
    {"ToFile", {{}, {}, Input::Empty, Output::File}},
    {"WithArguments", {{"--help", "-v", "x", "", "--", "*", "*.cpp", "?", "[a-z]*", "~"}}},
    {"WithEmptyEnvironment", {{}, std::vector<std::string>{}}},
    {"WithOddEnvironment",
     {{}, std::vector<std::string>{"LANG=pl_PL.UTF-8", "LC_ALL=xx", "HOME=", "X"}}},
    {"WithStdinClosed", {{}, {}, Input::Closed}},
    {"WithStdinNeverWritten", {{}, {}, Input::IdlePipe}},
};

class CleanRunTest : public testing::TestWithParam<RunCase> {};

// Whatever the arguments, environment or standard input, the run is the same:
// the exact transcript (line ends as the platform's text mode writes them), a
// silent standard error and status 0.
TEST_P(CleanRunTest, WritesTranscriptAndExitsZero)
{
    const Outcome outcome = run(GetParam().launch);
    EXPECT_EQ(outcome.exit_status, 0) << testing::PrintToString(outcome);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.out, kOutput);
    // 132 bytes, or 138 on Windows, where each of the six line feeds gains a carriage return.
    EXPECT_EQ(outcome.out.size(), kOutputBytes);
    EXPECT_EQ(outcome.err, "");
}

INSTANTIATE_TEST_SUITE_P(Run, CleanRunTest, testing::ValuesIn(kCleanRuns),
                         [](const testing::TestParamInfo<RunCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Run, TwoRunsWriteIdenticalFiles)
{
    const Launch to_file{{}, {}, Input::Empty, Output::File};
    const Outcome first = run(to_file);
    const Outcome second = run(to_file);
    EXPECT_EQ(first.out, kOutput);
    EXPECT_EQ(second.out, first.out);
}

}  // namespace
