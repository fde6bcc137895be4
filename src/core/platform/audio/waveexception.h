#pragma once

#include <boost/exception/exception.hpp>
#include <exception>

#include "platform/audio/waveerrorinfo.h"

namespace wave {

// The failure of loading or playing a sound. Raised default-constructed, with the message, the
// code, the raise site and (for load failures) the file name attached as wave error information.
struct WaveException : virtual std::exception, virtual boost::exception {};

}  // namespace wave
