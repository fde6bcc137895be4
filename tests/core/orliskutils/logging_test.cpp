#include "orliskutils/logging.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <regex>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/log/attributes/constant.hpp>
#include <boost/log/core.hpp>

#include "logfiles.h"
#include "orliskutils/ilogbackend.h"
#include "orliskutils/loadlogbackend.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"

namespace {

using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::Eq;

orlisk::LogChannel g_testChannel(L"golden");

std::wstring Wide(const std::filesystem::path& path) {
    return orlisk::Utf8ToWideString(path.string());
}

void WriteFile(const std::filesystem::path& path, const std::string& content = "x") {
    std::ofstream(path, std::ios::binary) << content;
}

std::string LocalDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

std::string ThreadColumn(pid_t id) {
    char text[24];
    std::snprintf(text, sizeof text, "{%04d}", static_cast<int>(id));
    return text;
}

// The message column of a log line: time {thread} [level] |channel|function|use case|message||...
std::string MessageOf(const std::string& line) {
    std::size_t start = 0;
    for (int bar = 0; bar < 4; ++bar) start = line.find('|', start) + 1;
    return line.substr(start, line.find("||", start) - start);
}

std::vector<std::string> Messages(const std::vector<std::string>& lines) {
    std::vector<std::string> messages;
    for (const auto& line : lines) messages.push_back(MessageOf(line));
    return messages;
}

std::string StartMessage() { return "File logging started, process=" + std::to_string(getpid()); }

// Each test starts with a fresh front end and leaves the process-wide logging core closed.
class LoggingTest : public ::testing::Test {
protected:
    ~LoggingTest() override { logging_->Close(); }

    std::wstring Folder() const { return Wide(dir_.Path()); }
    std::vector<std::string> Files() const { return logtest::FileNames(dir_.Path()); }
    std::vector<std::string> MessagesOf(const std::string& file) const {
        return Messages(logtest::ReadLines(dir_.Path() / file));
    }

    testsupport::TempDir dir_;
    // Every level, whatever the environment the tests run in; set before the front end is made,
    // which reads it.
    struct EveryLevel {
        EveryLevel() { env.Set("DIALCRAFT_LOG_LEVEL", "trace"); }
        testsupport::ScopedEnv env;
    } level_;
    std::shared_ptr<orlisk::Logging> logging_ = orlisk::Logging::Instance();
};

// The process's log backend, for the file sink's own limits.
orlisk::ILogBackend& Backend() {
    std::string error;
    orlisk::ILogBackend* backend = orlisk::LoadLogBackend(error);
    if (!backend) throw std::runtime_error(error);
    return *backend;
}

// Pins the time and the thread id of the records the current thread writes, so that whole lines
// can be compared.
class PinnedTimeAndThread {
public:
    explicit PinnedTimeAndThread(pid_t threadId) {
        namespace pt = boost::posix_time;
        const pt::ptime stamp(
            boost::gregorian::date(2024, 3, 5),
            pt::hours(14) + pt::minutes(3) + pt::seconds(7) + pt::microseconds(125999));
        auto core = boost::log::core::get();
        time_ =
            core->add_thread_attribute("TimeStamp", boost::log::attributes::constant(stamp)).first;
        thread_ = core->add_thread_attribute("ThreadID", boost::log::attributes::constant(threadId))
                      .first;
    }
    ~PinnedTimeAndThread() {
        boost::log::core::get()->remove_thread_attribute(time_);
        boost::log::core::get()->remove_thread_attribute(thread_);
    }
    PinnedTimeAndThread(const PinnedTimeAndThread&) = delete;
    PinnedTimeAndThread& operator=(const PinnedTimeAndThread&) = delete;

private:
    boost::log::attribute_set::iterator time_;
    boost::log::attribute_set::iterator thread_;
};

struct GoldenCase {
    int severity;
    const wchar_t* useCase;  // null: the record has none
    pid_t threadId;
    const char* file;
    std::wstring message;
    std::string expected;
};

const char* const kPath = "/home/dev/src/core/engine/call.cpp";

const GoldenCase kGoldenCases[] = {
    {orlisk::sev::trace, L"CALL-1", 7, kPath, L"ringing",
     "14:03:07.125 {0007} [3] |golden|void Call::Answer()|CALL-1|ringing||call.cpp|42"},
    {orlisk::sev::debug, L"CALL-1", 123456, kPath, L"ringing",
     "14:03:07.125 {123456} [4] |golden|void Call::Answer()|CALL-1|ringing||call.cpp|42"},
    {orlisk::sev::info, L"CALL-1", 7, kPath, L"ringing",
     "14:03:07.125 {0007} [2] |golden|void Call::Answer()|CALL-1|ringing||call.cpp|42"},
    {orlisk::sev::message, L"CALL-1", 7, kPath, L"ringing",
     "14:03:07.125 {0007} [2] |golden|void Call::Answer()|CALL-1|ringing||call.cpp|42"},
    {orlisk::sev::warning, L"CALL-1", 7, kPath, L"ringing",
     "14:03:07.125 {0007} [1] |golden|void Call::Answer()|CALL-1|ringing||call.cpp|42"},
    {orlisk::sev::error, L"CALL-1", 7, kPath, L"ringing",
     "14:03:07.125 {0007} [0] |golden|void Call::Answer()|CALL-1|ringing||call.cpp|42"},
    {orlisk::sev::fatal, L"CALL-1", 7, kPath, L"ringing",
     "14:03:07.125 {0007} [0] |golden|void Call::Answer()|CALL-1|ringing||call.cpp|42"},
    {9, L"CALL-1", 7, kPath, L"ringing",
     "14:03:07.125 {0007} [-1] |golden|void Call::Answer()|CALL-1|ringing||call.cpp|42"},
    {-2, L"CALL-1", 7, kPath, L"ringing",
     "14:03:07.125 {0007} [-1] |golden|void Call::Answer()|CALL-1|ringing||call.cpp|42"},
    {orlisk::sev::info, nullptr, 7, kPath, L"ringing",
     "14:03:07.125 {0007} [2] |golden|void Call::Answer()||ringing||call.cpp|42"},
    {orlisk::sev::info, L"CALL-1", 7, "call.cpp", L"",
     "14:03:07.125 {0007} [2] |golden|void Call::Answer()|CALL-1|||call.cpp|42"},
    {orlisk::sev::info, L"caf\u00e9", 7, kPath, L"smile \U0001F600 \u20ac5 \u00fc",
     "14:03:07.125 {0007} [2] |golden|void Call::Answer()|caf\xC3\xA9|"
     "smile \xF0\x9F\x98\x80 \xE2\x82\xAC"
     "5 \xC3\xBC||call.cpp|42"},
    {orlisk::sev::info, L"CALL-1", 7, kPath, std::wstring(L"bad \xD800 \x110000 end"),
     "14:03:07.125 {0007} [2] |golden|void Call::Answer()|CALL-1|bad ? ? end||call.cpp|42"},
};

TEST_F(LoggingTest, RecordsBecomeExactLines) {
    logging_->EnableFileOutput(Folder(), L"golden");
    for (const GoldenCase& c : kGoldenCases) {
        PinnedTimeAndThread pinned(c.threadId);
        orlisk::LogStatement statement(g_testChannel, c.severity, 42, c.file, "void Call::Answer()",
                                       c.useCase);
        statement << c.message;
        statement.Done();
    }
    logging_->Close();

    const auto lines = logtest::ReadOnlyLogFile(dir_.Path());
    ASSERT_EQ(lines.size(), std::size(kGoldenCases) + 2);  // with the start and close lines
    for (std::size_t i = 0; i < std::size(kGoldenCases); ++i)
        EXPECT_EQ(lines[i + 1], kGoldenCases[i].expected) << "case " << i;
}

// The front end takes its level from the environment when it is made: debug unless a level is
// named there, so trace records, which carry whole message bodies, stay out of ordinary files.
TEST_F(LoggingTest, RecordsBelowTheLevelTheEnvironmentNamesAreLeftOut) {
    struct Case {
        std::optional<std::string> level;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {std::nullopt, {"debug", "info", "warning", "error"}},
        {"trace", {"trace", "debug", "info", "warning", "error"}},
        {"warning", {"warning", "error"}},
        {"loud", {"debug", "info", "warning", "error"}},
    };
    const std::pair<int, const wchar_t*> records[] = {{orlisk::sev::trace, L"trace"},
                                                      {orlisk::sev::debug, L"debug"},
                                                      {orlisk::sev::info, L"info"},
                                                      {orlisk::sev::warning, L"warning"},
                                                      {orlisk::sev::error, L"error"}};
    for (const Case& c : cases) {
        logging_->Close();
        logging_.reset();
        testsupport::ScopedEnv env;
        if (c.level)
            env.Set("DIALCRAFT_LOG_LEVEL", *c.level);
        else
            env.Unset("DIALCRAFT_LOG_LEVEL");
        logging_ = orlisk::Logging::Instance();
        const testsupport::TempDir dir;
        logging_->EnableFileOutput(Wide(dir.Path()), L"level");
        for (const auto& [severity, text] : records) ORLISK_LOG(g_testChannel, severity) << text;
        logging_->Close();

        const auto messages = Messages(logtest::ReadOnlyLogFile(dir.Path()));
        ASSERT_GE(messages.size(), 2u);  // the start and close lines around the records
        EXPECT_EQ(std::vector<std::string>(messages.begin() + 1, messages.end() - 1), c.written)
            << c.level.value_or("(unset)");
    }
}

TEST_F(LoggingTest, FileStartsWithTheProcessAndEndsWithTheClose) {
    logging_->EnableFileOutput(Folder(), L"");
    logging_->Close();

    const auto lines = logtest::ReadOnlyLogFile(dir_.Path());
    ASSERT_EQ(lines.size(), 2u);
    const std::string head =
        R"(\d\d:\d\d:\d\d\.\d\d\d \)" + ThreadColumn(gettid()) + R"( \[2\] \|log\|Logging::)";
    const std::string tail = R"(\|\|logging\.cpp\|\d+)";
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(head + R"(EnableFileOutput\(\)\|LOGGING\|)" + StartMessage() + tail)))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1],
                                 std::regex(head + R"(Close\(\)\|LOGGING\|Logging closed)" + tail)))
        << lines[1];
}

TEST_F(LoggingTest, ThreadColumnShowsTheWritingThreadsOsId) {
    logging_->EnableFileOutput(Folder(), L"");
    pid_t workerId = 0;
    std::thread worker([&workerId] {
        workerId = gettid();
        ORLISK_LOG(g_testChannel, orlisk::sev::info) << L"from the worker";
    });
    worker.join();

    const auto lines = logtest::ReadOnlyLogFile(dir_.Path());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(workerId, gettid());
    EXPECT_EQ(lines[1].substr(13, ThreadColumn(workerId).size()), ThreadColumn(workerId))
        << lines[1];
    EXPECT_EQ(MessageOf(lines[1]), "from the worker");
}

TEST_F(LoggingTest, EmptyPrefixNamesTheFileAppWithLocalDateAndCounter) {
    const std::string before = LocalDate();
    logging_->EnableFileOutput(Folder(), L"");
    const std::string after = LocalDate();
    EXPECT_THAT(Files(), ElementsAre(AnyOf(Eq("app_" + before + "-000.log"),
                                           Eq("app_" + after + "-000.log"))));
}

TEST_F(LoggingTest, CounterContinuesAfterTheHighestMatchingFileOfAnyDate) {
    for (const char* name : {"app_2020-01-01-007.log", "app_2023-05-06-003.log",
                             "other_2020-01-01-999.log", "app_2020-01-01-050.txt"})
        WriteFile(dir_.Path() / name);
    logging_->EnableFileOutput(Folder(), L"");
    logging_->Close();

    const std::string fresh = "app_" + LocalDate() + "-008.log";
    EXPECT_THAT(Files(), ElementsAre("app_2020-01-01-007.log", "app_2020-01-01-050.txt",
                                     "app_2023-05-06-003.log", fresh, "other_2020-01-01-999.log"));
    EXPECT_THAT(MessagesOf(fresh), ElementsAre(StartMessage(), "Logging closed"));
}

TEST_F(LoggingTest, PercentInThePrefixIsTakenLiterally) {
    WriteFile(dir_.Path() / "50%_2020-01-01-002.log");
    logging_->EnableFileOutput(Folder(), L"50%");
    EXPECT_THAT(Files(), ElementsAre("50%_2020-01-01-002.log", "50%_" + LocalDate() + "-003.log"));
}

TEST_F(LoggingTest, EnablingAgainAfterDisableStartsTheNextFile) {
    logging_->EnableFileOutput(Folder(), L"run");
    ORLISK_LOG(g_testChannel, orlisk::sev::info) << L"first";
    logging_->DisableFileOutput();
    ORLISK_LOG(g_testChannel, orlisk::sev::info) << L"lost";
    EXPECT_FALSE(orlisk::IsLoggingEnabled());
    logging_->EnableFileOutput(Folder(), L"run");
    ORLISK_LOG(g_testChannel, orlisk::sev::info) << L"second";
    logging_->Close();

    const std::string date = LocalDate();
    ASSERT_THAT(Files(), ElementsAre("run_" + date + "-000.log", "run_" + date + "-001.log"));
    EXPECT_THAT(MessagesOf(Files()[0]),
                ElementsAre(StartMessage(), "first", "File logging stopped"));
    EXPECT_THAT(MessagesOf(Files()[1]), ElementsAre(StartMessage(), "second", "Logging closed"));
}

TEST_F(LoggingTest, SecondEnableKeepsTheOneSinkAndWritesNothing) {
    logging_->EnableFileOutput(Folder(), L"one");
    logging_->EnableFileOutput(Folder(), L"two");
    ORLISK_LOG(g_testChannel, orlisk::sev::info) << L"once";
    logging_->Close();

    ASSERT_THAT(Files(), ElementsAre("one_" + LocalDate() + "-000.log"));
    EXPECT_THAT(MessagesOf(Files()[0]), ElementsAre(StartMessage(), "once", "Logging closed"));
}

TEST_F(LoggingTest, DisableAndFlushWithoutFileOutputDoNothing) {
    logging_->DisableFileOutput();
    logging_->FlushLogFiles();
    EXPECT_FALSE(orlisk::IsLoggingEnabled());
    EXPECT_TRUE(Files().empty());

    logging_->EnableFileOutput(Folder(), L"app");
    logging_->Close();
    EXPECT_THAT(MessagesOf(Files().at(0)), ElementsAre(StartMessage(), "Logging closed"));
}

TEST_F(LoggingTest, FlushWritesItsRecordAndEveryRecordIsInTheFileAtOnce) {
    logging_->EnableFileOutput(Folder(), L"app");
    ORLISK_LOG(g_testChannel, orlisk::sev::info) << L"before the flush";
    EXPECT_THAT(MessagesOf(Files().at(0)), ElementsAre(StartMessage(), "before the flush"));
    logging_->FlushLogFiles();
    EXPECT_THAT(MessagesOf(Files().at(0)),
                ElementsAre(StartMessage(), "before the flush", "Log file flushed"));
}

TEST_F(LoggingTest, CloseIsFinal) {
    logging_->EnableFileOutput(Folder(), L"app");
    logging_->Close();
    logging_->Close();
    logging_->EnableFileOutput(Folder(), L"app");
    ORLISK_LOG(g_testChannel, orlisk::sev::info) << L"lost";

    EXPECT_FALSE(orlisk::IsLoggingEnabled());
    ASSERT_EQ(Files().size(), 1u);
    EXPECT_THAT(MessagesOf(Files()[0]), ElementsAre(StartMessage(), "Logging closed"));
}

TEST_F(LoggingTest, UnusableFolderOrFileThrowsAndLeavesFileOutputOff) {
    // A regular file where the folder should be, and a folder where the log file should be.
    WriteFile(dir_.Path() / "plain");
    const auto blocked = dir_.Path() / "blocked";
    std::filesystem::create_directories(blocked / ("app_" + LocalDate() + "-000.log"));
    for (const auto& folder : {dir_.Path() / "plain", blocked}) {
        EXPECT_THROW(logging_->EnableFileOutput(Wide(folder), L"app"), std::exception) << folder;
        EXPECT_FALSE(orlisk::IsLoggingEnabled());
    }

    const auto usable = dir_.Path() / "usable";
    logging_->EnableFileOutput(Wide(usable), L"app");
    ORLISK_LOG(g_testChannel, orlisk::sev::info) << L"works";
    EXPECT_THAT(Messages(logtest::ReadOnlyLogFile(usable)), ElementsAre(StartMessage(), "works"));
}

// The size limits are lowered through the sink's own interface; the front end passes 50 MiB and
// 250 MiB.
TEST_F(LoggingTest, FilesRotateAtTheSizeLimitAndTheOldestGoFirst) {
    constexpr std::uintmax_t kRotation = 1000;
    constexpr std::uintmax_t kTotal = 2500;
    WriteFile(dir_.Path() / "rot_2020-01-01-004.log", std::string(kTotal + 500, 'x'));
    orlisk::ILogBackend& backend = Backend();
    backend.OpenFileSink(dir_.Path(), "rot", {kRotation, kTotal});
    orlisk::SetActiveLogBackend(&backend);
    constexpr int kRecords = 60;
    for (int i = 0; i < kRecords; ++i)
        ORLISK_LOG(g_testChannel, orlisk::sev::info) << L"record " << i;
    orlisk::SetActiveLogBackend(nullptr);
    backend.CloseFileSink();

    const auto files = Files();
    ASSERT_GE(files.size(), 2u);
    std::uintmax_t total = 0;
    std::vector<std::string> kept;
    for (const auto& name : files) {
        EXPECT_NE(name, "rot_2020-01-01-004.log");  // the stale, oldest file went first
        const auto size = std::filesystem::file_size(dir_.Path() / name);
        EXPECT_LE(size, kRotation) << name;
        total += size;
        for (const auto& message : MessagesOf(name)) kept.push_back(message);
    }
    EXPECT_LE(total, kTotal);
    // Counters go on after the stale file's and have no gap.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& name = files[i];
        ASSERT_EQ(name.substr(0, 15), "rot_" + LocalDate() + "-") << name;
        EXPECT_EQ(std::stoi(name.substr(15, 3)), std::stoi(files.front().substr(15, 3)) + int(i))
            << name;
    }
    EXPECT_GT(std::stoi(files.front().substr(15, 3)), 4);
    // The newest records survive, in order and without a gap.
    ASSERT_FALSE(kept.empty());
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i], "record " + std::to_string(kRecords - kept.size() + i));
}

TEST_F(LoggingTest, AWriteFailureAfterTheFirstRecordLosesRecordsButNeverThrows) {
    orlisk::ILogBackend& backend = Backend();
    backend.OpenFileSink(dir_.Path(), "full", {300, 100'000});
    orlisk::SetActiveLogBackend(&backend);
    ORLISK_LOG(g_testChannel, orlisk::sev::info) << L"first";
    backend.SuppressWriteErrors();
    // The file after the current one cannot be created: a folder holds its name.
    std::filesystem::create_directory(dir_.Path() / ("full_" + LocalDate() + "-001.log"));
    for (int i = 0; i < 10; ++i)
        EXPECT_NO_THROW(ORLISK_LOG(g_testChannel, orlisk::sev::info) << L"record " << i);
    orlisk::SetActiveLogBackend(nullptr);
    backend.CloseFileSink();
}

struct DeleteCase {
    const wchar_t* prefix;
    std::vector<std::string> removed;
    std::vector<std::string> kept;  // sorted
};

const DeleteCase kDeleteCases[] = {
    {L"",
     {"app_2024-03-05-000.log", "app_report.eml"},
     {"app.log", "dialcraft_2024-03-05-000.log", "xapp_1.log"}},
    {L"my.app", {"my.app_1.log"}, {"myXapp_1.log"}},
    {L"dialcraft",
     {"dialcraft_2024-03-05-001.log", "dialcraft_mail.eml", "dialcraft_mail.zip", "dialcraft_.log"},
     {"Dialcraft_1.log", "dialcraft.log", "dialcraft_1.LOG", "dialcraft_1.log.bak",
      "dialcraft_1.txt"}},
    {L"a+b(c)", {"a+b(c)_1.log"}, {"aabc_1.log", "abc_1.log"}},
    {L"x[y]^$|z{2}\\", {"x[y]^$|z{2}\\_1.log"}, {"xy_1.log", "z_1.log", "zz_1.log"}},
};

TEST_F(LoggingTest, DeleteLogFilesRemovesOnlyThisPrefixsFilesInTheFolderItself) {
    int index = 0;
    for (const DeleteCase& c : kDeleteCases) {
        const auto folder = dir_.Path() / ("case" + std::to_string(index++));
        const std::string someLog = c.removed.front();
        std::filesystem::create_directories(folder / "nested");
        std::filesystem::create_directories(folder / (someLog + ".d.log"));  // a folder, not a file
        WriteFile(folder / "nested" / someLog);
        for (const auto& name : c.removed) WriteFile(folder / name);
        for (const auto& name : c.kept) WriteFile(folder / name);

        EXPECT_TRUE(logging_->DeleteLogFiles(Wide(folder), c.prefix)) << folder;
        EXPECT_EQ(logtest::FileNames(folder), c.kept) << folder;
        EXPECT_TRUE(std::filesystem::exists(folder / "nested" / someLog)) << folder;
        EXPECT_TRUE(std::filesystem::is_directory(folder / (someLog + ".d.log"))) << folder;
    }
}

TEST_F(LoggingTest, DeleteLogFilesOnAnEmptyFolderSucceedsAndOnAMissingOneThrows) {
    EXPECT_TRUE(logging_->DeleteLogFiles(Folder(), L"app"));
    EXPECT_THROW(logging_->DeleteLogFiles(Wide(dir_.Path() / "missing"), L"app"),
                 std::filesystem::filesystem_error);
}

// Takes the calling thread's power to override file permissions (CAP_DAC_OVERRIDE, CAP_FOWNER)
// out of its effective set while it lives, so that a read-only folder stops root as it stops
// everyone else. Kept in the permitted set, so the destructor gives them back.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride() {
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_FOWNER));
        lowered_ = syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutPermissionOverride() {
        if (lowered_) syscall(SYS_capset, &header_, saved_);
    }
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

    bool Lowered() const { return lowered_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool lowered_ = false;
};

TEST_F(LoggingTest, DeleteLogFilesReportsAFileThatStayed) {
    WriteFile(dir_.Path() / "app_1.log");
    WriteFile(dir_.Path() / "app_2.log");
    ASSERT_EQ(chmod(dir_.Path().c_str(), 0500), 0);
    {
        // Root (as in CI) would otherwise remove files from a read-only folder.
        WithoutPermissionOverride asEveryoneElse;
        ASSERT_TRUE(asEveryoneElse.Lowered()) << "capset failed";
        EXPECT_FALSE(logging_->DeleteLogFiles(Folder(), L"app"));
    }
    chmod(dir_.Path().c_str(), 0700);
    EXPECT_THAT(Files(), ElementsAre("app_1.log", "app_2.log"));
}

}  // namespace
