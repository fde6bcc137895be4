#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logfiles.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logexecutiontime.h"
#include "orliskutils/logging.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/profilingmanager.h"
#include "support/tempdir.h"

namespace {

orlisk::LogChannel g_timed(L"timed");

// The fields of a log line: time {thread} [level] |channel|function|use case|message||file|line
struct Line {
    std::string level, channel, function, message, file, line;
};

Line Parse(const std::string& text) {
    Line line;
    line.level = text.substr(text.find('[') + 1, text.find(']') - text.find('[') - 1);
    std::vector<std::string> fields;
    std::size_t start = text.find('|') + 1;
    for (int i = 0; i < 3; ++i) {
        const auto bar = text.find('|', start);
        fields.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    line.channel = fields[0];
    line.function = fields[1];
    const auto end = text.find("||", start);
    line.message = text.substr(start, end - start);
    const auto lastBar = text.rfind('|');
    line.file = text.substr(end + 2, lastBar - end - 2);
    line.line = text.substr(lastBar + 1);
    return line;
}

// Logging to a private folder; the lines written between the start and the close.
class TimingLogTest : public ::testing::Test {
protected:
    TimingLogTest() { logging_->EnableFileOutput(dir_.Path().wstring(), L"timing"); }
    ~TimingLogTest() override { logging_->Close(); }

    std::vector<Line> Lines() {
        logging_->Close();
        const auto lines = logtest::ReadOnlyLogFile(dir_.Path());
        std::vector<Line> parsed;
        for (std::size_t i = 1; i + 1 < lines.size(); ++i) parsed.push_back(Parse(lines[i]));
        return parsed;
    }

    testsupport::TempDir dir_;
    std::shared_ptr<orlisk::Logging> logging_ = orlisk::Logging::Instance();
};

}  // namespace

namespace timing {
int g_timedLine = 0;

void TimedWork(bool fail) {
    g_timedLine = __LINE__ + 1;
    ORLISK_LOG_EXECUTION_TIME(g_timed, orlisk::sev::info);
    if (fail) throw std::runtime_error("boom");
}
}  // namespace timing

namespace {

using timing::g_timedLine;
using timing::TimedWork;

// The exit line; the time is not compared, a loaded machine may take a millisecond.
bool IsExitLine(const std::string& message, const std::string& name) {
    return message.starts_with("<--- " + name + " took ") && message.ends_with("ms to complete");
}

TEST(ExecutionTimeLoggerName, IsCutOutOfTheSignature) {
    struct Case {
        const char* signature;
        const char* name;
    };
    const Case cases[] = {
        {"void __thiscall DialcraftApp::DialNumberInClipboard(void)",
         "DialcraftApp::DialNumberInClipboard"},
        {"int* ns::Make(int, char)", "ns::Make"},
        {"const std::string& A::Name() const", "A::Name"},
        {"free", "free"},
        {"void f()", "f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orlisk::logging::ExecutionTimeLogger::ShortName(c.signature), c.name)
            << c.signature;
    }
}

TEST_F(TimingLogTest, AScopeLogsItsEntryAndItsDurationAtItsOwnSource) {
    TimedWork(false);
    {
        orlisk::logging::ExecutionTimeLogger relay("void Relay::OnCall(int)", "relay.cpp", 7,
                                                   orlisk::sev::debug, g_timed, "[=]{}");
    }
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].message, "---> timing::TimedWork ");
    EXPECT_EQ(lines[0].channel, "timed");
    EXPECT_EQ(lines[0].level, "2");
    EXPECT_EQ(lines[0].line, std::to_string(g_timedLine));
    EXPECT_EQ(lines[0].file, "logexecutiontime_test.cpp");
    EXPECT_NE(lines[0].function.find("TimedWork(bool)"), std::string::npos);
    EXPECT_TRUE(IsExitLine(lines[1].message, "timing::TimedWork")) << lines[1].message;
    EXPECT_EQ(lines[1].line, std::to_string(g_timedLine));
    EXPECT_EQ(lines[2].message, "---> Relay::OnCall:[=]{} ");
    EXPECT_EQ(lines[2].level, "4");
    EXPECT_TRUE(IsExitLine(lines[3].message, "Relay::OnCall:[=]{}")) << lines[3].message;
    EXPECT_EQ(lines[3].file, "relay.cpp");
}

TEST_F(TimingLogTest, AScopeLeftByAnExceptionAlsoLogsAnErrorAndLetsItPass) {
    EXPECT_THROW(TimedWork(true), std::runtime_error);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(IsExitLine(lines[1].message, "timing::TimedWork")) << lines[1].message;
    EXPECT_EQ(lines[2].message, "Unknown error in timing::TimedWork");
    EXPECT_EQ(lines[2].level, "0");
    EXPECT_EQ(lines[2].channel, "timed");
}

TEST_F(TimingLogTest, TheProfileReportsItsTreeWithTheTimeOutsideChildrenMarked) {
    auto* profile = orlisk::GetProfilingManager();
    EXPECT_EQ(orlisk::GetProfilingManager(), profile);
    profile->Record(L"Start", 10);
    profile->Enter(L"Start");
    profile->Record(L"LoadSettings", 3);
    profile->Record(L"LoadSettings", 1);
    profile->Leave();
    profile->Record(L"Idle", 0);
    delete profile;
    {
        orlisk::ProfilingManager empty;  // a profile with only its root reports nothing
    }
    const auto lines = Lines();
    std::vector<std::string> messages;
    for (const auto& line : lines) {
        EXPECT_EQ(line.channel, "profiling");
        EXPECT_EQ(line.level, "3");
        messages.push_back(line.message);
    }
    ASSERT_EQ(messages.size(), 5u);
    // Start took at least its recorded 10 ms, 4 of them in its child.
    EXPECT_TRUE(messages[0].starts_with("*Start 2 Call(s), ")) << messages[0];
    EXPECT_EQ(messages[1], "*  LoadSettings 2 Call(s), 4 ms") << "a leaf's time is all its own";
    EXPECT_EQ(messages[2], "");
    EXPECT_EQ(messages[3], " Idle 1 Call(s), 0 ms");
    EXPECT_EQ(messages[4], "");
    EXPECT_NE(orlisk::GetProfilingManager(), profile) << "a new one after the old one went";
    delete orlisk::GetProfilingManager();
}

}  // namespace
