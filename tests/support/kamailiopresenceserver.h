#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/childprocess.h"
#include "support/kamailioprocess.h"
#include "support/tempdir.h"

namespace testsupport {

// kamailio as the lab's presence server for one test: the lab's own registrar configuration
// (presence with the pidf, dialog-info and message-summary packages, a resource list server
// whose lists are rls-services documents in the xcap table, and a registrar and proxy that
// carries MESSAGE between the lab's users: 480 for one who is signed out, 404 for a name the
// lab does not know), with REGISTERs saved unchallenged so that raw SIP agents without
// credentials can bind: it serves loopback tests only. It listens on free loopback ports; the
// domain is the lab seed's. It takes the RPC "pua.publish" over HTTP on its TCP port, through
// which the lab server publishes the presence users set (see LabServerSettings).
// Owned by the test's main thread; the destructor ends kamailio and all its children.
class KamailioPresenceServer {
public:
    // One list of the resource list server: subscribing to "sip:<name>@<domain>" as `owner`
    // watches every member.
    struct ResourceList {
        std::string owner;
        std::string name;
        std::vector<std::string> members;  // user ids of the lab's domain
    };
    struct Options {
        std::filesystem::path seedFile{};  // empty: the lab's default seed
        std::vector<ResourceList> lists{};
        std::chrono::milliseconds startTimeout{15000};
        // Lists of thousands of members hold their states in shared memory.
        int sharedMemoryMb = 64;
    };

    KamailioPresenceServer();
    explicit KamailioPresenceServer(const Options& options);
    KamailioPresenceServer(const KamailioPresenceServer&) = delete;
    KamailioPresenceServer& operator=(const KamailioPresenceServer&) = delete;

    std::uint16_t TcpPort() const { return tcpPort_; }
    std::uint16_t RpcPort() const { return rpcPort_; }
    // The body of the lab's PUT /_admin/presence-server that sends its users' presence here.
    std::string LabServerSettings() const;
    const std::string& Domain() const { return domain_; }
    // "sip:<userId>@<domain>".
    std::string Aor(const std::string& userId) const;
    // The outbound proxy to reach it by: "sip:127.0.0.1:<port>;transport=tcp".
    std::string Proxy() const;
    // The contact addresses its registrar binds to `userId` now.
    std::vector<std::string> Bindings(const std::string& userId) const;

    // Holds each answer to the list server's own SUBSCRIBE to a member for `delay`, as a busy
    // server's reader that answers a long list's members one after another.
    void SlowMemberAnswers(std::chrono::microseconds delay) const;

    ChildProcess& Process() { return kamailio_.Process(); }

private:
    TempDir dir_;
    KamailioProcess kamailio_{"KamailioPresenceServer", dir_.Path()};
    std::uint16_t tcpPort_ = 0;
    std::uint16_t tlsPort_ = 0;
    std::uint16_t rpcPort_ = 0;
    std::string domain_;
};

}  // namespace testsupport
