#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "seed.h"
#include "testca.h"

namespace labserver {

// kamailio as the lab's registrar, presence and resource list server, run by the lab server
// itself (--registrar): configured from the lab's seed with a certificate of the lab's own CA,
// each user's contact list holding the seed's other users, started in its own process group in
// `folder` on free loopback ports, and ended with the lab (the destructor; the kernel's
// parent-death signal when the lab is killed). Owned by the lab server's main thread.
class RegistrarProcess {
public:
    // Throws std::runtime_error when kamailio does not start listening within `startTimeout`.
    RegistrarProcess(const Seed& seed, const TestCa& ca, std::filesystem::path folder,
                     std::chrono::milliseconds startTimeout = std::chrono::seconds(15));
    ~RegistrarProcess();
    RegistrarProcess(const RegistrarProcess&) = delete;
    RegistrarProcess& operator=(const RegistrarProcess&) = delete;

    std::uint16_t TcpPort() const { return tcpPort_; }
    std::uint16_t TlsPort() const { return tlsPort_; }
    // The UDP port of its JSON-RPC.
    std::uint16_t RpcPort() const { return rpcPort_; }
    const std::string& Realm() const { return realm_; }
    // kamcmd's socket ("kamcmd -s unix:PATH").
    std::filesystem::path ControlSocket() const { return folder_ / "run" / "ctl.sock"; }
    std::filesystem::path LogFile() const { return folder_ / "kamailio.log"; }
    pid_t Pid() const { return pid_; }

private:
    void Spawn();
    bool AwaitListening(std::chrono::milliseconds timeout);
    void End();

    std::filesystem::path folder_;
    std::uint16_t tcpPort_ = 0;
    std::uint16_t tlsPort_ = 0;
    std::uint16_t rpcPort_ = 0;
    std::string realm_;
    pid_t pid_ = -1;
};

}  // namespace labserver
