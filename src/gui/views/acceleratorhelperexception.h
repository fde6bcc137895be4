#pragma once

#include <string>

#include <boost/exception/exception.hpp>
#include <boost/exception/info.hpp>

namespace gui {

using err_file = boost::error_info<struct tag_err_file, std::string>;
using err_line = boost::error_info<struct tag_err_line, int>;
using err_msg = boost::error_info<struct tag_err_msg, std::string>;
using err_path = boost::error_info<struct tag_err_path, std::string>;

// Why the keyboard bindings could not be saved: the message, where it was raised and, once the
// folder exists, the bindings file's path. The keyboard-binding editor catches it and tells the
// user.
struct AcceleratorHelperException : virtual boost::exception {};

}  // namespace gui
