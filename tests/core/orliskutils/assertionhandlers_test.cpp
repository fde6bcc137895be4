#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/assert.hpp>

#include "logfiles.h"
#include "orliskutils/logging.h"
#include "orliskutils/textconversion.h"
#include "support/tempdir.h"

namespace {

// Runs in the death test's child: file output on, then a failed assertion.
void FailAnAssertion(const std::filesystem::path& folder, bool withMessage) {
    auto logging = orlisk::Logging::Instance();
    logging->EnableFileOutput(orlisk::Utf8ToWideString(folder.string()), L"crash");
    const int sum = 1 + 1;
    if (withMessage)
        BOOST_ASSERT_MSG(sum == 3, "arithmetic is broken");
    else
        BOOST_ASSERT(sum == 3);
}

TEST(AssertionHandlerDeathTest, LogsTheExpressionFlushesAndAborts) {
    for (bool withMessage : {false, true}) {
        testsupport::TempDir dir;
        EXPECT_DEATH(FailAnAssertion(dir.Path(), withMessage), "");

        const auto lines = logtest::ReadOnlyLogFile(dir.Path());
        ASSERT_EQ(lines.size(), 3u) << withMessage;
        const std::regex failure(
            R"(.* \[0\] \|engine\|void \{anonymous\}::FailAnAssertion\([^|]*\)\|\|)"
            R"(An assertion failed: sum == 3\|\|assertionhandlers_test\.cpp\|\d+)");
        EXPECT_TRUE(std::regex_match(lines[1], failure)) << lines[1];
        EXPECT_NE(lines[2].find("|log|Logging::FlushLogFiles()|LOGGING|Log file flushed||"),
                  std::string::npos)
            << lines[2];
    }
}

// Before the front end exists nothing at all is written, not even to the console.
TEST(AssertionHandlerDeathTest, AbortsAlsoWithoutFileOutput) {
    const auto silent = ::testing::Not(::testing::HasSubstr("assertion failed"));
    EXPECT_DEATH(boost::assertion_failed("false", "void f()", "f.cpp", 1), silent);
    EXPECT_DEATH(boost::assertion_failed_msg("false", "why", "void f()", "f.cpp", 1), silent);
}

}  // namespace
