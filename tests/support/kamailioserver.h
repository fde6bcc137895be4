#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/childprocess.h"
#include "support/kamailioprocess.h"
#include "support/runcommand.h"
#include "support/tempdir.h"

namespace testsupport {

// kamailio as the lab's registrar for one test: its configuration is generated into a private
// folder from the lab's seed file by the lab server's own writer (each user's HA1 =
// MD5(userId:realm:password), realm = the seed's domain unless given), it listens on free loopback
// ports for TCP and TLS (no UDP), and its TLS certificate comes from a fresh lab test CA naming
// localhost and 127.0.0.1. The test arms faults at run time through kamailio's control socket.
// Owned by the test's main thread; the destructor ends kamailio and all its children.
class KamailioServer {
public:
    // The TLS certificate it presents: one clients that trust CaFile() accept, or one they
    // must refuse (issued by another CA, for another name only, or expired).
    enum class Certificate { kValid, kUntrusted, kOtherName, kExpired };

    struct Options {
        std::filesystem::path seedFile{};  // empty: the lab's default seed
        std::string realm{};               // empty: the seed's domain
        std::chrono::milliseconds startTimeout{15000};
        Certificate certificate = Certificate::kValid;
        // Megabytes of shared memory; 0: as much as the lab's registrar has, which bursts of
        // thousands of requests need.
        int sharedMemoryMb = 0;
        // Also the presence server (PUBLISH, SUBSCRIBE and NOTIFY for presence and dialog-info),
        // to which the lab publishes over HTTP on TcpPort().
        bool presence = false;
        // The longest call-list (dialog) subscription the presence server grants; 0: as long as
        // the watcher asks. Short, clients refresh their call lists soon; their other
        // subscriptions are not shortened.
        std::chrono::seconds callListMaxExpires{0};
    };

    KamailioServer();
    explicit KamailioServer(const Options& options);
    KamailioServer(const KamailioServer&) = delete;
    KamailioServer& operator=(const KamailioServer&) = delete;

    std::uint16_t TcpPort() const { return tcpPort_; }
    std::uint16_t TlsPort() const { return tlsPort_; }
    // The loopback UDP port of its RPC, with presence only.
    std::uint16_t RpcPort() const { return rpcPort_; }
    const std::string& Domain() const { return domain_; }
    const std::string& Realm() const { return realm_; }
    const std::filesystem::path& CaFile() const { return caFile_; }
    // The CA under its subject-hash name, as TLS clients' CA folders expect.
    const std::filesystem::path& CaFolder() const { return caFolder_; }
    // The body of the lab's PUT /_admin/presence-server that publishes its users' presence and
    // calls here (with presence only).
    std::string LabServerSettings() const;

    // Ends kamailio, its children and the connections they held, as a server dies.
    void Stop();
    // Ends kamailio and starts it again on the same ports and configuration, as a server
    // restarts that kept nothing: registrations, subscriptions, published state and connections
    // are gone.
    void Restart();
    // Restart, coming back with a certificate of a new CA of the same name, as a server renewed
    // under another authority: CaFile() and CaFolder() (the same file names) hold the new CA.
    void RestartUnderANewAuthority();

    // REGISTERs that ask for a positive expiry below `minExpires` are answered 423 with
    // Min-Expires until the fault is disarmed; zero disarms it.
    void ArmIntervalTooBrief(std::chrono::seconds minExpires) const;
    // The next `times` REGISTERs, whoever sends them, are answered `status` `reason` before any
    // authentication: 430 "Flow Failed", 403 "Bad user agent version", 500 and the like; with a
    // Warning header of value `warning` unless it is empty ("701 lab \"user disabled\"").
    void ArmRegisterFailure(int status, const std::string& reason, int times = 1,
                            const std::string& warning = {}) const;
    // Text of the X-Orlisk-Location header on every 200 to a REGISTER from now on; empty: none.
    void SetLocation(const std::string& text) const;
    // First SUBSCRIBEs for the statistics of a user's ACD queues go from now on to the
    // call-centre server a test plays on loopback TCP `port` (record-routed), not refused.
    void SetQueueStatisticsServer(std::uint16_t port) const;
    // Closes the connection over which `userId` last registered, without a word (RFC 5626 flow
    // failure as the client sees it). Returns once kamailio has logged the closure.
    void DropFlow(const std::string& userId);
    // The contact addresses bound to `userId` now (refresh and removal change them).
    std::vector<std::string> Bindings(const std::string& userId) const;
    // How many times `userId` registered successfully over `transport` ("tcp" or "tls") so far,
    // from kamailio's log.
    int SuccessfulRegistrations(const std::string& userId, const std::string& transport) const;

    ChildProcess& Process() { return kamailio_.Process(); }

private:
    // `certificatePem` and `privateKeyPem`: the registrar's TLS certificate and key.
    void WriteConfiguration(const std::filesystem::path& seedFile,
                            const std::string& certificatePem, const std::string& privateKeyPem,
                            const Options& options);
    // kamcmd against the control socket; throws std::runtime_error when it fails.
    CommandResult Control(const std::vector<std::string>& arguments, bool mustSucceed = true) const;
    int CountLogLines(const std::string& text) const;
    // Starts the stopped kamailio again on its ports, its presence tables as at the first start.
    void StartAgain();

    TempDir dir_;
    Options options_;
    KamailioProcess kamailio_{"KamailioServer", dir_.Path()};
    std::uint16_t tcpPort_ = 0;
    std::uint16_t tlsPort_ = 0;
    std::uint16_t rpcPort_ = 0;
    std::string domain_;
    std::string realm_;
    std::filesystem::path caFile_;
    std::filesystem::path caFolder_;
};

}  // namespace testsupport
