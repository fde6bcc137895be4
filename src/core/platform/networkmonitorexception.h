#pragma once

#include <boost/exception/error_info.hpp>
#include <boost/exception/exception.hpp>
#include <exception>
#include <string>

namespace mdl::network {

using err_code = boost::error_info<struct tag_err_code, int>;
using err_msg = boost::error_info<struct tag_err_msg, std::string>;

// Raised by a network check when the system's interface list cannot be read; carries the system
// error number (err_code) and a message (err_msg). The polling monitor counts it as one failed
// check.
struct NetworkMonitorException : virtual std::exception, virtual boost::exception {
    const char* what() const noexcept override { return "mdl::network::NetworkMonitorException"; }
};

}  // namespace mdl::network
