#include "orliskutils/logstatement.h"

#include <atomic>

#include "orliskutils/ilogbackend.h"
#include "orliskutils/textconversion.h"

namespace orlisk {

namespace {

std::atomic<ILogBackend*> g_activeBackend{nullptr};

}  // namespace

struct LogStatement::Record {
    ILogBackend* backend = nullptr;
    void* handle = nullptr;
    std::wostringstream stream;
};

void SetActiveLogBackend(ILogBackend* backend) { g_activeBackend.store(backend); }

bool IsLoggingEnabled() { return g_activeBackend.load() != nullptr; }

LogStatement::LogStatement(const LogChannel& channel, int severity, int line, const char* file,
                           const char* function, const wchar_t* useCase) {
    ILogBackend* backend = g_activeBackend.load();
    if (!backend) return;
    void* handle = backend->OpenRecord(channel, severity, line, file, function, useCase);
    if (!handle) return;
    record_ = std::make_unique<Record>();
    record_->backend = backend;
    record_->handle = handle;
}

// A statement left by an exception while its message was built is dropped.
LogStatement::~LogStatement() {
    if (record_) record_->backend->DropRecord(record_->handle);
}

std::wostream& LogStatement::Stream() { return record_->stream; }

LogStatement& LogStatement::operator<<(const char* text) {
    return *this << std::string_view(text ? text : "");
}
LogStatement& LogStatement::operator<<(const std::string& text) {
    return *this << std::string_view(text);
}
LogStatement& LogStatement::operator<<(std::string_view text) {
    Stream() << Utf8ToWideString(text);
    return *this;
}
LogStatement& LogStatement::operator<<(const wchar_t* text) {
    Stream() << (text ? text : L"");
    return *this;
}
LogStatement& LogStatement::operator<<(const std::wstring& text) {
    Stream() << text;
    return *this;
}

void LogStatement::Push() {
    if (!record_) return;
    const std::unique_ptr<Record> record = std::move(record_);
    record->backend->PushRecord(record->handle, record->stream.str());
}

}  // namespace orlisk
