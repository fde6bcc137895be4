#pragma once

#include <boost/exception/error_info.hpp>
#include <boost/exception/exception.hpp>
#include <string>

// Error information of the wave player, the line controls and the voice environment. These tags
// are distinct from mdl's (platform/errorinfo.h): catchers log the diagnostic text, which names
// each value by its tag's type, so the log shows which layer raised.
namespace wave {
using err_file = boost::error_info<struct tag_err_file, std::string>;
using err_line = boost::error_info<struct tag_err_line, int>;
using err_code = boost::error_info<struct tag_err_code, int>;
using err_msg = boost::error_info<struct tag_err_msg, std::string>;
using err_source_filename = boost::error_info<struct tag_err_source_filename, std::string>;
}  // namespace wave
