#pragma once

#include "sipstack/message/baseexception.h"

namespace sip {

// Thrown at once, before anything is sent, when the application asks a usage for an operation
// its current state does not allow (an answer with no offer pending, a second offer while one
// is under way, ...). The usage is left as it was, so the caller may try again later.
class UsageUseException : public BaseException {
public:
    using BaseException::BaseException;
};

}  // namespace sip
