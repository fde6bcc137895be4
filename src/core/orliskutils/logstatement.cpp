#include "orliskutils/logstatement.h"

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sources/global_logger_storage.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_channel_logger.hpp>

#include "orliskutils/textconversion.h"

namespace orlisk {

namespace {

// The process-wide logger. Each record carries, besides the global attributes the logging front
// end adds ("LineID", "TimeStamp", "ThreadID", "Scope"):
//   "Severity" int, "Channel" const LogChannel*, "Line" int, "File" std::string,
//   "Function" std::string, "UseCase" std::wstring (only when given), and the wide message.
using GlobalLoggerType = boost::log::sources::wseverity_channel_logger_mt<int, const LogChannel*>;
BOOST_LOG_INLINE_GLOBAL_LOGGER_DEFAULT(GlobalLogger, GlobalLoggerType)

// boost.log starts enabled and, without sinks, prints to the console. Nothing is written anywhere
// until the logging front end enables file output, so the core starts disabled.
const bool g_coreStartsDisabled = [] {
    boost::log::core::get()->set_logging_enabled(false);
    return true;
}();

template <typename T>
void AddValue(boost::log::record& rec, const char* name, T value) {
    rec.attribute_values().insert(name,
                                  boost::log::attributes::make_attribute_value(std::move(value)));
}

}  // namespace

struct LogStatement::Record {
    explicit Record(boost::log::record&& r) : rec(std::move(r)) {}
    boost::log::record rec;
    std::wostringstream stream;
};

bool IsLoggingEnabled() { return boost::log::core::get()->get_logging_enabled(); }

LogStatement::LogStatement(const LogChannel& channel, int severity, int line, const char* file,
                           const char* function, const wchar_t* useCase) {
    if (!IsLoggingEnabled()) return;
    auto& logger = GlobalLogger::get();
    boost::log::record rec = logger.open_record(
        (boost::log::keywords::severity = severity, boost::log::keywords::channel = &channel));
    if (!rec) return;
    AddValue(rec, "Line", line);
    AddValue(rec, "File", std::string(file ? file : ""));
    AddValue(rec, "Function", std::string(function ? function : ""));
    if (useCase) AddValue(rec, "UseCase", std::wstring(useCase));
    record_ = std::make_unique<Record>(std::move(rec));
}

// A statement left by an exception while its message was built is dropped.
LogStatement::~LogStatement() = default;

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
    {
        boost::log::wrecord_ostream out(record_->rec);
        out << record_->stream.str();
        out.flush();
    }
    GlobalLogger::get().push_record(std::move(record_->rec));
    record_.reset();
}

}  // namespace orlisk
