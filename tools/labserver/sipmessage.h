#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace labserver {

// One SIP message as the lab's list server reads it off a stream connection (RFC 3261 7): the
// start line, the header fields in order (names in lower case, compact forms spelt out) and
// the body.
struct SipMessage {
    std::string startLine;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    bool IsRequest() const { return !startLine.starts_with("SIP/2.0 "); }
    // The request's method, or the response's status code as text.
    std::string Method() const;
    std::string StatusCode() const;
    // The first value of `lowerName`, "" when there is none.
    std::string Header(const std::string& lowerName) const;
    // Every value of `lowerName`, comma-separated lists split (commas inside quotes and <> kept).
    std::vector<std::string> HeaderValues(const std::string& lowerName) const;
};

// Takes the first whole message off `buffer`; nullopt while the buffer holds only part of one.
// Leading CRLFs (keep-alives, RFC 5626 4.4.1) are dropped. Throws std::runtime_error for a
// message that is no SIP (no Content-Length, a header line without a colon, a body beyond 1 MB).
std::optional<SipMessage> TakeSipMessage(std::string& buffer);

// The value of the parameter `name` of a name-addr or addr-spec header value (";tag=..."),
// outside its <>; "" when it has none.
std::string HeaderParameter(const std::string& value, const std::string& name);
// The URI of a name-addr or addr-spec header value: what is inside <>, else up to the first ';'.
std::string HeaderUri(const std::string& value);

}  // namespace labserver
