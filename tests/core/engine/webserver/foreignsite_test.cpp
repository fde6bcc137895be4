/*
 * Starts the foreign-site script as a child process, sends it 800 requests at up to 16 at a time
 * and compares its output file with the set of expected lines. The script must have answered a
 * probe before the batch begins, and the file is read only once curl has finished.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/runcommand.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

using namespace std::chrono_literals;

namespace {

// The browser tests wait for a request's line in the foreign site's record: requests that
// arrive together (a page's report beside the browser's icon) must each keep a line of their own.
TEST(ForeignSite, RecordsRequestsThatArriveTogetherOnALineEach) {
    // Declared before the child process, so the directory is removed only after the process
    // writing into it has gone.
    testsupport::TempDir work;
    const auto port = testsupport::FreeLoopbackPort();
    const std::string site = "http://127.0.0.1:" + std::to_string(port);
    testsupport::ChildProcess foreign(
        testsupport::ChildProcess::Options{.argv = {"/usr/bin/python3", FOREIGNSITE_SCRIPT,
                                                    std::to_string(port), site + "/plain.html"},
                                           .logFile = work.Path() / "foreign.log",
                                           .outputFile = work.Path() / "foreign.out"});
    // Each successful probe may leave a /sdk.js line in the record, so the reading loop below
    // skips those.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            return testsupport::RunCommand({"curl", "-sf", "-o", "/dev/null", site + "/sdk.js"})
                .Succeeded();
        },
        20s))
        << foreign.LogTail();

    constexpr int kRequests = 800;
    // curl expands the bracketed range itself, from /report?1 to /report?800, so one process sends
    // them all.
    const auto sent = testsupport::RunCommand(
        {"curl", "-sf", "--parallel", "--parallel-immediate", "--parallel-max", "16",
         site + "/report?[1-" + std::to_string(kRequests) + "]"},
        {.timeout = 90s});
    ASSERT_TRUE(sent.Succeeded()) << sent.errors;

    std::set<std::string> unrecorded;
    for (int i = 1; i <= kRequests; ++i) unrecorded.insert("/report?" + std::to_string(i));
    std::vector<std::string> strays;
    std::ifstream in(work.Path() / "foreign.out");
    for (std::string line; std::getline(in, line);) {
        // erase returns 0 for a line that is not, or no longer, expected. Two requests run
        // together on one line, or one recorded twice, therefore count as strays.
        if (line != "/sdk.js" && unrecorded.erase(line) == 0) strays.push_back(line);
    }
    EXPECT_TRUE(strays.empty()) << "lines that are no one request: "
                                << testing::PrintToString(strays);
    EXPECT_TRUE(unrecorded.empty()) << unrecorded.size() << " requests have no line of their own";
}

}  // namespace
