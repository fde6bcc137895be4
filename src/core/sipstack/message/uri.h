#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sipstack/message/parameters.h"

namespace sip {

class SipMessage;

// A URI as SIP carries it: sip and sips (user, password, host, port, parameters, embedded
// headers), tel (number and parameters), and any other scheme kept opaque. Parts keep the
// text they were written with, so an unchanged URI encodes as received. A value type.
class Uri : public Parameters {
public:
    Uri();
    // Parses `text`, which must be exactly one URI; throws ParseException otherwise.
    explicit Uri(std::string_view text);
    Uri(const Uri& other);
    Uri& operator=(const Uri& other);
    Uri(Uri&&) noexcept;
    Uri& operator=(Uri&&) noexcept;
    ~Uri();

    std::string& scheme() { return mScheme; }
    const std::string& scheme() const { return mScheme; }
    // The user part as written (escapes kept); for tel URIs the number.
    std::string& user() { return mUser; }
    const std::string& user() const { return mUser; }
    std::string& password() { return mPassword; }
    const std::string& password() const { return mPassword; }
    std::string& host() { return mHost; }
    const std::string& host() const { return mHost; }
    // 0 when the URI names no port.
    int& port() { return mPort; }
    int port() const { return mPort; }
    // Everything after "scheme:" for schemes other than sip, sips and tel.
    const std::string& opaque() const { return mOpaque; }
    bool isSip() const;

    // Embedded headers ("?Replaces=...") as a message holding only headers.
    bool hasEmbedded() const;
    SipMessage& embedded();
    const SipMessage& embedded() const;

    // Address of record: user@host[:port] (host[:port] without a user; the number for tel).
    std::string getAor() const;
    std::string getAorNoPort() const;
    // The URI reduced to scheme, user, host and port.
    Uri getAorAsUri() const;

    void parse(std::string_view text);
    void encode(std::string& out) const;
    std::string toString() const;

    // RFC 3261 19.1.4 equivalence for sip and sips; exact text otherwise.
    bool operator==(const Uri& other) const;
    bool operator!=(const Uri& other) const { return !(*this == other); }
    // A strict ordering for use as a map key.
    bool operator<(const Uri& other) const;

private:
    void parseSip(class ParseBuffer& pb);
    bool sipEquals(const Uri& other) const;
    bool paramsEquivalent(const Uri& other) const;
    static std::vector<std::pair<std::string, std::string>> SortedHeaders(const Uri& uri);
    void encodeEmbedded(std::string& out) const;

    std::string mScheme;
    std::string mUser;
    std::string mPassword;
    std::string mHost;
    int mPort = 0;
    std::string mOpaque;
    std::string mEmbeddedText;
    mutable std::unique_ptr<SipMessage> mEmbedded;
};

}  // namespace sip
