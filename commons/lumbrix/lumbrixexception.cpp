#include "lumbrix/lumbrixexception.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/get_error_info.hpp>

namespace lumbrix {

std::string DiagnosticText(const LumbrixException& exception) {
    return boost::diagnostic_information(exception);
}

std::string MessageOf(const LumbrixException& exception) {
    const std::string* message = boost::get_error_info<err_msg>(exception);
    return message ? *message : std::string();
}

}  // namespace lumbrix
