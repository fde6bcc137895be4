/*
 * Starts real programs through HelperProcess::Run and compares exit code and captured output, then
 * checks that a deadline bounds the wait.
 */
#include "platform/helperprocess.h"

#include <gtest/gtest.h>

namespace {

// printf repeats its format for each argument, so two arguments give two "|" marks. A shell in
// between would split "a b" or run the $(id).
TEST(HelperProcessTest, RunsProgramsWithTheirArgumentsAsGiven) {
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::optional<int> exitCode;
        std::string output;
    } const cases[] = {
        {"output", {"printf", "%s|", "a b", "$(id); rm -rf x"}, 0, "a b|$(id); rm -rf x|"},
        {"failure", {"false"}, 1, ""},
        {"missing program", {"/nonexistent/helper"}, std::nullopt, ""},
        {"no program", {}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HelperProcess::Result result = HelperProcess::Run(c.argv);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.output, c.output);
    }
}

// A helper that never ends is killed at its deadline instead of holding the caller.
TEST(HelperProcessTest, AHangingHelperIsEndedAtItsDeadline) {
    struct Case {
        const char* name;
        // The second program closes its output first, so the end of output must not be taken for
        // the end of the program.
        std::vector<std::string> argv;
    } const cases[] = {
        {"silent", {"sleep", "600"}},
        {"closed its output", {"sh", "-c", "exec >&- ; exec sleep 600"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(HelperProcess::Run(c.argv, std::chrono::milliseconds(500)).exitCode);
    }
}

}  // namespace
