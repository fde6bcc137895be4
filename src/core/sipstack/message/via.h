#pragma once

#include <string>
#include <string_view>

#include "sipstack/message/parameters.h"

namespace sip {

// One Via value: sent-protocol, sent-by and parameters (branch, received, rport, ...).
// A value type.
class Via : public Parameters {
public:
    Via() = default;
    explicit Via(std::string_view text);

    std::string& protocolName() { return mProtocolName; }
    const std::string& protocolName() const { return mProtocolName; }
    std::string& protocolVersion() { return mProtocolVersion; }
    const std::string& protocolVersion() const { return mProtocolVersion; }
    std::string& transport() { return mTransport; }
    const std::string& transport() const { return mTransport; }
    std::string& sentHost() { return mSentHost; }
    const std::string& sentHost() const { return mSentHost; }
    // 0 when the Via names no port.
    int& sentPort() { return mSentPort; }
    int sentPort() const { return mSentPort; }

    void parse(std::string_view text);
    void encode(std::string& out) const;

private:
    std::string mProtocolName = "SIP";
    std::string mProtocolVersion = "2.0";
    std::string mTransport;
    std::string mSentHost;
    int mSentPort = 0;
};

}  // namespace sip
