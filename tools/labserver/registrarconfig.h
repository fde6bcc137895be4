#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "presencedatabase.h"
#include "seed.h"
#include "testca.h"

namespace labserver {

// The configuration of the lab's registrar (kamailio): HA1 digest for the seed's users (HA1 =
// MD5(userId:realm:password)), TCP and TLS on loopback (no UDP), RFC 5626 outbound, GRUU, and
// faults that kamcmd arms at run time through the htable "lab". Asked to, the same kamailio is
// also the lab's presence and resource list server, whose database it writes beside. Written into
// one folder, which kamailio then runs in; the lab server and the test kit both start kamailio from
// it.
class RegistrarConfig {
public:
    struct Options {
        std::filesystem::path folder;  // gets kamailio.cfg, tls.cfg, server.pem, server.key
        std::string realm;             // empty: the seed's domain
        std::uint16_t tcpPort = 0;
        std::uint16_t tlsPort = 0;
        TestCa::Leaf tls;  // the registrar's certificate and key
        // Also the presence and resource list server, with these lists, its JSON-RPC on the
        // loopback UDP port `rpcPort` beside HTTP on the TCP port (which the lab publishes to).
        bool presence = false;
        std::uint16_t rpcPort = 0;
        std::vector<PresenceDatabase::ResourceList> lists{};
        // The longest dialog subscription (a user's call list) the presence server grants [s];
        // 0: as long as the watcher asks. Other subscriptions are not shortened.
        int dialogMaxExpires = 0;
        // Off, REGISTERs are saved without a challenge: for test agents that carry no
        // credentials, on loopback only.
        bool challenge = true;
    };

    // Writes the folder's files (kamailio.cfg, tls.cfg, the certificate and key, and with
    // presence its database in "db"); throws std::runtime_error when a name in the seed is not
    // plain or a file cannot be written. Returns the realm used.
    static std::string Write(const Seed& seed, const Options& options);
};

}  // namespace labserver
