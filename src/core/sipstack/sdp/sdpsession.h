#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sipstack/sdp/sdpattributes.h"
#include "sipstack/sdp/sdpconnection.h"
#include "sipstack/sdp/sdpmedium.h"

namespace sip {

// A session description (RFC 4566): the session-level lines and the media descriptions,
// written back in the order RFC 4566 5 gives, so well-formed input encodes to its own text.
// Known as SdpContents::Session. A value type.
class SdpSession {
public:
    using Medium = SdpMedium;
    using Codec = SdpCodec;
    using Connection = SdpConnection;
    using Direction = SdpDirection;

    // The "o=" line (RFC 4566 5.2).
    struct Origin {
        std::string user = "-";
        std::uint64_t sessionId = 0;
        std::uint64_t version = 0;
        std::string netType = "IN";
        std::string addrType = "IP4";
        std::string address;

        const std::string& getUser() const { return user; }
        std::uint64_t getSessionId() const { return sessionId; }
        std::uint64_t getVersion() const { return version; }
        const std::string& getAddress() const { return address; }
    };

    // A "t=" line with the "r=" lines under it (RFC 4566 5.9, 5.10).
    struct Timing {
        std::uint64_t start = 0;
        std::uint64_t stop = 0;
        std::vector<std::string> repeats;
    };

    int version() const { return mVersion; }
    Origin& origin() { return mOrigin; }
    const Origin& origin() const { return mOrigin; }
    std::string& name() { return mName; }
    const std::string& name() const { return mName; }
    std::string& information() { return mInformation; }
    const std::string& information() const { return mInformation; }
    std::string& uri() { return mUri; }
    const std::string& uri() const { return mUri; }
    std::vector<std::string>& emails() { return mEmails; }
    const std::vector<std::string>& emails() const { return mEmails; }
    std::vector<std::string>& phones() { return mPhones; }
    const std::vector<std::string>& phones() const { return mPhones; }
    // The session-level connection, if any.
    std::optional<SdpConnection>& connection() { return mConnection; }
    const std::optional<SdpConnection>& connection() const { return mConnection; }
    std::vector<std::string>& bandwidths() { return mBandwidths; }
    const std::vector<std::string>& bandwidths() const { return mBandwidths; }
    std::vector<Timing>& timings() { return mTimings; }
    const std::vector<Timing>& timings() const { return mTimings; }
    std::string& timeZones() { return mTimeZones; }
    std::string& encryptionKey() { return mKey; }

    std::list<Medium>& media() { return mMedia; }
    const std::list<Medium>& media() const { return mMedia; }
    void addMedium(const Medium& medium) { mMedia.push_back(medium); }
    void clearMedium() { mMedia.clear(); }

    bool exists(std::string_view attribute) const { return mAttributes.exists(attribute); }
    std::list<std::string> getValues(std::string_view attribute) const {
        return mAttributes.getValues(attribute);
    }
    void addAttribute(std::string_view name, std::string_view value = {}) {
        mAttributes.addAttribute(name, value);
    }
    void clearAttribute(std::string_view name) { mAttributes.clearAttribute(name); }
    const SdpAttributes& attributes() const { return mAttributes; }
    void setDirection(SdpDirection direction) { mAttributes.setDirection(direction); }

    // The direction of a medium: its own attribute, else the session's, else sendrecv.
    SdpDirection getDirection(const Medium& medium) const;
    // The address media of `medium` is sent to: its own c= line, else the session's.
    std::string getConnectionAddress(const Medium& medium) const;

    // Reads a whole description; throws ParseException on a malformed or unknown line.
    void parse(std::string_view text);
    void encode(std::string& out) const;

private:
    void parseOrigin(std::string_view text);
    void parseTiming(std::string_view text);
    bool parseSessionLine(char type, std::string_view value);
    void encodeSessionLines(std::string& out) const;

    int mVersion = 0;
    Origin mOrigin;
    std::string mName = "-";
    std::string mInformation;
    std::string mUri;
    std::vector<std::string> mEmails;
    std::vector<std::string> mPhones;
    std::optional<SdpConnection> mConnection;
    std::vector<std::string> mBandwidths;
    std::vector<Timing> mTimings;
    std::string mTimeZones;
    std::string mKey;
    SdpAttributes mAttributes;
    std::list<Medium> mMedia;
};

}  // namespace sip
