#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "seed.h"
#include "testca.h"

namespace labserver {

// The configuration of the lab's registrar (kamailio): HA1 digest for the seed's users (HA1 =
// MD5(userId:realm:password)), TCP and TLS on loopback (no UDP), RFC 5626 outbound, GRUU, and
// faults that kamcmd arms at run time through the htable "lab". Written into one folder, which
// kamailio then runs in; the lab server and the test kit both start kamailio from it.
class RegistrarConfig {
public:
    struct Options {
        std::filesystem::path folder;  // gets kamailio.cfg, tls.cfg, server.pem, server.key
        std::string realm;             // empty: the seed's domain
        std::uint16_t tcpPort = 0;
        std::uint16_t tlsPort = 0;
        TestCa::Leaf tls;  // the registrar's certificate and key
    };

    // Writes the folder's files; throws std::runtime_error when a name in the seed is not plain
    // or a file cannot be written. Returns the realm used.
    static std::string Write(const Seed& seed, const Options& options);
};

}  // namespace labserver
