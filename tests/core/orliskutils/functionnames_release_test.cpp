#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "logfiles.h"
#include "orliskutils/catchall.h"
#include "orliskutils/logexecutiontime.h"
#include "orliskutils/logging.h"
#include "orliskutils/logstatement.h"
#include "support/tempdir.h"

#ifndef BOOST_DISABLE_CURRENT_FUNCTION
#error "this test is built as a release build would be (boost's function names left out)"
#endif

namespace releasenames {

orlisk::LogChannel g_channel(L"names");

void Logs() { ORLISK_LOG(g_channel, orlisk::sev::info) << "logged"; }

void Catches() {
    try {
        throw std::runtime_error("caught");
    }
    ORLISK_CATCH_ALL
}

void Times() { ORLISK_LOG_EXECUTION_TIME(g_channel, orlisk::sev::info); }

}  // namespace releasenames

namespace {

// Boost's own assertions go without their function there; our records keep naming theirs.
TEST(ReleaseFunctionNamesTest, EachKindOfRecordNamesTheFunctionItWasWrittenIn) {
    struct Case {
        void (*write)();
        const char* function;
    };
    const Case cases[] = {
        {releasenames::Logs, "void releasenames::Logs()"},
        {releasenames::Catches, "void releasenames::Catches()"},
        {releasenames::Times, "void releasenames::Times()"},
    };
    testsupport::TempDir dir;
    auto logging = orlisk::Logging::Instance();
    logging->EnableFileOutput(dir.Path().wstring(), L"names");
    for (const auto& c : cases) c.write();
    logging->Close();
    const auto lines = logtest::ReadOnlyLogFile(dir.Path());
    for (const auto& c : cases) {
        const auto named = std::string("|") + c.function + "|";
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(named) != std::string::npos;
        })) << c.function;
    }
}

}  // namespace
