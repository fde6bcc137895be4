#include "orliskutils/loggingimpl.h"

#include <cstdio>
#include <string_view>

#include <sys/types.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/utility/exception_handler.hpp>
#include <boost/make_shared.hpp>

#include "orliskutils/logchannel.h"
#include "orliskutils/logfacet.h"

namespace orlisk {

namespace {

namespace logging = boost::log;
namespace keywords = boost::log::keywords;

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

void LoggingImpl::OpenFileSink(const std::filesystem::path& folder, const std::string& baseName,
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
    sink_ = std::move(sink);
}

void LoggingImpl::SuppressWriteErrors() {
    if (sink_) sink_->set_exception_handler(logging::make_exception_suppressor());
}

void LoggingImpl::FlushFileSink() {
    if (sink_) sink_->flush();
}

void LoggingImpl::CloseFileSink() {
    if (!sink_) return;
    logging::core::get()->remove_sink(sink_);
    sink_.reset();
}

}  // namespace orlisk
