#include <string>

#include <gtest/gtest.h>

#include "process.hpp"
#include "transcript.hpp"

namespace {

// The terminal turns each line feed into CR LF: it shows an empty line, the
// six texts, and leaves the cursor after the last one.
TEST(Run, TerminalShowsEmptyLineThenSixLines)
{
    const Outcome outcome = run({{}, {}, Input::Terminal, Output::Terminal});
    EXPECT_EQ(outcome.exit_status, 0) << testing::PrintToString(outcome);
    EXPECT_EQ(outcome.out, with_crlf(kTranscript));
    EXPECT_EQ(outcome.err, "");
}

}  // namespace
