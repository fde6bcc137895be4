// The lab's list server against a real SIP subscriber (SIPp): searches of a directory of
// 10,000 generated entries, the list without a search and the end of the subscription.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/labserverprocess.h"
#include "support/runcommand.h"
#include "support/sippserver.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;

// How many members each list NOTIFY of SIPp's message trace names, in order.
std::vector<int> MembersPerNotify(const std::filesystem::path& trace) {
    std::ifstream in(trace);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int> counts;
    for (auto at = text.find("\nNOTIFY sip:"); at != std::string::npos;
         at = text.find("\nNOTIFY sip:", at + 1)) {
        const auto end = text.find("\nNOTIFY sip:", at + 1);
        const std::string notify = text.substr(at, end == std::string::npos ? end : end - at);
        int count = 0;
        for (auto r = notify.find("<resource "); r != std::string::npos;
             r = notify.find("<resource ", r + 1)) {
            ++count;
        }
        counts.push_back(count);
    }
    return counts;
}

struct SearchListServerTest : ::testing::Test {
    testsupport::LabServerProcess lab;
    testsupport::TempDir dir;
};

// Each answer of the scenario is checked as it arrives ("Anna Berg" found, then nothing, then
// bob and carol, then the end); the trace tells how many members each list held.
TEST_F(SearchListServerTest, ASubscriberSearchesTenThousandEntriesAndGetsAtMostAHundred) {
    EXPECT_EQ(lab.Admin("POST", "/_admin/directory/generate?count=10000"), "10003");
    std::vector<std::string> argv = testsupport::SippClientArguments(
        std::filesystem::path(SIPP_SCENARIO_DIR) / "directory_search_uac.xml", lab.SearchListPort(),
        "alice", lab.Domain(), 30s);
    const auto trace = dir.Path() / "messages.log";
    argv.insert(argv.end(), {"-trace_msg", "-message_file", trace.string(), "-trace_err",
                             "-error_file", (dir.Path() / "errors.log").string()});
    const auto run = testsupport::RunCommand(argv);
    std::ifstream errors(dir.Path() / "errors.log");
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors << errors.rdbuf();
    EXPECT_EQ(MembersPerNotify(trace), (std::vector<int>{100, 0, 2, 0}));
}

TEST_F(SearchListServerTest, OnlyACountUpToAHundredThousandGeneratesEntries) {
    for (const std::string bad : {"", "-1", "100001", "12x", "9999999"}) {
        EXPECT_THROW(lab.Admin("POST", "/_admin/directory/generate?count=" + bad),
                     std::runtime_error)
            << bad;
    }
    EXPECT_EQ(lab.Admin("POST", "/_admin/directory/generate?count=0"), "3");
    EXPECT_EQ(lab.Admin("POST", "/_admin/directory/generate?count=20"), "23");
}

}  // namespace
