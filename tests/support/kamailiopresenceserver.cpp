#include "support/kamailiopresenceserver.h"

#include <stdexcept>

#include "registrarconfig.h"
#include "seed.h"
#include "support/freeport.h"
#include "support/kamailiobindings.h"
#include "support/runcommand.h"
#include "testca.h"

namespace testsupport {

KamailioPresenceServer::KamailioPresenceServer() : KamailioPresenceServer(Options{}) {}

KamailioPresenceServer::KamailioPresenceServer(const Options& options) {
    const labserver::Seed seed = labserver::Seed::Load(
        options.seedFile.empty() ? std::filesystem::path(DIALCRAFT_LABSERVER_SEED)
                                 : options.seedFile);
    domain_ = seed.domain;
    std::vector<labserver::PresenceDatabase::ResourceList> lists;
    for (const ResourceList& list : options.lists)
        lists.push_back({list.owner, list.name, list.members});
    std::filesystem::create_directories(dir_.Path() / "run");
    const labserver::TestCa ca;
    const labserver::TestCa::Leaf tls = ca.IssueServerCertificate(labserver::TestCa::LeafOptions{});
    // The free ports are only free until someone else takes them: a clash gets new ones.
    for (int attempt = 1;; ++attempt) {
        tcpPort_ = FreeLoopbackPort();
        tlsPort_ = FreeLoopbackPort();
        rpcPort_ = FreeLoopbackPort(PortKind::Udp);
        labserver::RegistrarConfig::Write(seed, {.folder = dir_.Path(),
                                                 .realm = {},
                                                 .tcpPort = tcpPort_,
                                                 .tlsPort = tlsPort_,
                                                 .tls = tls,
                                                 .presence = true,
                                                 .rpcPort = rpcPort_,
                                                 .lists = lists,
                                                 .challenge = false});
        if (kamailio_.Start({tcpPort_, tlsPort_}, options.startTimeout, options.sharedMemoryMb))
            return;
        if (attempt == 3) kamailio_.Process().Fail("kamailio (presence) did not start listening");
    }
}

std::string KamailioPresenceServer::Aor(const std::string& userId) const {
    return "sip:" + userId + "@" + domain_;
}

std::string KamailioPresenceServer::Proxy() const {
    return "sip:127.0.0.1:" + std::to_string(tcpPort_) + ";transport=tcp";
}

std::vector<std::string> KamailioPresenceServer::Bindings(const std::string& userId) const {
    kamailio_.RequirePlainName("user id", userId);
    return KamailioBindings(dir_.Path() / "run" / "ctl.sock", userId);
}

void KamailioPresenceServer::SlowMemberAnswers(std::chrono::microseconds delay) const {
    const CommandResult result =
        RunCommand({"kamcmd", "-s", "unix:" + (dir_.Path() / "run" / "ctl.sock").string(),
                    "htable.seti", "lab", "memberAnswerDelay", std::to_string(delay.count())});
    if (!result.Succeeded())
        throw std::runtime_error("kamcmd htable.seti failed: " + result.errors + result.output);
}

std::string KamailioPresenceServer::LabServerSettings() const {
    return "{\"proxyPort\": " + std::to_string(tcpPort_) + "}";
}

}  // namespace testsupport
