#pragma once

#include <string>
#include <string_view>

#include "sipstack/message/parameters.h"

namespace sip {

// A "<absoluteURI> *(;param)" header value whose URI need not be SIP (Alert-Info, Call-Info,
// Error-Info): the URI is kept as text. A value type.
class GenericUri : public Parameters {
public:
    GenericUri() = default;
    explicit GenericUri(std::string_view text);

    std::string& uri() { return mUri; }
    const std::string& uri() const { return mUri; }

    void parse(std::string_view text);
    void encode(std::string& out) const;

private:
    std::string mUri;
};

}  // namespace sip
