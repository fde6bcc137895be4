#pragma once

#include <string>

#include <boost/exception/error_info.hpp>
#include <boost/exception/exception.hpp>

// Error information attached to the platform layer's exceptions; catchers log the exception's
// diagnostic text, which prints each value under its tag's name.
namespace mdl {
using err_file = boost::error_info<struct tag_err_file, std::string>;
using err_line = boost::error_info<struct tag_err_line, int>;
using err_code = boost::error_info<struct tag_err_code, int>;
using err_msg = boost::error_info<struct tag_err_msg, std::string>;
}  // namespace mdl
