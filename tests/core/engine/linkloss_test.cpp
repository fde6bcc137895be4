// The account across a real loss of its network: the engine, with its own network monitor
// (netlink and route checks), runs in a network namespace of its own whose one link, a veth
// pair, leads to a second namespace; there a relay passes each connection on to the lab server
// and the lab registrar on the machine's loopback. Taking the engine's end of the link down
// and up again must make the account leave the registered state and register anew.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/account/useraccount.h"
#include "engine/core/useraccountevent.h"
#include "engine/engine.h"
#include "engine/http/certstore.h"
#include "engine/http/httpmanager.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/linuxsecurity.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/loopbackaddress.h"
#include "support/memorysettingsmanager.h"
#include "support/nophonelabels.h"
#include "support/runcommand.h"
#include "support/scriptedpowermonitor.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kEngineAddress = "10.77.0.2";
constexpr const char* kPeerAddress = "10.77.0.1";

// Runs `ip` with `arguments`; true when it succeeded.
bool Ip(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ip");
    return testsupport::RunCommand(arguments).Succeeded();
}

// Two named namespaces joined by a veth pair: "engine" (10.77.0.2/24 on its end) and "peer"
// (10.77.0.1/24); both are deleted, with the pair, when this goes.
class LinkedNamespaces {
public:
    explicit LinkedNamespaces(const std::string& prefix)
        : engine_(prefix + "e"), peer_(prefix + "p"), engineLink_(prefix + "e0") {
        ok_ = Ip({"netns", "add", engine_}) && Ip({"netns", "add", peer_}) &&
              Ip({"link", "add", engineLink_, "netns", engine_, "type", "veth", "peer", "name",
                  prefix + "p0", "netns", peer_}) &&
              Configure(engine_, engineLink_, kEngineAddress) &&
              Configure(peer_, prefix + "p0", kPeerAddress);
    }
    ~LinkedNamespaces() {
        Ip({"netns", "del", engine_});
        Ip({"netns", "del", peer_});
    }
    LinkedNamespaces(const LinkedNamespaces&) = delete;
    LinkedNamespaces& operator=(const LinkedNamespaces&) = delete;

    bool Ok() const { return ok_; }
    // Moves the calling thread into the namespace; the threads it starts afterwards follow it.
    bool EnterEngine() const { return Enter(engine_); }
    bool EnterPeer() const { return Enter(peer_); }
    bool SetEngineLink(bool up) const {
        return Ip({"-n", engine_, "link", "set", engineLink_, up ? "up" : "down"});
    }

private:
    static bool Configure(const std::string& ns, const std::string& link,
                          const std::string& address) {
        return Ip({"-n", ns, "addr", "add", address + "/24", "dev", link}) &&
               Ip({"-n", ns, "link", "set", link, "up"}) &&
               Ip({"-n", ns, "link", "set", "lo", "up"});
    }
    static bool Enter(const std::string& ns) {
        const int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool entered = setns(fd, CLONE_NEWNET) == 0;
        close(fd);
        return entered;
    }

    const std::string engine_;
    const std::string peer_;
    const std::string engineLink_;
    bool ok_ = false;
};

int Listen(const char* address, std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    inet_pton(AF_INET, address, &where.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int ConnectLoopback(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where = testsupport::LoopbackAddress(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Listens in the peer namespace on 10.77.0.1, each port standing for the same port on the
// machine's loopback, and copies bytes both ways until either side closes.
class Relay {
public:
    Relay(const LinkedNamespaces& namespaces, std::vector<std::uint16_t> ports) {
        std::atomic<int> ready = 0;
        thread_ = std::thread([this, &namespaces, ports, &ready] {
            const int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
            if (home >= 0 && namespaces.EnterPeer()) {
                for (std::uint16_t port : ports) {
                    if (int fd = Listen(kPeerAddress, port); fd >= 0) listeners_[fd] = port;
                }
            }
            // Back home, where the loopback servers are, for every connection made from now.
            const bool home_again = home >= 0 && setns(home, CLONE_NEWNET) == 0;
            if (home >= 0) close(home);
            ready = home_again && listeners_.size() == ports.size() ? 1 : -1;
            if (ready == 1) Loop();
        });
        while (ready == 0) std::this_thread::sleep_for(1ms);
        ok_ = ready == 1;
    }
    ~Relay() {
        stop_ = true;
        thread_.join();
        for (const auto& [fd, port] : listeners_) close(fd);
        for (const auto& [fd, other] : pairs_) close(fd);
    }
    bool Ok() const { return ok_; }

private:
    void Loop() {
        while (!stop_) {
            std::vector<pollfd> fds;
            for (const auto& [fd, port] : listeners_) fds.push_back({fd, POLLIN, 0});
            for (const auto& [fd, other] : pairs_) fds.push_back({fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 50) <= 0) continue;
            for (const pollfd& entry : fds) {
                if (entry.revents == 0) continue;
                if (auto listener = listeners_.find(entry.fd); listener != listeners_.end()) {
                    Accept(entry.fd, listener->second);
                } else if (pairs_.count(entry.fd) != 0) {
                    Pass(entry.fd);
                }
            }
        }
    }
    void Accept(int listener, std::uint16_t port) {
        const int outside = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (outside < 0) return;
        const int inside = ConnectLoopback(port);
        if (inside < 0) {
            close(outside);
            return;
        }
        pairs_[outside] = inside;
        pairs_[inside] = outside;
    }
    void Pass(int from) {
        char buffer[16384];
        const ssize_t got = read(from, buffer, sizeof buffer);
        const int to = pairs_.at(from);
        if (got <= 0 || write(to, buffer, got) != got) {
            pairs_.erase(from);
            pairs_.erase(to);
            close(from);
            close(to);
        }
    }

    std::map<int, std::uint16_t> listeners_;
    std::map<int, int> pairs_;
    std::atomic<bool> stop_ = false;
    bool ok_ = false;
    std::thread thread_;
};

// The steps of the run, as the child's exit code: 0 when the account registered again.
enum Step {
    kSignedInAgain = 0,
    kNoNamespaces = 10,
    kNoRelay,
    kNotEntered,
    kNotRegistered,
    kLinkNotDown,
    kRegistrationKept,
    kLinkNotUp,
    kNotRegisteredAgain,
};

int SignInAcrossALinkThatGoesDownAndUp() {
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    LinkedNamespaces namespaces("dcal" + std::to_string(getpid()));
    if (!namespaces.Ok()) return kNoNamespaces;
    Relay relay(namespaces, {lab.HttpsPort(), registrar.TcpPort()});
    if (!relay.Ok()) return kNoRelay;
    // From here on the engine and every thread it starts live behind the link.
    if (!namespaces.EnterEngine()) return kNotEntered;

    const std::string peer = kPeerAddress;
    testsupport::TempDir dir;
    testsupport::VirtualEventLoop loop;
    auto settings = std::make_shared<testsupport::MemorySettingsManager>();
    settings->Seed(L"/server/address", orlisk::Utf8ToWideString("https://" + peer + ":" +
                                                                std::to_string(lab.HttpsPort())));
    settings->Seed(L"/server/user-name", L"alice");
    settings->Seed(L"/server/user-pwd", L"alice-secret");
    settings->Seed(
        L"general/test-mode-proxy",
        orlisk::Utf8ToWideString("sip:" + peer + ":" + std::to_string(registrar.TcpPort()) +
                                 ";transport=tcp"));
    mdl::LinuxSecurity::Options protection;
    protection.keyFile = dir.Path() / "data-protection.key";
    protection.useSecretService = false;
    auto security = std::make_shared<mdl::LinuxSecurity>(protection);
    // The lab's certificates name the loopback address, not the relay's: the link is under
    // test here, not the servers' identity, which other tests check.
    mdl::CertStore trust((dir.Path() / "httpcerts").wstring(), false);
    auto http = std::make_shared<mdl::HttpManager>(&trust, "dialcraft-test/1.0");
    auto engine = std::make_shared<mdl::Engine>(settings);
    engine->SetCertificatePath((dir.Path() / "sipcerts").wstring());
    engine->SetUserAgentString("dialcraft-test/1.0");
    mdl::EngineOptions options;
    options.validateCertificates = false;
    options.httpManager = http;
    options.powerMonitor = std::make_shared<testsupport::ScriptedPowerMonitor>();
    options.sipStack.dns.nameServers = [] { return std::string("127.0.0.1:9"); };
    engine->StartWithOptions(options);
    auto account = engine->CreateUserAccount(std::make_shared<testsupport::NoPhoneLabels>(),
                                             mdl::RemoteSettingsManager::Options{security, {}});
    std::vector<int> events;
    auto onEvent = account->ConnectOnEvent(
        [&](std::shared_ptr<mdl::UserAccountEvent> event) { events.push_back(event->type); });
    // The monitor's grace and poll periods pass in virtual time; the servers answer in real time.
    const auto await = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 1200; ++i) {
            if (loop.RunUntil(done, 50ms)) return true;
            loop.AdvanceBy(100ms);
        }
        return done();
    };

    account->SignIn();
    if (!await([&] { return account->IsSignedIn(); })) return kNotRegistered;
    events.clear();
    if (!namespaces.SetEngineLink(false)) return kLinkNotDown;
    if (!await([&] { return account->GetStateName() == "NetworkDisconnected"; }))
        return kRegistrationKept;
    if (!namespaces.SetEngineLink(true)) return kLinkNotUp;
    if (!await([&] { return account->IsSignedIn(); })) return kNotRegisteredAgain;
    // Left the registered state on the loss, then signed in again from the configuration on.
    const bool left = std::find(events.begin(), events.end(), 3) != events.end();
    const std::vector<int> tail(events.end() - 4, events.end());
    return left && tail == std::vector<int>{5, 7, 0, 2} ? kSignedInAgain : kNotRegisteredAgain;
}

TEST(LinkLossDeathTest, TheAccountRegistersAgainWhenItsLinkReturns) {
    const std::string probe = "dcalprobe" + std::to_string(getpid());
    if (!Ip({"netns", "add", probe})) {
        GTEST_SKIP() << "network namespaces cannot be made here (`ip netns add` needs root)";
    }
    Ip({"netns", "del", probe});
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(SignInAcrossALinkThatGoesDownAndUp()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
