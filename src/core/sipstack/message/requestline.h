#pragma once

#include <string>
#include <string_view>

#include "sipstack/message/methodtypes.h"
#include "sipstack/message/uri.h"

namespace sip {

// "Method SP Request-URI SP SIP-Version" (RFC 3261 7.1). A value type.
class RequestLine {
public:
    RequestLine() = default;
    RequestLine(MethodTypes method, const Uri& uri);
    explicit RequestLine(std::string_view text) { parse(text); }

    MethodTypes method() const { return getMethodType(mMethod); }
    void setMethod(MethodTypes method) { mMethod = getMethodName(method); }
    std::string& unknownMethodName() { return mMethod; }
    const std::string& unknownMethodName() const { return mMethod; }
    Uri& uri() { return mUri; }
    const Uri& uri() const { return mUri; }
    const std::string& getSipVersion() const { return mVersion; }

    // Strict: single spaces, no surrounding white space, version SIP/2.0.
    void parse(std::string_view text);
    void encode(std::string& out) const;

private:
    std::string mMethod;
    Uri mUri;
    std::string mVersion = "SIP/2.0";
};

}  // namespace sip
