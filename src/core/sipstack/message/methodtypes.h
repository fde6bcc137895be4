#pragma once

#include <string>
#include <string_view>

namespace sip {

// The SIP methods the stack knows; anything else is UNKNOWN and keeps its text.
enum MethodTypes {
    ACK,
    BYE,
    CANCEL,
    INFO,
    INVITE,
    MESSAGE,
    NOTIFY,
    OPTIONS,
    PRACK,
    PUBLISH,
    REFER,
    REGISTER,
    SUBSCRIBE,
    UPDATE,
    UNKNOWN
};

// Method names are case-sensitive (RFC 3261 7.1).
MethodTypes getMethodType(std::string_view name);
const std::string& getMethodName(MethodTypes method);

}  // namespace sip
