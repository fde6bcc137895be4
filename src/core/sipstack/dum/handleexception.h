#pragma once

#include "sipstack/message/baseexception.h"

namespace sip {

// Thrown when a handle is used whose object no longer exists.
class HandleException : public BaseException {
public:
    using BaseException::BaseException;
};

}  // namespace sip
