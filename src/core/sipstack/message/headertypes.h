#pragma once

#include <string>
#include <string_view>

namespace sip {

class Auth;
class CallID;
class CSeqCategory;
class DateCategory;
class GenericUri;
class Mime;
class NameAddr;
class StringCategory;
class Token;
class UInt32Category;
class Via;
class WarningCategory;

// The headers the stack knows by name; every other header is an extension header.
enum class HeaderType {
    Accept,
    AcceptEncoding,
    AcceptLanguage,
    AlertInfo,
    Allow,
    AllowEvents,
    AuthenticationInfo,
    Authorization,
    CallId,
    CallInfo,
    Contact,
    ContentDisposition,
    ContentEncoding,
    ContentId,
    ContentLanguage,
    ContentLength,
    ContentTransferEncoding,
    ContentType,
    CSeq,
    Date,
    Diversion,
    ErrorInfo,
    Event,
    Expires,
    From,
    HistoryInfo,
    Join,
    MaxForwards,
    MinExpires,
    MinSE,
    Organization,
    PAssertedIdentity,
    PPreferredIdentity,
    Path,
    Privacy,
    ProxyAuthenticate,
    ProxyAuthorization,
    ProxyRequire,
    RecordRoute,
    ReferTo,
    ReferredBy,
    Replaces,
    ReplyTo,
    Require,
    RetryAfter,
    Route,
    RSeq,
    Server,
    ServiceRoute,
    SessionExpires,
    SIPETag,
    SIPIfMatch,
    Subject,
    SubscriptionState,
    Supported,
    To,
    Unsupported,
    UserAgent,
    Via,
    Warning,
    WWWAuthenticate,
    Unknown
};

namespace headers {

// The header's name as the stack writes it.
const std::string& CanonicalName(HeaderType type);
// The known header with this full or compact name (without case), or Unknown.
HeaderType TypeOf(std::string_view name);
// Whether the header's values are a comma-separated list (RFC 3261 7.3.1).
bool IsCommaList(HeaderType type);

}  // namespace headers

// Typed header access tags: `msg.header(h_To)` is a NameAddr, `msg.header(h_Contacts)` the list
// of Contact values.
template <class T>
struct SingleHeader {
    HeaderType type;
};
template <class T>
struct MultiHeader {
    HeaderType type;
};
struct RequestLineTag {};
struct StatusLineTag {};

inline constexpr RequestLineTag h_RequestLine{};
inline constexpr StatusLineTag h_StatusLine{};

inline constexpr MultiHeader<Mime> h_Accepts{HeaderType::Accept};
inline constexpr MultiHeader<Token> h_AcceptEncodings{HeaderType::AcceptEncoding};
inline constexpr MultiHeader<Token> h_AcceptLanguages{HeaderType::AcceptLanguage};
inline constexpr MultiHeader<GenericUri> h_AlertInfos{HeaderType::AlertInfo};
inline constexpr MultiHeader<Token> h_Allows{HeaderType::Allow};
inline constexpr MultiHeader<Token> h_AllowEvents{HeaderType::AllowEvents};
inline constexpr SingleHeader<Auth> h_AuthenticationInfo{HeaderType::AuthenticationInfo};
inline constexpr MultiHeader<Auth> h_Authorizations{HeaderType::Authorization};
inline constexpr SingleHeader<CallID> h_CallId{HeaderType::CallId};
inline constexpr SingleHeader<CallID> h_CallID{HeaderType::CallId};
inline constexpr MultiHeader<GenericUri> h_CallInfos{HeaderType::CallInfo};
inline constexpr MultiHeader<NameAddr> h_Contacts{HeaderType::Contact};
inline constexpr SingleHeader<Token> h_ContentDisposition{HeaderType::ContentDisposition};
inline constexpr SingleHeader<Token> h_ContentEncoding{HeaderType::ContentEncoding};
inline constexpr SingleHeader<StringCategory> h_ContentId{HeaderType::ContentId};
inline constexpr MultiHeader<Token> h_ContentLanguages{HeaderType::ContentLanguage};
inline constexpr SingleHeader<UInt32Category> h_ContentLength{HeaderType::ContentLength};
inline constexpr SingleHeader<StringCategory> h_ContentTransferEncoding{
    HeaderType::ContentTransferEncoding};
inline constexpr SingleHeader<Mime> h_ContentType{HeaderType::ContentType};
inline constexpr SingleHeader<CSeqCategory> h_CSeq{HeaderType::CSeq};
inline constexpr SingleHeader<DateCategory> h_Date{HeaderType::Date};
inline constexpr MultiHeader<NameAddr> h_Diversions{HeaderType::Diversion};
inline constexpr MultiHeader<GenericUri> h_ErrorInfos{HeaderType::ErrorInfo};
inline constexpr SingleHeader<Token> h_Event{HeaderType::Event};
inline constexpr SingleHeader<UInt32Category> h_Expires{HeaderType::Expires};
inline constexpr SingleHeader<NameAddr> h_From{HeaderType::From};
inline constexpr MultiHeader<NameAddr> h_HistoryInfos{HeaderType::HistoryInfo};
inline constexpr SingleHeader<CallID> h_Join{HeaderType::Join};
inline constexpr SingleHeader<UInt32Category> h_MaxForwards{HeaderType::MaxForwards};
inline constexpr SingleHeader<UInt32Category> h_MinExpires{HeaderType::MinExpires};
inline constexpr SingleHeader<UInt32Category> h_MinSE{HeaderType::MinSE};
inline constexpr SingleHeader<StringCategory> h_Organization{HeaderType::Organization};
inline constexpr MultiHeader<NameAddr> h_PAssertedIdentities{HeaderType::PAssertedIdentity};
inline constexpr MultiHeader<NameAddr> h_PPreferredIdentities{HeaderType::PPreferredIdentity};
inline constexpr MultiHeader<NameAddr> h_Paths{HeaderType::Path};
inline constexpr MultiHeader<Token> h_Privacies{HeaderType::Privacy};
inline constexpr MultiHeader<Auth> h_ProxyAuthenticates{HeaderType::ProxyAuthenticate};
inline constexpr MultiHeader<Auth> h_ProxyAuthorizations{HeaderType::ProxyAuthorization};
inline constexpr MultiHeader<Token> h_ProxyRequires{HeaderType::ProxyRequire};
inline constexpr MultiHeader<NameAddr> h_RecordRoutes{HeaderType::RecordRoute};
inline constexpr SingleHeader<NameAddr> h_ReferTo{HeaderType::ReferTo};
inline constexpr SingleHeader<NameAddr> h_ReferredBy{HeaderType::ReferredBy};
inline constexpr SingleHeader<CallID> h_Replaces{HeaderType::Replaces};
inline constexpr SingleHeader<NameAddr> h_ReplyTo{HeaderType::ReplyTo};
inline constexpr MultiHeader<Token> h_Requires{HeaderType::Require};
inline constexpr SingleHeader<UInt32Category> h_RetryAfter{HeaderType::RetryAfter};
inline constexpr MultiHeader<NameAddr> h_Routes{HeaderType::Route};
inline constexpr SingleHeader<UInt32Category> h_RSeq{HeaderType::RSeq};
inline constexpr SingleHeader<StringCategory> h_Server{HeaderType::Server};
inline constexpr MultiHeader<NameAddr> h_ServiceRoutes{HeaderType::ServiceRoute};
inline constexpr SingleHeader<UInt32Category> h_SessionExpires{HeaderType::SessionExpires};
inline constexpr SingleHeader<StringCategory> h_SIPETag{HeaderType::SIPETag};
inline constexpr SingleHeader<StringCategory> h_SIPIfMatch{HeaderType::SIPIfMatch};
inline constexpr SingleHeader<StringCategory> h_Subject{HeaderType::Subject};
inline constexpr SingleHeader<Token> h_SubscriptionState{HeaderType::SubscriptionState};
inline constexpr MultiHeader<Token> h_Supporteds{HeaderType::Supported};
inline constexpr SingleHeader<NameAddr> h_To{HeaderType::To};
inline constexpr MultiHeader<Token> h_Unsupporteds{HeaderType::Unsupported};
inline constexpr SingleHeader<StringCategory> h_UserAgent{HeaderType::UserAgent};
inline constexpr MultiHeader<Via> h_Vias{HeaderType::Via};
inline constexpr MultiHeader<WarningCategory> h_Warnings{HeaderType::Warning};
inline constexpr MultiHeader<Auth> h_WWWAuthenticates{HeaderType::WWWAuthenticate};

}  // namespace sip
