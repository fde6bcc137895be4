#include "sipstack/sdp/sdpcrypto.h"

#include "sipstack/message/parsebuffer.h"
#include "sipstack/message/sipchars.h"

namespace sip {

void SdpCrypto::parse(std::string_view text) {
    *this = SdpCrypto();
    ParseBuffer pb(text, "SdpCrypto");
    const std::uint32_t tag = pb.takeUInt32("tag");
    if (tag > 999999999) {
        pb.fail("tag out of range");
    }
    mTag = tag;
    pb.expect(' ');
    mSuite = pb.takeWhile([](char c) { return chars::IsAlnum(c) || c == '_'; });
    if (mSuite.empty()) {
        pb.fail("expected crypto-suite");
    }
    pb.expect(' ');
    const std::string_view keys = pb.takeWhile(chars::IsVisible);
    for (std::size_t start = 0; start <= keys.size();) {
        const std::size_t end = std::min(keys.find(';', start), keys.size());
        const std::string_view key = keys.substr(start, end - start);
        if (key.find(':') == std::string_view::npos) {
            pb.fail("key-param without method");
        }
        mKeyParams.emplace_back(key);
        start = end + 1;
    }
    while (pb.skipIf(' ')) {
        const std::string_view param = pb.takeWhile(chars::IsVisible);
        if (param.empty()) {
            pb.fail("empty session-param");
        }
        mSessionParams.emplace_back(param);
    }
    if (!pb.eof()) {
        pb.fail("unexpected text in crypto attribute");
    }
}

std::string SdpCrypto::inlineKey() const {
    for (const std::string& key : mKeyParams) {
        if (key.starts_with("inline:")) {
            return key.substr(
                7, key.find('|') == std::string::npos ? std::string::npos : key.find('|') - 7);
        }
    }
    return {};
}

std::string SdpCrypto::encode() const {
    std::string out = std::to_string(mTag) + ' ' + mSuite + ' ';
    for (std::size_t i = 0; i < mKeyParams.size(); ++i) {
        out += (i == 0 ? "" : ";") + mKeyParams[i];
    }
    for (const std::string& param : mSessionParams) {
        out += ' ' + param;
    }
    return out;
}

}  // namespace sip
