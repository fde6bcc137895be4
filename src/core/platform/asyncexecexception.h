#pragma once

#include "platform/errorinfo.h"

namespace mdl {

// Thrown when a timer cannot be started. Deliberately not a std::exception: handlers of those
// do not catch it.
struct AsyncExecException : virtual boost::exception {};

}  // namespace mdl
