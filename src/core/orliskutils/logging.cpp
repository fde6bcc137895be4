#include "orliskutils/logging.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string_view>
#include <system_error>

#include <sys/types.h>
#include <unistd.h>

#include <boost/log/attributes/clock.hpp>
#include <boost/log/attributes/counter.hpp>
#include <boost/log/attributes/function.hpp>
#include <boost/log/attributes/named_scope.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>

#include "orliskutils/loggingimpl.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace orlisk {

namespace {

LogChannel g_logChannel(L"log");

// The log lines show the kernel's thread id, the one tools like top and gdb show.
pid_t CurrentOsThreadId() { return ::gettid(); }

void AddGlobalAttributes() {
    namespace attrs = boost::log::attributes;
    auto core = boost::log::core::get();
    core->add_global_attribute("LineID", attrs::counter<unsigned int>(1));
    core->add_global_attribute("TimeStamp", attrs::local_clock());
    core->add_global_attribute("ThreadID", attrs::make_function(&CurrentOsThreadId));
    core->add_global_attribute("Scope", attrs::named_scope());
}

int LevelFromEnvironment() {
    static constexpr std::string_view kNames[] = {"trace",   "debug", "info", "message",
                                                  "warning", "error", "fatal"};
    const char* value = std::getenv("DIALCRAFT_LOG_LEVEL");
    const std::string_view name = value ? value : "";
    for (int severity = sev::trace; severity <= sev::fatal; ++severity)
        if (name == kNames[severity]) return severity;
    return sev::debug;
}

// Only records of a known severity below the level are left out; the front end's own records
// (the file's first and last lines) always pass.
void FilterBelow(int level) {
    boost::log::core::get()->set_filter([level](const boost::log::attribute_value_set& values) {
        const auto severity = values["Severity"].extract<int>();
        if (!severity || *severity < sev::trace || *severity >= level) return true;
        const auto channel = values["Channel"].extract<const LogChannel*>();
        return channel && *channel == &g_logChannel;
    });
}

// The front end's own records.
void WriteOwnRecord(const char* function, int line, const std::wstring& message) {
    LogStatement statement(g_logChannel, sev::info, line, __FILE__, function, L"LOGGING");
    if (!statement) return;
    statement << message;
    statement.Done();
}

std::string BaseName(const std::wstring& prefix) {
    return prefix.empty() ? std::string("app") : ToNarrowString(prefix);
}

// Every character with a meaning in an ECMAScript pattern gets a backslash, so that the base
// name is matched literally.
std::string EscapeForRegex(std::string_view text) {
    static constexpr std::string_view kSpecial = ".[]{}()\\*+?|^$";
    std::string escaped;
    for (char c : text) {
        if (kSpecial.find(c) != std::string_view::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

}  // namespace

std::shared_ptr<Logging> Logging::Instance() {
    static std::mutex mutex;
    static std::weak_ptr<Logging> current;
    std::lock_guard lock(mutex);
    std::shared_ptr<Logging> logging = current.lock();
    if (!logging) {
        logging.reset(new Logging);
        current = logging;
    }
    return logging;
}

Logging::Logging()
    : initialised_(true), fileOutput_(false), impl_(std::make_shared<LoggingImpl>()) {
    boost::log::core::get()->set_logging_enabled(false);
    AddGlobalAttributes();
    FilterBelow(LevelFromEnvironment());
}

Logging::~Logging() {
    try {
        Close();
    } catch (...) {
        // A destructor has nobody left to report to; the records are lost either way.
    }
}

void Logging::EnableFileOutput(const std::wstring& folder, const std::wstring& prefix) {
    std::lock_guard lock(impl_->Mutex());
    if (fileOutput_ || !initialised_) return;
    impl_->OpenFileSink(ToNarrowString(folder), BaseName(prefix));
    boost::log::core::get()->set_logging_enabled(true);
    fileOutput_ = true;
    // The backend opens its file with the first record, so this is where an unusable folder or
    // file shows.
    try {
        WriteOwnRecord("Logging::EnableFileOutput()", __LINE__,
                       L"File logging started, process=" + std::to_wstring(::getpid()));
    } catch (...) {
        StopFileOutput();
        throw;
    }
    impl_->SuppressWriteErrors();
}

void Logging::DisableFileOutput() {
    std::lock_guard lock(impl_->Mutex());
    if (!fileOutput_ || !impl_->HasFileSink()) return;
    WriteOwnRecord("Logging::DisableFileOutput()", __LINE__, L"File logging stopped");
    StopFileOutput();
}

void Logging::FlushLogFiles() {
    std::lock_guard lock(impl_->Mutex());
    if (!fileOutput_ || !impl_->HasFileSink()) return;
    WriteOwnRecord("Logging::FlushLogFiles()", __LINE__, L"Log file flushed");
    impl_->FlushFileSink();
}

void Logging::Close() {
    std::lock_guard lock(impl_->Mutex());
    if (!initialised_) return;
    if (fileOutput_) WriteOwnRecord("Logging::Close()", __LINE__, L"Logging closed");
    auto core = boost::log::core::get();
    core->flush();
    StopFileOutput();
    core->remove_all_sinks();
    initialised_ = false;
}

bool Logging::DeleteLogFiles(const std::wstring& folder, const std::wstring& prefix) {
    std::lock_guard lock(impl_->Mutex());
    const std::regex pattern(EscapeForRegex(BaseName(prefix)) + R"(_.*\.(log|eml|zip))");
    bool allRemoved = true;
    for (const auto& entry : std::filesystem::directory_iterator(ToNarrowString(folder))) {
        std::error_code error;
        if (!entry.is_regular_file(error)) continue;
        if (!std::regex_match(entry.path().filename().string(), pattern)) continue;
        if (!std::filesystem::remove(entry.path(), error)) allRemoved = false;
    }
    return allRemoved;
}

void Logging::StopFileOutput() {
    boost::log::core::get()->set_logging_enabled(false);
    impl_->CloseFileSink();
    fileOutput_ = false;
}

}  // namespace orlisk
