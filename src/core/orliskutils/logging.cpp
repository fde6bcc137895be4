#include "orliskutils/logging.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string_view>
#include <system_error>

#include <sys/types.h>
#include <unistd.h>

#include <stdexcept>

#include "orliskutils/ilogbackend.h"
#include "orliskutils/loadlogbackend.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace orlisk {

namespace {

LogChannel g_logChannel(L"log");

int LevelFromEnvironment() {
    static constexpr std::string_view kNames[] = {"trace",   "debug", "info", "message",
                                                  "warning", "error", "fatal"};
    const char* value = std::getenv("DIALCRAFT_LOG_LEVEL");
    const std::string_view name = value ? value : "";
    for (int severity = sev::trace; severity <= sev::fatal; ++severity)
        if (name == kNames[severity]) return severity;
    return sev::debug;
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

Logging::Logging() : initialised_(true), fileOutput_(false), level_(LevelFromEnvironment()) {}

Logging::~Logging() {
    try {
        Close();
    } catch (...) {
        // A destructor has nobody left to report to; the records are lost either way.
    }
}

void Logging::EnableFileOutput(const std::wstring& folder, const std::wstring& prefix) {
    std::lock_guard lock(mutex_);
    if (fileOutput_ || !initialised_) return;
    if (!backend_) {
        std::string error;
        backend_ = LoadLogBackend(error);
        if (!backend_) throw std::runtime_error("no log backend: " + error);
    }
    // The front end's own records (the file's first and last lines) always pass.
    backend_->SetLevel(level_, &g_logChannel);
    backend_->OpenFileSink(ToNarrowString(folder), BaseName(prefix), ILogBackend::kDefaultLimits);
    SetActiveLogBackend(backend_);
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
    backend_->SuppressWriteErrors();
}

void Logging::DisableFileOutput() {
    std::lock_guard lock(mutex_);
    if (!fileOutput_) return;
    WriteOwnRecord("Logging::DisableFileOutput()", __LINE__, L"File logging stopped");
    StopFileOutput();
}

void Logging::FlushLogFiles() {
    std::lock_guard lock(mutex_);
    if (!fileOutput_) return;
    WriteOwnRecord("Logging::FlushLogFiles()", __LINE__, L"Log file flushed");
    backend_->FlushFileSink();
}

void Logging::Close() {
    std::lock_guard lock(mutex_);
    if (!initialised_) return;
    if (fileOutput_) {
        WriteOwnRecord("Logging::Close()", __LINE__, L"Logging closed");
        StopFileOutput();
    }
    initialised_ = false;
}

bool Logging::DeleteLogFiles(const std::wstring& folder, const std::wstring& prefix) {
    std::lock_guard lock(mutex_);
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
    SetActiveLogBackend(nullptr);
    backend_->CloseFileSink();
    fileOutput_ = false;
}

}  // namespace orlisk
