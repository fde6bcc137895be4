#pragma once

#include <cerrno>
#include <exception>
#include <string>

#include <boost/exception/exception.hpp>
#include <boost/exception/info.hpp>

namespace lumbrix {

using err_msg = boost::error_info<struct err_msg_tag, std::string>;
using err_code = boost::error_info<struct err_code_tag, int>;
using err_file = boost::error_info<struct err_file_tag, std::string>;
using err_line = boost::error_info<struct err_line_tag, int>;

// The add-in's own failures: a message, the system error code read right after the failed call,
// and where it was thrown. COM entry points turn it into E_FAIL.
struct LumbrixException : virtual std::exception, virtual boost::exception {
    const char* what() const noexcept override { return "LumbrixException"; }
};

// Boost's diagnostic text: throw location, type and one line per entry.
std::string DiagnosticText(const LumbrixException& exception);

// The message a LumbrixException carries, empty when it has none.
std::string MessageOf(const LumbrixException& exception);

}  // namespace lumbrix

// Throws a LumbrixException with `message` and the current errno.
#define LUMBRIX_THROW(message)                                                  \
    do {                                                                        \
        const int lumbrixErrno = errno;                                         \
        throw ::lumbrix::LumbrixException()                                     \
            << ::lumbrix::err_msg(message) << ::lumbrix::err_code(lumbrixErrno) \
            << ::lumbrix::err_file(__FILE__) << ::lumbrix::err_line(__LINE__);  \
    } while (false)
