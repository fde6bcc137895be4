#include "sipstack/sdp/sdpsession.h"

#include "sipstack/message/parsebuffer.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipchars.h"

namespace sip {
namespace {

void AppendLine(std::string& out, char type, const std::string& value) {
    out += type;
    out += '=';
    out += value;
    out += "\r\n";
}

}  // namespace

SdpDirection SdpSession::getDirection(const Medium& medium) const {
    if (const auto own = medium.direction()) {
        return *own;
    }
    return mAttributes.direction().value_or(SdpDirection::SendRecv);
}

std::string SdpSession::getConnectionAddress(const Medium& medium) const {
    if (!medium.getMediumConnections().empty()) {
        return medium.getMediumConnections().front().getAddress();
    }
    return mConnection ? mConnection->getAddress() : std::string();
}

void SdpSession::parse(std::string_view text) {
    *this = SdpSession();
    const std::vector<std::string_view> lines = chars::SplitLines(text);
    std::size_t offset = 0;
    bool sawVersion = false;
    for (std::string_view line : lines) {
        if (line.empty()) {
            offset += 2;
            continue;
        }
        if (line.size() < 2 || line[1] != '=') {
            throw ParseException("line is not <type>=<value>", "SDP", offset);
        }
        const char type = line[0];
        const std::string_view value = line.substr(2);
        if (!sawVersion) {
            if (type != 'v' || value != "0") {
                throw ParseException("description must start with v=0", "SDP", offset);
            }
            sawVersion = true;
        } else if (type == 'm') {
            mMedia.emplace_back().parseMediaLine(value);
        } else if (mMedia.empty() ? !parseSessionLine(type, value)
                                  : !mMedia.back().parseLine(type, value)) {
            // RFC 4566 5: a description with a type letter not understood is ignored as a whole.
            throw ParseException(std::string("unexpected line type '") + type + "'", "SDP", offset);
        }
        offset += line.size() + 2;
    }
    if (!sawVersion) {
        throw ParseException("empty description", "SDP", 0);
    }
}

bool SdpSession::parseSessionLine(char type, std::string_view value) {
    switch (type) {
        case 'o': parseOrigin(value); return true;
        case 's': mName = value; return true;
        case 'i': mInformation = value; return true;
        case 'u': mUri = value; return true;
        case 'e': mEmails.emplace_back(value); return true;
        case 'p': mPhones.emplace_back(value); return true;
        case 'c': mConnection.emplace().parse(value); return true;
        case 'b': mBandwidths.emplace_back(value); return true;
        case 't': parseTiming(value); return true;
        case 'r':
            if (mTimings.empty()) {
                return false;
            }
            mTimings.back().repeats.emplace_back(value);
            return true;
        case 'z': mTimeZones = value; return true;
        case 'k': mKey = value; return true;
        case 'a': mAttributes.parseLine(value); return true;
        default: return false;
    }
}

void SdpSession::parseOrigin(std::string_view text) {
    // o=<username> <sess-id> <sess-version> <nettype> <addrtype> <unicast-address>
    ParseBuffer pb(text, "SDP o=");
    mOrigin.user = pb.takeWhile(chars::IsVisible);
    pb.expect(' ');
    mOrigin.sessionId = pb.takeUInt64("session id");
    pb.expect(' ');
    mOrigin.version = pb.takeUInt64("session version");
    pb.expect(' ');
    mOrigin.netType = pb.takeWhile(chars::IsVisible);
    pb.expect(' ');
    mOrigin.addrType = pb.takeWhile(chars::IsVisible);
    pb.expect(' ');
    mOrigin.address = pb.takeWhile(chars::IsVisible);
    if (mOrigin.user.empty() || mOrigin.address.empty() || !pb.eof()) {
        pb.fail("malformed origin line");
    }
}

void SdpSession::parseTiming(std::string_view text) {
    ParseBuffer pb(text, "SDP t=");
    Timing timing;
    timing.start = pb.takeUInt64("start time");
    pb.expect(' ');
    timing.stop = pb.takeUInt64("stop time");
    if (!pb.eof()) {
        pb.fail("unexpected text in timing line");
    }
    mTimings.push_back(std::move(timing));
}

void SdpSession::encodeSessionLines(std::string& out) const {
    AppendLine(out, 'v', std::to_string(mVersion));
    AppendLine(out, 'o',
               mOrigin.user + ' ' + std::to_string(mOrigin.sessionId) + ' ' +
                   std::to_string(mOrigin.version) + ' ' + mOrigin.netType + ' ' +
                   mOrigin.addrType + ' ' + mOrigin.address);
    AppendLine(out, 's', mName);
    if (!mInformation.empty()) {
        AppendLine(out, 'i', mInformation);
    }
    if (!mUri.empty()) {
        AppendLine(out, 'u', mUri);
    }
    for (const std::string& email : mEmails) {
        AppendLine(out, 'e', email);
    }
    for (const std::string& phone : mPhones) {
        AppendLine(out, 'p', phone);
    }
    if (mConnection) {
        mConnection->encode(out);
    }
    for (const std::string& bandwidth : mBandwidths) {
        AppendLine(out, 'b', bandwidth);
    }
}

void SdpSession::encode(std::string& out) const {
    encodeSessionLines(out);
    // RFC 4566 5: at least one t= line; "t=0 0" is a permanent session.
    for (const Timing& timing : mTimings.empty() ? std::vector<Timing>{Timing{}} : mTimings) {
        AppendLine(out, 't', std::to_string(timing.start) + ' ' + std::to_string(timing.stop));
        for (const std::string& repeat : timing.repeats) {
            AppendLine(out, 'r', repeat);
        }
    }
    if (!mTimeZones.empty()) {
        AppendLine(out, 'z', mTimeZones);
    }
    if (!mKey.empty()) {
        AppendLine(out, 'k', mKey);
    }
    mAttributes.encode(out);
    for (const Medium& medium : mMedia) {
        medium.encode(out);
    }
}

}  // namespace sip
