#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "sipstack/message/baseexception.h"

namespace sip {

// Thrown for malformed SIP text. Says what was being parsed (`context`), where the fault was
// found (byte offset into that text) and why; a server answers 400 to a request that causes it.
class ParseException : public BaseException {
public:
    ParseException(const std::string& reason, std::string_view context, std::size_t position);

    const std::string& reason() const { return mReason; }
    const std::string& context() const { return mContext; }
    std::size_t position() const { return mPosition; }

private:
    std::string mReason;
    std::string mContext;
    std::size_t mPosition;
};

}  // namespace sip
