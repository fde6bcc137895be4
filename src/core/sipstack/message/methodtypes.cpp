#include "sipstack/message/methodtypes.h"

#include <array>

namespace sip {
namespace {

const std::array<std::string, UNKNOWN + 1> kNames = {
    "ACK",   "BYE",     "CANCEL", "INFO",     "INVITE",    "MESSAGE", "NOTIFY", "OPTIONS",
    "PRACK", "PUBLISH", "REFER",  "REGISTER", "SUBSCRIBE", "UPDATE",  "UNKNOWN"};

}  // namespace

MethodTypes getMethodType(std::string_view name) {
    for (int i = 0; i < UNKNOWN; ++i) {
        if (kNames[i] == name) {
            return static_cast<MethodTypes>(i);
        }
    }
    return UNKNOWN;
}

const std::string& getMethodName(MethodTypes method) { return kNames.at(method); }

}  // namespace sip
