#include "support/pulseaudioserver.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/runcommand.h"
#include "support/scopedenv.h"

namespace testsupport {
namespace {

TEST(PulseAudioServerTest, OffersTheTestDevicesAndStopsCleanly) {
    ScopedEnv outer;
    outer.Unset("PULSE_SERVER");
    PulseAudioServer server;
    EXPECT_EQ(std::string(getenv("PULSE_SERVER")), server.Address());

    const auto sinks = RunCommand({"pactl", "list", "short", "sinks"});
    ASSERT_TRUE(sinks.Succeeded()) << sinks.errors;
    EXPECT_NE(sinks.output.find("test_sink"), std::string::npos) << sinks.output;
    const auto sources = RunCommand({"pactl", "list", "short", "sources"});
    EXPECT_NE(sources.output.find("test_source"), std::string::npos) << sources.output;
    EXPECT_NE(sources.output.find("test_sink.monitor"), std::string::npos) << sources.output;
    const auto description = RunCommand({"pactl", "list", "sinks"});
    EXPECT_NE(description.output.find("Description: TestSink"), std::string::npos)
        << description.output;

    const pid_t pid = server.Process().Pid();
    EXPECT_EQ(server.Stop(), 0) << server.Process().LogTail();
    EXPECT_FALSE(ChildProcess::GroupHasLiveMembers(pid));
    EXPECT_EQ(getenv("PULSE_SERVER"), nullptr);
}

}  // namespace
}  // namespace testsupport
