#pragma once

#include <string>
#include <string_view>

namespace sip {

// A "c=" line (RFC 4566 5.7): network type, address type and address, with the TTL and
// address count of multicast addresses. Known as SdpContents::Session::Connection.
// A value type.
class SdpConnection {
public:
    SdpConnection() = default;
    SdpConnection(std::string_view addrType, std::string_view address)
        : mAddrType(addrType), mAddress(address) {}

    const std::string& getNetType() const { return mNetType; }
    const std::string& getAddressType() const { return mAddrType; }
    std::string& addressType() { return mAddrType; }
    const std::string& getAddress() const { return mAddress; }
    std::string& address() { return mAddress; }
    unsigned getTTL() const { return mTtl; }
    unsigned getCount() const { return mCount; }

    // Reads the text after "c=".
    void parse(std::string_view text);
    void encode(std::string& out) const;

private:
    std::string mNetType = "IN";
    std::string mAddrType = "IP4";
    std::string mAddress;
    unsigned mTtl = 0;    // 0: not given
    unsigned mCount = 0;  // 0: not given
};

}  // namespace sip
