#include "orliskutils/logbackend.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include <sys/types.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/log/attributes/clock.hpp>
#include <boost/log/attributes/counter.hpp>
#include <boost/log/attributes/function.hpp>
#include <boost/log/attributes/named_scope.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sources/global_logger_storage.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_channel_logger.hpp>
#include <boost/log/utility/exception_handler.hpp>
#include <boost/make_shared.hpp>

#include "orliskutils/logchannel.h"
#include "orliskutils/logfacet.h"
#include "orliskutils/logstatement.h"

namespace orlisk {

namespace {

namespace logging = boost::log;
namespace keywords = boost::log::keywords;

// The process-wide logger. Each record carries, besides the global attributes:
//   "Severity" int, "Channel" const LogChannel*, "Line" int, "File" std::string,
//   "Function" std::string, "UseCase" std::wstring (only when given), and the wide message.
using GlobalLoggerType = logging::sources::wseverity_channel_logger_mt<int, const LogChannel*>;
BOOST_LOG_INLINE_GLOBAL_LOGGER_DEFAULT(GlobalLogger, GlobalLoggerType)

// The log lines show the kernel's thread id, the one tools like top and gdb show.
pid_t CurrentOsThreadId() { return ::gettid(); }

template <typename T>
void AddValue(logging::record& rec, const char* name, T value) {
    rec.attribute_values().insert(name,
                                  logging::attributes::make_attribute_value(std::move(value)));
}

// The level column of a log line, by severity (trace, debug, info, message, warning, error,
// fatal).
const char* LevelText(int severity) {
    static constexpr const char* kLevels[] = {"3", "4", "2", "2", "1", "0", "0"};
    return severity >= 0 && severity <= 6 ? kLevels[severity] : "-1";
}

// "HH:MM:SS.mmm ": the local time cut to milliseconds.
void WriteTime(const logging::record_view& rec, logging::formatting_ostream& out) {
    const auto stamp = logging::extract<boost::posix_time::ptime>("TimeStamp", rec);
    if (stamp) {
        const auto time = stamp->time_of_day();
        const auto ms = time.fractional_seconds() * 1000 / time.ticks_per_second();
        char text[32];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(time.hours()),
                      static_cast<int>(time.minutes()), static_cast<int>(time.seconds()),
                      static_cast<int>(ms));
        out << text;
    }
    out << ' ';
}

// "{0412} ": the writing thread's OS id in decimal, at least four digits.
void WriteThreadId(const logging::record_view& rec, logging::formatting_ostream& out) {
    const auto id = logging::extract<pid_t>("ThreadID", rec);
    char text[24];
    std::snprintf(text, sizeof text, "{%04d} ", id ? static_cast<int>(*id) : 0);
    out << text;
}

std::string_view FileNamePart(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// One log line: time {thread} [level] |channel|function|use case|message||file|line
// Wide parts go through the stream's locale, whose LogFacet makes them UTF-8.
void FormatLogLine(const logging::record_view& rec, logging::formatting_ostream& out) {
    WriteTime(rec, out);
    WriteThreadId(rec, out);
    const auto severity = logging::extract<int>("Severity", rec);
    out << '[' << (severity ? LevelText(*severity) : "-1") << "] |";
    if (const auto channel = logging::extract<const LogChannel*>("Channel", rec);
        channel && *channel)
        out << (*channel)->Name();
    out << '|';
    if (const auto function = logging::extract<std::string>("Function", rec)) out << *function;
    out << '|';
    if (const auto useCase = logging::extract<std::wstring>("UseCase", rec)) out << *useCase;
    out << '|';
    if (const auto message = logging::extract<std::wstring>("Message", rec)) out << *message;
    out << "||";
    if (const auto file = logging::extract<std::string>("File", rec)) out << FileNamePart(*file);
    out << '|';
    if (const auto line = logging::extract<int>("Line", rec)) out << *line;
}

// The base name goes into a boost.log file name pattern, where '%' starts a placeholder.
std::string EscapePercent(const std::string& baseName) {
    std::string escaped;
    for (char c : baseName) {
        if (c == '%') escaped += '%';
        escaped += c;
    }
    return escaped;
}

}  // namespace

LogBackend::LogBackend() {
    namespace attrs = logging::attributes;
    auto core = logging::core::get();
    core->add_global_attribute("LineID", attrs::counter<unsigned int>(1));
    core->add_global_attribute("TimeStamp", attrs::local_clock());
    core->add_global_attribute("ThreadID", attrs::make_function(&CurrentOsThreadId));
    core->add_global_attribute("Scope", attrs::named_scope());
    // Without a sink the core would print to the console: it runs only while the file sink is in.
    core->set_logging_enabled(false);
}

// Only records of a known severity below the level are left out.
void LogBackend::SetLevel(int level, const LogChannel* ownChannel) {
    logging::core::get()->set_filter(
        [level, ownChannel](const logging::attribute_value_set& values) {
            const auto severity = values["Severity"].extract<int>();
            if (!severity || *severity < sev::trace || *severity >= level) return true;
            const auto channel = values["Channel"].extract<const LogChannel*>();
            return channel && *channel == ownChannel;
        });
}

void* LogBackend::OpenRecord(const LogChannel& channel, int severity, int line, const char* file,
                             const char* function, const wchar_t* useCase) {
    logging::record rec = GlobalLogger::get().open_record(
        (keywords::severity = severity, keywords::channel = &channel));
    if (!rec) return nullptr;
    AddValue(rec, "Line", line);
    AddValue(rec, "File", std::string(file ? file : ""));
    AddValue(rec, "Function", std::string(function ? function : ""));
    if (useCase) AddValue(rec, "UseCase", std::wstring(useCase));
    return new logging::record(std::move(rec));
}

void LogBackend::PushRecord(void* record, const std::wstring& message) {
    std::unique_ptr<logging::record> rec(static_cast<logging::record*>(record));
    {
        logging::wrecord_ostream out(*rec);
        out << message;
        out.flush();
    }
    GlobalLogger::get().push_record(std::move(*rec));
}

void LogBackend::DropRecord(void* record) { delete static_cast<logging::record*>(record); }

void LogBackend::OpenFileSink(const std::filesystem::path& folder, const std::string& baseName,
                              FileLimits limits) {
    const boost::filesystem::path target(folder.string());
    auto backend = boost::make_shared<logging::sinks::text_file_backend>(
        keywords::file_name = target / (EscapePercent(baseName) + "_%Y-%m-%d-%3N.log"),
        keywords::rotation_size = limits.rotationSize, keywords::auto_flush = true);
    backend->set_file_collector(logging::sinks::file::make_collector(
        keywords::target = target, keywords::max_size = limits.collectedMaxSize));
    backend->scan_for_files(logging::sinks::file::scan_matching, true);

    auto sink = boost::make_shared<FileSink>(backend);
    sink->set_formatter(&FormatLogLine);
    sink->imbue(std::locale(std::locale(), new LogFacet));
    logging::core::get()->add_sink(sink);
    logging::core::get()->set_logging_enabled(true);
    sink_ = std::move(sink);
}

void LogBackend::SuppressWriteErrors() {
    if (sink_) sink_->set_exception_handler(logging::make_exception_suppressor());
}

void LogBackend::FlushFileSink() {
    if (sink_) sink_->flush();
}

void LogBackend::CloseFileSink() {
    if (!sink_) return;
    logging::core::get()->set_logging_enabled(false);
    logging::core::get()->remove_sink(sink_);
    sink_.reset();
}

}  // namespace orlisk

extern "C" __attribute__((visibility("default"))) orlisk::ILogBackend* dialcraft_log_backend(
    int version) {
    if (version != orlisk::ILogBackend::kVersion) return nullptr;
    // Never destroyed: records may still be written while the process's statics go.
    static orlisk::LogBackend* const backend = new orlisk::LogBackend;
    return backend;
}
