#include "support/kamailioserver.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kamailioscript.h"
#include "registrarconfig.h"
#include "seed.h"
#include "support/cafolder.h"
#include "support/freeport.h"
#include "support/kamailiobindings.h"
#include "support/runcommand.h"
#include "support/waituntil.h"
#include "testca.h"

namespace testsupport {

namespace {

// Text that ends up in a header: no line breaks or other control characters (RFC 3261
// section 25.1).
void RequireHeaderText(const std::string& text) {
    const bool plain =
        std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c != 0x7f; });
    if (text.empty() || !plain) throw std::invalid_argument("KamailioServer: unusable header text");
}

// The certificate the registrar presents: issued by the lab CA that clients trust, unless the
// test asks for one they must refuse.
labserver::TestCa::Leaf IssueCertificate(const labserver::TestCa& ca,
                                         KamailioServer::Certificate certificate) {
    labserver::TestCa::LeafOptions leafOptions;
    if (certificate == KamailioServer::Certificate::kOtherName) {
        leafOptions.dnsNames = {"elsewhere.invalid"};
        leafOptions.ipAddresses = {};
    } else if (certificate == KamailioServer::Certificate::kExpired) {
        leafOptions.validFrom = std::chrono::hours(-48);
        leafOptions.validFor = std::chrono::hours(24);
    }
    if (certificate != KamailioServer::Certificate::kUntrusted)
        return ca.IssueServerCertificate(leafOptions);
    const labserver::TestCa stranger("Unknown Test CA");
    return stranger.IssueServerCertificate(leafOptions);
}

int SharedMemoryMb(const KamailioServer::Options& options) {
    return options.sharedMemoryMb > 0 ? options.sharedMemoryMb
                                      : labserver::kRegistrarSharedMemoryMb;
}

}  // namespace

KamailioServer::KamailioServer() : KamailioServer(Options{}) {}

KamailioServer::KamailioServer(const Options& options) : options_(options), realm_(options.realm) {
    std::filesystem::create_directories(dir_.Path() / "run");
    const labserver::TestCa ca;
    caFile_ = ca.WriteCertificate(dir_.Path());
    caFolder_ = dir_.Path() / "ca";
    WriteHashedCaFolder(caFile_, caFolder_);
    const labserver::TestCa::Leaf tls = IssueCertificate(ca, options.certificate);
    // The free ports are only free until someone else takes them: a clash gets new ports.
    for (int attempt = 1;; ++attempt) {
        WriteConfiguration(options.seedFile.empty()
                               ? std::filesystem::path(DIALCRAFT_LABSERVER_SEED)
                               : options.seedFile,
                           tls.certificatePem, tls.privateKeyPem, options);
        if (kamailio_.Start({tcpPort_, tlsPort_}, options.startTimeout, SharedMemoryMb(options)))
            return;
        if (attempt == 3) kamailio_.Process().Fail("kamailio did not start listening");
    }
}

void KamailioServer::WriteConfiguration(const std::filesystem::path& seedFile,
                                        const std::string& certificatePem,
                                        const std::string& privateKeyPem, const Options& options) {
    const bool presence = options.presence;
    const labserver::Seed seed = labserver::Seed::Load(seedFile);
    domain_ = seed.domain;
    tcpPort_ = FreeLoopbackPort();
    tlsPort_ = FreeLoopbackPort();
    if (presence) rpcPort_ = FreeLoopbackPort(PortKind::Udp);
    realm_ = labserver::RegistrarConfig::Write(
        seed, {.folder = dir_.Path(),
               .realm = realm_,
               .tcpPort = tcpPort_,
               .tlsPort = tlsPort_,
               .tls = {certificatePem, privateKeyPem},
               .presence = presence,
               .rpcPort = rpcPort_,
               .dialogMaxExpires = static_cast<int>(options.callListMaxExpires.count())});
    // kamailio writes its presence tables back on exit; a restart starts from these again.
    if (presence)
        std::filesystem::copy(dir_.Path() / "db", dir_.Path() / "db.initial",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
}

void KamailioServer::Stop() {
    const pid_t group = kamailio_.Process().Pid();
    kamailio_.Process().Terminate();
    // Its children hold the listening sockets until they are gone.
    if (!WaitUntil([group] { return !ChildProcess::GroupHasLiveMembers(group); },
                   std::chrono::seconds(10)))
        kamailio_.Process().Fail("kamailio's children outlived it");
}

void KamailioServer::Restart() {
    Stop();
    StartAgain();
}

void KamailioServer::RestartUnderANewAuthority() {
    Stop();
    const labserver::TestCa ca;
    caFile_ = ca.WriteCertificate(dir_.Path());
    WriteHashedCaFolder(caFile_, caFolder_);
    const labserver::TestCa::Leaf tls = IssueCertificate(ca, options_.certificate);
    std::ofstream(dir_.Path() / "server.pem", std::ios::trunc) << tls.certificatePem;
    std::ofstream(dir_.Path() / "server.key", std::ios::trunc) << tls.privateKeyPem;
    StartAgain();
}

void KamailioServer::StartAgain() {
    if (options_.presence) {
        std::filesystem::remove_all(dir_.Path() / "db");
        std::filesystem::copy(dir_.Path() / "db.initial", dir_.Path() / "db",
                              std::filesystem::copy_options::recursive);
    }
    if (!kamailio_.Start({tcpPort_, tlsPort_}, options_.startTimeout, SharedMemoryMb(options_)))
        kamailio_.Process().Fail("kamailio did not start listening again");
}

std::string KamailioServer::LabServerSettings() const {
    return R"({"proxyPort": )" + std::to_string(tcpPort_) + "}";
}

CommandResult KamailioServer::Control(const std::vector<std::string>& arguments,
                                      bool mustSucceed) const {
    std::vector<std::string> argv = {"kamcmd", "-s",
                                     "unix:" + (dir_.Path() / "run" / "ctl.sock").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    CommandResult result = RunCommand(argv);
    if (mustSucceed && !result.Succeeded()) {
        throw std::runtime_error("kamcmd " + arguments.front() + " failed: " + result.errors +
                                 result.output);
    }
    return result;
}

std::vector<std::string> KamailioServer::Bindings(const std::string& userId) const {
    kamailio_.RequirePlainName("user id", userId);
    return KamailioBindings(dir_.Path() / "run" / "ctl.sock", userId);
}

void KamailioServer::ArmIntervalTooBrief(std::chrono::seconds minExpires) const {
    Control({"htable.seti", "lab", "minExpires", std::to_string(minExpires.count())});
}

void KamailioServer::ArmRegisterFailure(int status, const std::string& reason, int times,
                                        const std::string& warning) const {
    if (status < 300 || status > 699)
        throw std::invalid_argument("ArmRegisterFailure: not a failure status");
    RequireHeaderText(reason);
    // kamcmd guesses argument types; "s:" keeps text as text.
    Control({"htable.seti", "lab", "failStatus", std::to_string(status)});
    Control({"htable.sets", "lab", "failReason", "s:" + reason});
    if (warning.empty()) {
        // Nothing to delete unless an earlier fault had one.
        Control({"htable.delete", "lab", "failWarning"}, false);
    } else {
        RequireHeaderText(warning);
        Control({"htable.sets", "lab", "failWarning", "s:" + warning});
    }
    Control({"htable.seti", "lab", "failTimes", std::to_string(times)});
}

void KamailioServer::SetLocation(const std::string& text) const {
    if (text.empty()) {
        Control({"htable.delete", "lab", "location"});
        return;
    }
    RequireHeaderText(text);
    Control({"htable.sets", "lab", "location", "s:" + text});
}

void KamailioServer::SetQueueStatisticsServer(std::uint16_t port) const {
    Control({"htable.sets", "lab", "queueServer",
             "s:sip:127.0.0.1:" + std::to_string(port) + ";transport=tcp"});
}

void KamailioServer::DropFlow(const std::string& userId) {
    kamailio_.RequirePlainName("user id", userId);
    const auto done = [&] {
        return CountLogLines("lab: closing the flow of " + userId + "\n") +
               CountLogLines("lab: no flow of " + userId + "\n");
    };
    const int before = done();
    Control({"htable.sets", "lab", "drop", userId});
    if (!WaitUntil([&] { return done() > before; }, std::chrono::seconds(5))) {
        kamailio_.Process().Fail("kamailio did not act on the flow drop for " + userId);
    }
}

int KamailioServer::SuccessfulRegistrations(const std::string& userId,
                                            const std::string& transport) const {
    return CountLogLines("lab: REGISTER ok " + userId + " via " + transport + "\n");
}

int KamailioServer::CountLogLines(const std::string& text) const {
    std::ifstream in(kamailio_.Process().LogFile());
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++count;
    return count;
}

}  // namespace testsupport
