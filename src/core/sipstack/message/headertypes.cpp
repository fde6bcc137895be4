#include "sipstack/message/headertypes.h"

#include <array>
#include <unordered_map>

#include "sipstack/message/sipchars.h"

namespace sip::headers {
namespace {

struct Info {
    HeaderType type;
    std::string name;
    char compact;
    bool commaList;
};

// RFC 3261 7.3.3 and later RFCs give the compact forms.
const std::array<Info, static_cast<std::size_t>(HeaderType::Unknown)> kInfo = {{
    {HeaderType::Accept, "Accept", 0, true},
    {HeaderType::AcceptEncoding, "Accept-Encoding", 0, true},
    {HeaderType::AcceptLanguage, "Accept-Language", 0, true},
    {HeaderType::AlertInfo, "Alert-Info", 0, true},
    {HeaderType::Allow, "Allow", 0, true},
    {HeaderType::AllowEvents, "Allow-Events", 'u', true},
    {HeaderType::AuthenticationInfo, "Authentication-Info", 0, false},
    {HeaderType::Authorization, "Authorization", 0, false},
    {HeaderType::CallId, "Call-ID", 'i', false},
    {HeaderType::CallInfo, "Call-Info", 0, true},
    {HeaderType::Contact, "Contact", 'm', true},
    {HeaderType::ContentDisposition, "Content-Disposition", 0, false},
    {HeaderType::ContentEncoding, "Content-Encoding", 'e', false},
    {HeaderType::ContentId, "Content-ID", 0, false},
    {HeaderType::ContentLanguage, "Content-Language", 0, true},
    {HeaderType::ContentLength, "Content-Length", 'l', false},
    {HeaderType::ContentTransferEncoding, "Content-Transfer-Encoding", 0, false},
    {HeaderType::ContentType, "Content-Type", 'c', false},
    {HeaderType::CSeq, "CSeq", 0, false},
    {HeaderType::Date, "Date", 0, false},
    {HeaderType::Diversion, "Diversion", 0, true},
    {HeaderType::ErrorInfo, "Error-Info", 0, true},
    {HeaderType::Event, "Event", 'o', false},
    {HeaderType::Expires, "Expires", 0, false},
    {HeaderType::From, "From", 'f', false},
    {HeaderType::HistoryInfo, "History-Info", 0, true},
    {HeaderType::Join, "Join", 0, false},
    {HeaderType::MaxForwards, "Max-Forwards", 0, false},
    {HeaderType::MinExpires, "Min-Expires", 0, false},
    {HeaderType::MinSE, "Min-SE", 0, false},
    {HeaderType::Organization, "Organization", 0, false},
    {HeaderType::PAssertedIdentity, "P-Asserted-Identity", 0, true},
    {HeaderType::PPreferredIdentity, "P-Preferred-Identity", 0, true},
    {HeaderType::Path, "Path", 0, true},
    {HeaderType::Privacy, "Privacy", 0, true},
    {HeaderType::ProxyAuthenticate, "Proxy-Authenticate", 0, false},
    {HeaderType::ProxyAuthorization, "Proxy-Authorization", 0, false},
    {HeaderType::ProxyRequire, "Proxy-Require", 0, true},
    {HeaderType::RecordRoute, "Record-Route", 0, true},
    {HeaderType::ReferTo, "Refer-To", 'r', false},
    {HeaderType::ReferredBy, "Referred-By", 'b', false},
    {HeaderType::Replaces, "Replaces", 0, false},
    {HeaderType::ReplyTo, "Reply-To", 0, false},
    {HeaderType::Require, "Require", 0, true},
    {HeaderType::RetryAfter, "Retry-After", 0, false},
    {HeaderType::Route, "Route", 0, true},
    {HeaderType::RSeq, "RSeq", 0, false},
    {HeaderType::Server, "Server", 0, false},
    {HeaderType::ServiceRoute, "Service-Route", 0, true},
    {HeaderType::SessionExpires, "Session-Expires", 'x', false},
    {HeaderType::SIPETag, "SIP-ETag", 0, false},
    {HeaderType::SIPIfMatch, "SIP-If-Match", 0, false},
    {HeaderType::Subject, "Subject", 's', false},
    {HeaderType::SubscriptionState, "Subscription-State", 0, false},
    {HeaderType::Supported, "Supported", 'k', true},
    {HeaderType::To, "To", 't', false},
    {HeaderType::Unsupported, "Unsupported", 0, true},
    {HeaderType::UserAgent, "User-Agent", 0, false},
    {HeaderType::Via, "Via", 'v', true},
    {HeaderType::Warning, "Warning", 0, true},
    {HeaderType::WWWAuthenticate, "WWW-Authenticate", 0, false},
}};

// Header names compare without case (RFC 3261 7.3.1); the map hashes and compares that way so
// that a lookup needs no lower-cased copy of the name.
struct NoCaseHash {
    std::size_t operator()(std::string_view name) const {
        std::size_t hash = 14695981039346656037ull;
        for (char c : name) {
            hash = (hash ^ static_cast<unsigned char>(chars::Lower(c))) * 1099511628211ull;
        }
        return hash;
    }
};

struct NoCaseEqual {
    bool operator()(std::string_view a, std::string_view b) const { return chars::IEquals(a, b); }
};

const std::array<std::string, 26> kCompactNames = [] {
    std::array<std::string, 26> names;
    for (int i = 0; i < 26; ++i) {
        names[i] = std::string(1, static_cast<char>('a' + i));
    }
    return names;
}();

const std::unordered_map<std::string_view, HeaderType, NoCaseHash, NoCaseEqual>& ByName() {
    static const auto* const map = [] {
        auto* m = new std::unordered_map<std::string_view, HeaderType, NoCaseHash, NoCaseEqual>();
        for (const Info& info : kInfo) {
            (*m)[info.name] = info.type;
            if (info.compact != 0) {
                (*m)[kCompactNames.at(info.compact - 'a')] = info.type;
            }
        }
        return m;
    }();
    return *map;
}

}  // namespace

const std::string& CanonicalName(HeaderType type) {
    return kInfo.at(static_cast<std::size_t>(type)).name;
}

HeaderType TypeOf(std::string_view name) {
    const auto& map = ByName();
    const auto found = map.find(name);
    return found == map.end() ? HeaderType::Unknown : found->second;
}

bool IsCommaList(HeaderType type) {
    return type != HeaderType::Unknown && kInfo.at(static_cast<std::size_t>(type)).commaList;
}

}  // namespace sip::headers
