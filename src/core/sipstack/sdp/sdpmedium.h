#pragma once

#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sipstack/sdp/sdpattributes.h"
#include "sipstack/sdp/sdpcodec.h"
#include "sipstack/sdp/sdpconnection.h"
#include "sipstack/sdp/sdpcrypto.h"
#include "sipstack/sdp/sdpdirection.h"

namespace sip {

class SdpSession;

// One media description ("m=" and the lines under it, RFC 4566 5.14). Codecs are a view of
// the format list with its rtpmap and fmtp attributes, so that a description read and written
// back keeps its lines. Known as SdpContents::Session::Medium. A value type.
class SdpMedium {
public:
    using Codec = SdpCodec;

    SdpMedium() = default;
    SdpMedium(std::string_view name, unsigned long port, unsigned long multicast,
              std::string_view protocol);

    const std::string& name() const { return mName; }
    std::string& name() { return mName; }
    unsigned long port() const { return mPort; }
    void setPort(unsigned long port) { mPort = port; }
    // The port count of "m=audio 49170/2 ..." (1 when not given).
    unsigned long multicast() const { return mMulticast; }
    const std::string& protocol() const { return mProtocol; }
    std::string& protocol() { return mProtocol; }
    const std::vector<std::string>& getFormats() const { return mFormats; }
    void addFormat(std::string_view format) { mFormats.emplace_back(format); }

    const std::string& information() const { return mInformation; }
    std::string& information() { return mInformation; }
    const std::vector<SdpConnection>& getMediumConnections() const { return mConnections; }
    void addConnection(const SdpConnection& connection) { mConnections.push_back(connection); }
    void clearConnections() { mConnections.clear(); }
    const std::vector<std::string>& bandwidths() const { return mBandwidths; }
    std::vector<std::string>& bandwidths() { return mBandwidths; }
    const std::string& encryptionKey() const { return mKey; }
    std::string& encryptionKey() { return mKey; }

    // The codecs in format order (static payload types filled in from RFC 3551).
    std::list<Codec> codecs() const;
    // Adds the payload type to the formats and its rtpmap (and fmtp when it has parameters).
    void addCodec(const Codec& codec);
    // Removes every format with its rtpmap and fmtp attributes.
    void clearCodecs();

    bool exists(std::string_view attribute) const { return mAttributes.exists(attribute); }
    std::list<std::string> getValues(std::string_view attribute) const {
        return mAttributes.getValues(attribute);
    }
    void addAttribute(std::string_view name, std::string_view value = {}) {
        mAttributes.addAttribute(name, value);
    }
    void clearAttribute(std::string_view name) { mAttributes.clearAttribute(name); }
    const SdpAttributes& attributes() const { return mAttributes; }

    // The SDES crypto attributes; a malformed one throws ParseException.
    std::vector<SdpCrypto> cryptos() const;
    // The direction attribute of this description, if it has one.
    std::optional<SdpDirection> direction() const;
    // Replaces any direction attribute by `direction`'s.
    void setDirection(SdpDirection direction);

    // Reads the text after "m=".
    void parseMediaLine(std::string_view text);
    // Reads one line under the m= line; false for a type that does not belong there.
    bool parseLine(char type, std::string_view value);
    void encode(std::string& out) const;

private:
    std::string mName;
    unsigned long mPort = 0;
    unsigned long mMulticast = 1;
    std::string mProtocol;
    std::vector<std::string> mFormats;
    std::string mInformation;
    std::vector<SdpConnection> mConnections;
    std::vector<std::string> mBandwidths;
    std::string mKey;
    SdpAttributes mAttributes;
};

}  // namespace sip
