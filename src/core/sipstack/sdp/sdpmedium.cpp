#include "sipstack/sdp/sdpmedium.h"

#include <cstdlib>

#include "sipstack/message/parsebuffer.h"
#include "sipstack/message/sipchars.h"

namespace sip {
namespace {

// The value of the "pt rest" attribute (rtpmap, fmtp) for `format`, if present.
std::optional<std::string> FormatAttribute(const SdpAttributes& attributes, std::string_view name,
                                           const std::string& format) {
    for (const std::string& value : attributes.getValues(name)) {
        if (value.starts_with(format + ' ')) {
            return value.substr(format.size() + 1);
        }
    }
    return std::nullopt;
}

// "encoding/clock[/channels]" of an rtpmap (RFC 4566 6).
SdpCodec CodecFromRtpmap(const std::string& map, int payloadType) {
    const std::size_t slash = map.find('/');
    const std::string name = map.substr(0, slash);
    const std::string rest = slash == std::string::npos ? std::string() : map.substr(slash + 1);
    const std::size_t second = rest.find('/');
    const unsigned long rate = std::strtoul(rest.substr(0, second).c_str(), nullptr, 10);
    return SdpCodec(name, rate, payloadType, {},
                    second == std::string::npos ? std::string() : rest.substr(second + 1));
}

}  // namespace

SdpMedium::SdpMedium(std::string_view name, unsigned long port, unsigned long multicast,
                     std::string_view protocol)
    : mName(name), mPort(port), mMulticast(multicast), mProtocol(protocol) {}

std::list<SdpCodec> SdpMedium::codecs() const {
    std::list<SdpCodec> out;
    for (const std::string& format : mFormats) {
        char* end = nullptr;
        const long payloadType = std::strtol(format.c_str(), &end, 10);
        if (end == format.c_str() || *end != '\0' || payloadType < 0 || payloadType > 127) {
            continue;
        }
        const auto map = FormatAttribute(mAttributes, "rtpmap", format);
        SdpCodec codec = map ? CodecFromRtpmap(*map, static_cast<int>(payloadType))
                             : SdpCodec::fromStaticPayloadType(static_cast<int>(payloadType));
        if (codec.getName().empty()) {
            continue;
        }
        codec.parameters() = FormatAttribute(mAttributes, "fmtp", format).value_or("");
        out.push_back(std::move(codec));
    }
    return out;
}

void SdpMedium::addCodec(const Codec& codec) {
    const std::string format = std::to_string(codec.payloadType());
    mFormats.push_back(format);
    std::string map = format + ' ' + codec.getName() + '/' + std::to_string(codec.getRate());
    if (!codec.encodingParameters().empty()) {
        map += '/' + codec.encodingParameters();
    }
    mAttributes.addAttribute("rtpmap", map);
    if (!codec.parameters().empty()) {
        mAttributes.addAttribute("fmtp", format + ' ' + codec.parameters());
    }
}

void SdpMedium::clearCodecs() {
    mFormats.clear();
    mAttributes.clearAttribute("rtpmap");
    mAttributes.clearAttribute("fmtp");
}

std::vector<SdpCrypto> SdpMedium::cryptos() const {
    std::vector<SdpCrypto> out;
    for (const std::string& value : getValues("crypto")) {
        out.emplace_back(value);
    }
    return out;
}

std::optional<SdpDirection> SdpMedium::direction() const { return mAttributes.direction(); }

void SdpMedium::setDirection(SdpDirection direction) { mAttributes.setDirection(direction); }

void SdpMedium::parseMediaLine(std::string_view text) {
    // m=<media> <port>[/<number of ports>] <proto> <fmt> ...
    ParseBuffer pb(text, "SDP m=");
    mName = pb.takeWhile(chars::IsVisible);
    pb.expect(' ');
    mPort = pb.takeUInt32("port");
    if (pb.skipIf('/')) {
        mMulticast = pb.takeUInt32("number of ports");
    }
    pb.expect(' ');
    mProtocol = pb.takeWhile(chars::IsVisible);
    if (mName.empty() || mProtocol.empty() || mPort > 65535) {
        pb.fail("malformed media line");
    }
    while (pb.skipIf(' ')) {
        const std::string_view format = pb.takeWhile(chars::IsVisible);
        if (format.empty()) {
            pb.fail("empty format");
        }
        mFormats.emplace_back(format);
    }
    if (!pb.eof()) {
        pb.fail("unexpected text in media line");
    }
}

bool SdpMedium::parseLine(char type, std::string_view value) {
    switch (type) {
        case 'i': mInformation = value; return true;
        case 'c': mConnections.emplace_back().parse(value); return true;
        case 'b': mBandwidths.emplace_back(value); return true;
        case 'k': mKey = value; return true;
        case 'a': mAttributes.parseLine(value); return true;
        default: return false;
    }
}

void SdpMedium::encode(std::string& out) const {
    out += "m=" + mName + ' ' + std::to_string(mPort);
    if (mMulticast > 1) {
        out += '/' + std::to_string(mMulticast);
    }
    out += ' ' + mProtocol;
    for (const std::string& format : mFormats) {
        out += ' ' + format;
    }
    out += "\r\n";
    if (!mInformation.empty()) {
        out += "i=" + mInformation + "\r\n";
    }
    for (const SdpConnection& connection : mConnections) {
        connection.encode(out);
    }
    for (const std::string& bandwidth : mBandwidths) {
        out += "b=" + bandwidth + "\r\n";
    }
    if (!mKey.empty()) {
        out += "k=" + mKey + "\r\n";
    }
    mAttributes.encode(out);
}

}  // namespace sip
