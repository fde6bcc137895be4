#pragma once

#include <string>
#include <string_view>

#include "sipstack/message/parameters.h"
#include "sipstack/message/uri.h"

namespace sip {

// A name-addr or bare-URI header value (From, To, Contact, Route, Refer-To, ...): an optional
// display name, a URI and the header's own parameters (RFC 3261 20.10). "*" in a Contact is the
// all-contacts form. A value type.
class NameAddr : public Parameters {
public:
    NameAddr() = default;
    explicit NameAddr(std::string_view text);
    explicit NameAddr(const Uri& uri) : mUri(uri) {}

    std::string& displayName() { return mDisplayName; }
    const std::string& displayName() const { return mDisplayName; }
    Uri& uri() { return mUri; }
    const Uri& uri() const { return mUri; }
    bool isAllContacts() const { return mAllContacts; }
    void setAllContacts() { mAllContacts = true; }

    void parse(std::string_view text);
    void encode(std::string& out) const;
    std::string toString() const;

    // Compares the URIs (RFC 3261 19.1.4); display names and parameters do not take part.
    bool operator==(const NameAddr& other) const { return mUri == other.mUri; }
    bool operator<(const NameAddr& other) const { return mUri < other.mUri; }

private:
    void parseAngled(class ParseBuffer& pb);

    std::string mDisplayName;
    Uri mUri;
    bool mAllContacts = false;
};

}  // namespace sip
