#include <csignal>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.hpp"
#include "transcript.hpp"

namespace {

const std::string kWriteError = "osoba: write error: ";

std::string write_error(int error) { return kWriteError + std::strerror(error) + kLineEnd; }

struct FailureCase {
    const char* name;
    Launch launch;
    int exit_status;
    int signal;
    std::optional<std::string> err;  // none: a write error line with the system's own reason
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// One line: the prefix, some reason, the line end.
void expect_write_error_line(const std::string& err)
{
    EXPECT_EQ(err.rfind(kWriteError, 0), 0U) << err;
    EXPECT_GT(err.size(), kWriteError.size() + kLineEnd.size());
    EXPECT_EQ(err.find(kLineEnd), err.size() - kLineEnd.size());
}

const FailureCase kFailures[] = {
    {"DiskFull", {{}, {}, Input::Empty, Output::Full}, 1, 0, write_error(ENOSPC)},
    // With an empty environment: a library that the test's own preloads
    // (libfaketime, as reprotest builds) opens a file before main and is given
    // the closed descriptor 1, and the program would write into that file.
    {"StdoutClosed",
     {{}, std::vector<std::string>{}, Input::Empty, Output::Closed},
     1,
     0,
     write_error(EBADF)},
#ifdef _WIN32
    // Windows has no SIGPIPE: the failed write is reported like any other.
    {"ReaderGone", {{}, {}, Input::Empty, Output::Widowed}, 1, 0, std::nullopt},
#else
    // Like any filter, it dies quietly of SIGPIPE when nobody is listening ...
    {"ReaderGone", {{}, {}, Input::Empty, Output::Widowed}, -1, SIGPIPE, ""},
    // ... unless that signal is ignored, and then the error is reported.
    {"ReaderGoneSigpipeIgnored",
     {{}, {}, Input::Empty, Output::Widowed, true},
     1,
     0,
     write_error(EPIPE)},
#endif
};

class WriteErrorTest : public testing::TestWithParam<FailureCase> {};

TEST_P(WriteErrorTest, UndeliveredOutputIsNotReportedAsSuccess)
{
    const FailureCase& failure = GetParam();
    if (failure.launch.out == Output::Full && !have_full_device()) {
        GTEST_SKIP() << "no /dev/full here";
    }
    const Outcome outcome = run(failure.launch);
    EXPECT_EQ(outcome.exit_status, failure.exit_status) << testing::PrintToString(outcome);
    EXPECT_EQ(outcome.signal, failure.signal);
    if (failure.err) {
        EXPECT_EQ(outcome.err, *failure.err);
    } else {
        expect_write_error_line(outcome.err);
    }
}

INSTANTIATE_TEST_SUITE_P(Output, WriteErrorTest, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
