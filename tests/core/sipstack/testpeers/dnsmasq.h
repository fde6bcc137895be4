#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/childprocess.h"
#include "support/tempdir.h"

namespace sipstacktest {

// A dnsmasq on a free loopback port serving the zone "test" from its command line (NAPTR,
// SRV, A and AAAA records given as dnsmasq options), NXDOMAIN for every other name in it.
class Dnsmasq {
public:
    explicit Dnsmasq(const std::vector<std::string>& records);

    // "127.0.0.1:<port>", as DnsStub::Config::nameServers takes it.
    std::string server() const;

private:
    testsupport::TempDir mDir;
    std::uint16_t mPort;
    std::unique_ptr<testsupport::ChildProcess> mProcess;
};

}  // namespace sipstacktest
