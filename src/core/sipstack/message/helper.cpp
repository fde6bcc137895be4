#include "sipstack/message/helper.h"

#include <charconv>

#include "orliskutils/securerandom.h"
#include "sipstack/message/extensionparameter.h"
#include "sipstack/message/headertypes.h"
#include "sipstack/message/sipchars.h"
#include "sipstack/message/sipmessage.h"

namespace sip {
namespace {

struct ReasonEntry {
    int code;
    const char* reason;
};

constexpr ReasonEntry kReasons[] = {{100, "Trying"},
                                    {180, "Ringing"},
                                    {181, "Call Is Being Forwarded"},
                                    {182, "Queued"},
                                    {183, "Session Progress"},
                                    {200, "OK"},
                                    {202, "Accepted"},
                                    {300, "Multiple Choices"},
                                    {301, "Moved Permanently"},
                                    {302, "Moved Temporarily"},
                                    {400, "Bad Request"},
                                    {401, "Unauthorized"},
                                    {403, "Forbidden"},
                                    {404, "Not Found"},
                                    {405, "Method Not Allowed"},
                                    {407, "Proxy Authentication Required"},
                                    {408, "Request Timeout"},
                                    {415, "Unsupported Media Type"},
                                    {416, "Unsupported URI Scheme"},
                                    {420, "Bad Extension"},
                                    {423, "Interval Too Brief"},
                                    {480, "Temporarily Unavailable"},
                                    {481, "Call/Transaction Does Not Exist"},
                                    {482, "Loop Detected"},
                                    {486, "Busy Here"},
                                    {487, "Request Terminated"},
                                    {488, "Not Acceptable Here"},
                                    {489, "Bad Event"},
                                    {491, "Request Pending"},
                                    {500, "Server Internal Error"},
                                    {501, "Not Implemented"},
                                    {503, "Service Unavailable"},
                                    {504, "Server Time-out"},
                                    {600, "Busy Everywhere"},
                                    {603, "Decline"}};

}  // namespace

std::unique_ptr<SipMessage> Helper::makeResponse(const SipMessage& request, int code,
                                                 const std::string& reason) {
    auto response = std::make_unique<SipMessage>();
    StatusLine& line = response->header(h_StatusLine);
    line.statusCode() = code;
    line.reason() = reason.empty() ? getResponseCodeReason(code) : reason;
    response->header(h_Vias) = request.header(h_Vias);
    response->header(h_From) = request.header(h_From);
    response->header(h_To) = request.header(h_To);
    response->header(h_CallId) = request.header(h_CallId);
    response->header(h_CSeq) = request.header(h_CSeq);
    return response;
}

std::unique_ptr<SipMessage> Helper::makeOverloadResponse(const SipMessage& request) {
    auto response = makeResponse(request, 503);
    response->header(h_To).param(p_tag) = computeTag();
    response->header(h_RetryAfter).value() = kOverloadRetryAfterSeconds;
    return response;
}

const char* Helper::getResponseCodeReason(int code) {
    for (const ReasonEntry& entry : kReasons) {
        if (entry.code == code) {
            return entry.reason;
        }
    }
    return code < 200 ? "Progress" : code < 300 ? "OK" : "Failure";
}

std::string Helper::randomHex(std::size_t bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : orlisk::SecureRandomBytes(bytes)) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0x0f]);
    }
    return out;
}

std::string Helper::computeTag() { return randomHex(8); }
std::string Helper::computeCallId() { return randomHex(16); }
std::string Helper::computeBranch() { return "z9hG4bK" + randomHex(12); }

bool Helper::isRfc3261Branch(const std::string& branch) {
    return branch.size() > 7 && branch.compare(0, 7, "z9hG4bK") == 0;
}

Uri Helper::responseDestination(const Via& via) {
    Uri uri;
    uri.scheme() = "sip";
    uri.host() = via.exists(p_received) ? via.param(p_received) : via.sentHost();
    const std::string& rport = via.param(p_rport);
    int port = 0;
    const auto parsed = std::from_chars(rport.data(), rport.data() + rport.size(), port);
    uri.port() = parsed.ec == std::errc() && port > 0 && port < 65536 ? port : via.sentPort();
    std::string transport = via.transport();
    for (char& c : transport) {
        c = chars::Lower(c);
    }
    if (!transport.empty()) {
        uri.param(p_transport) = transport;
    }
    return uri;
}

}  // namespace sip
