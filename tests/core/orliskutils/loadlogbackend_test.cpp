#include "orliskutils/loadlogbackend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logfiles.h"
#include "orliskutils/logging.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "support/mappedobjects.h"
#include "support/tempdir.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

orlisk::LogChannel g_channel(L"module");

// The logging library and what it brings, none of which a process maps before its first log file.
const char* const kLogLibraries[] = {"libdialcraft-log.so", "libboost_log", "libboost_thread",
                                     "libboost_filesystem"};

TEST(LogBackendModuleTest, TheFirstFileOutputOpensTheLogLibraryNotTheStartNorARecord) {
    for (const char* library : kLogLibraries)
        EXPECT_FALSE(testsupport::IsMapped(library)) << library << " mapped before main";
    auto logging = orlisk::Logging::Instance();
    ORLISK_LOG(g_channel, orlisk::sev::error) << "before any file";
    for (const char* library : kLogLibraries)
        EXPECT_FALSE(testsupport::IsMapped(library)) << library << " mapped by a record";

    testsupport::TempDir dir;
    logging->EnableFileOutput(orlisk::Utf8ToWideString(dir.Path().string()), L"module");
    ORLISK_LOG(g_channel, orlisk::sev::error) << "in the file";
    logging->Close();
    for (const char* library : kLogLibraries)
        EXPECT_TRUE(testsupport::IsMapped(library)) << library;
    const auto lines = logtest::ReadOnlyLogFile(dir.Path());
    EXPECT_THAT(lines, Contains(HasSubstr("|module|")));
    EXPECT_THAT(lines, Contains(HasSubstr("|in the file||")));
    EXPECT_THAT(lines, Not(Contains(HasSubstr("before any file"))));
}

}  // namespace
