#include <csignal>
#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "process.hpp"

namespace {

std::string write_error(int error)
{
    return std::string("osoba: write error: ") + std::strerror(error) + "\n";
}

struct FailureCase {
    const char* name;
    Launch launch;
    int exit_status;
    int signal;
    std::string err;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase kFailures[] = {
    {"DiskFull", {{}, {}, Input::Empty, Output::Full}, 1, 0, write_error(ENOSPC)},
    {"StdoutClosed", {{}, {}, Input::Empty, Output::Closed}, 1, 0, write_error(EBADF)},
    // Like any filter, it dies quietly of SIGPIPE when nobody is listening ...
    {"ReaderGone", {{}, {}, Input::Empty, Output::Widowed}, -1, SIGPIPE, ""},
    // ... unless that signal is ignored, and then the error is reported.
    {"ReaderGoneSigpipeIgnored",
     {{}, {}, Input::Empty, Output::Widowed, true},
     1,
     0,
     write_error(EPIPE)},
};

class WriteErrorTest : public testing::TestWithParam<FailureCase> {};

TEST_P(WriteErrorTest, UndeliveredOutputIsNotReportedAsSuccess)
{
    const FailureCase& failure = GetParam();
    const Outcome outcome = run(failure.launch);
    EXPECT_EQ(outcome.exit_status, failure.exit_status) << testing::PrintToString(outcome);
    EXPECT_EQ(outcome.signal, failure.signal);
    EXPECT_EQ(outcome.err, failure.err);
}

INSTANTIATE_TEST_SUITE_P(Output, WriteErrorTest, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
