/*
 * Drives a real kamailio registrar with SIPp scenarios over TCP and TLS and checks registration,
 * refusals, armed faults, relaying and the certificate. Each fixture test has its own registrar
 * and temporary folder, so bindings and counts start from nothing. RunSipp starts SIPp as a child
 * process through StartSipp; PortFor supplies the registrar's port or, for TLS, that of a socat
 * tunnel started on first use. Results come from SIPp's exit code, the registrar's counters and
 * the trace files in the folder, which pile up over the runs of one test.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/kamailioserver.h"
#include "support/loopbackaddress.h"
#include "support/runcommand.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::CommandResult;
using testsupport::FreeLoopbackPort;
using testsupport::KamailioServer;
using testsupport::RunCommand;
using testsupport::SippClientArguments;
using testsupport::TempDir;
using testsupport::WaitUntil;

namespace {

enum class Transport { Tcp, Tls };

std::string Name(Transport transport) { return transport == Transport::Tcp ? "tcp" : "tls"; }

// Sends an RFC 5626 double-CRLF keep-alive over a fresh connection to `port` and returns what
// came back within 3 s.
std::string KeepAliveAnswer(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = testsupport::LoopbackAddress(port);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        send(fd, "\r\n\r\n", 4, 0) == 4) {
        pollfd ready{fd, POLLIN, 0};
        char buffer[16];
        // Two bytes are enough to stop, since the expected answer is a single CRLF, and an answer
        // split over two segments is still put together. The 3 s apply to each wait. A silent peer
        // makes poll return 0 and a closed connection makes recv return 0; both end with what has
        // arrived, possibly nothing.
        while (answer.size() < 2 && poll(&ready, 1, 3000) == 1) {
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(fd);
    return answer;
}

// The lab registrar (kamailio) with SIPp as the client. Debian's SIPp has no TLS, so TLS runs go
// through socat: SIPp speaks TCP to it, and socat opens a TLS connection to the registrar that
// verifies the certificate against the lab CA, including the 127.0.0.1 address.
struct KamailioRegistrarTest : ::testing::Test {
    // Members are destroyed in reverse order: the tunnel first, then the registrar, and the folder
    // last, so the folder outlives the socat that logs into it.
    TempDir dir;
    KamailioServer registrar;
    std::unique_ptr<ChildProcess> tunnel;

    std::uint16_t PortFor(Transport transport) {
        if (transport == Transport::Tcp) return registrar.TcpPort();
        // Later TLS runs of the same test share this one tunnel. The port returned takes plain
        // TCP; socat adds the TLS.
        if (!tunnel) StartTunnel();
        return tunnelPort;
    }

    // `extra`: further SIPp options, such as -aa (answer OPTIONS, NOTIFY, INFO outside the
    // scenario).
    std::unique_ptr<ChildProcess> StartSipp(const std::string& scenario, Transport transport,
                                            const std::string& user, const std::string& password,
                                            const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = SippClientArguments(
            SIPP_SCENARIO_DIR "/" + scenario, PortFor(transport), user, registrar.Domain(), 70s);
        // The two trace options make SIPp write the files that SippErrors and SippMessages
        // collect. Without them a failed run would have no SIPp report to show, and the header
        // checks would have nothing to search.
        argv.insert(argv.end(), {"-au", user, "-ap", password, "-trace_err", "-trace_msg"});
        argv.insert(argv.end(), extra.begin(), extra.end());
        // The counter gives sipp-1.log, sipp-2.log and so on, so a SIPp left running in the
        // background keeps its log apart from the next run's.
        return std::make_unique<ChildProcess>(ChildProcess::Options{
            .argv = argv,
            .workingDirectory = dir.Path(),
            .logFile = dir.Path() / ("sipp-" + std::to_string(++runs) + ".log")});
    }

    // SIPp's exit code: 0 when the scenario ran to its end as written.
    int RunSippQuietly(const std::string& scenario, const std::string& user = "alice",
                       const std::string& password = "alice-secret",
                       Transport transport = Transport::Tcp) {
        auto sipp = StartSipp(scenario, transport, user, password);
        // Wait gives no value if SIPp has not ended within 20 s. Fail has to leave this method,
        // since the return dereferences code.
        const auto code = sipp->Wait(20s);
        if (!code) sipp->Fail("SIPp did not finish " + scenario);
        return *code;
    }

    // As RunSippQuietly, and a failed run fails the test with what SIPp reported.
    int RunSipp(const std::string& scenario, Transport transport, const std::string& user = "alice",
                const std::string& password = "alice-secret") {
        // ADD_FAILURE lets the test go on, so a loop over transports still tries the next one. The
        // report holds the error files of all runs so far in this test.
        const int code = RunSippQuietly(scenario, user, password, transport);
        if (code != 0)
            ADD_FAILURE() << scenario << " over " << Name(transport) << ":\n" << SippErrors();
        return code;
    }

    std::string SippErrors() const { return SippFiles("_errors.log"); }
    std::string SippMessages() const { return SippFiles("_messages.log"); }

    // Removes the trace files of the register scenarios, which SIPp names after the scenario file;
    // the sipp-N.log files stay. Call it before checking that a text is absent, because
    // SippMessages joins the files of earlier runs too.
    void ForgetSippFiles() const {
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            if (entry.path().filename().string().starts_with("register"))
                std::filesystem::remove(entry.path());
        }
    }

    // What SIPp wrote to its -trace_err or -trace_msg files (into the working folder) so far.
    std::string SippFiles(const std::string& suffix) const {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            if (!entry.path().filename().string().ends_with(suffix)) continue;
            std::ifstream in(entry.path());
            text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return text;
    }

private:
    void StartTunnel() {
        tunnelPort = FreeLoopbackPort();
        // With fork, socat hands each connection to a child and keeps listening, so one tunnel
        // serves several runs. With verify=1 and the lab CA, a wrong certificate breaks the
        // connection instead of passing unnoticed.
        tunnel = std::make_unique<ChildProcess>(ChildProcess::Options{
            .argv = {"socat",
                     "TCP-LISTEN:" + std::to_string(tunnelPort) + ",bind=127.0.0.1,reuseaddr,fork",
                     "OPENSSL:127.0.0.1:" + std::to_string(registrar.TlsPort()) +
                         ",cafile=" + registrar.CaFile().string() + ",verify=1"},
            .logFile = dir.Path() / "socat.log"});
        // Looking the port up in /proc avoids a trial connection, which socat would follow with a
        // TLS connection to the registrar. A socat that has exited is reported at once, not after
        // 5 s.
        const bool listening = WaitUntil(
            [&] {
                if (!tunnel->IsRunning()) tunnel->Fail("socat exited");
                return ListensOn(tunnelPort);
            },
            5s);
        if (!listening) tunnel->Fail("socat did not listen");
    }

    static bool ListensOn(std::uint16_t port) {
        std::ifstream tcp("/proc/net/tcp");
        char hex[8];
        std::snprintf(hex, sizeof hex, ":%04X", port);
        const std::string needle = std::string("0100007F") + hex + " 00000000:0000 0A";
        for (std::string line; std::getline(tcp, line);) {
            if (line.find(needle) != std::string::npos) return true;
        }
        return false;
    }

    std::uint16_t tunnelPort = 0;
    int runs = 0;
};

// Alice's bindings add up over the transports, 1 after TCP and 2 after TLS, while successful
// registrations are counted per transport and must be 1 each time. Bob never registers and must
// stay without a binding.
TEST_F(KamailioRegistrarTest, RegistersWithDigestFromTheSeededHa1) {
    EXPECT_TRUE(registrar.Bindings("alice").empty());
    std::size_t bindings = 0;
    for (const Transport transport : {Transport::Tcp, Transport::Tls}) {
        SCOPED_TRACE(Name(transport));
        EXPECT_EQ(RunSipp("register.xml", transport), 0);
        EXPECT_EQ(registrar.SuccessfulRegistrations("alice", Name(transport)), 1);
        // Each SIPp run binds a contact of its own port.
        EXPECT_EQ(registrar.Bindings("alice").size(), ++bindings);
    }
    EXPECT_TRUE(registrar.Bindings("bob").empty());
}

TEST_F(KamailioRegistrarTest, ConfirmsOutboundAndGivesAPublicGruu) {
    for (const Transport transport : {Transport::Tcp, Transport::Tls}) {
        SCOPED_TRACE(Name(transport));
        EXPECT_EQ(RunSipp("register_outbound.xml", transport), 0);
    }
}

// The first two cases swap the passwords of alice and bob, so a secret that is valid for somebody
// else must not do. Exit code 0 means here that the refusal came as the scenario expects.
TEST_F(KamailioRegistrarTest, RefusesAWrongCredentialOrAnUnknownUser) {
    struct Case {
        std::string user, password;
    };
    for (const Case& c :
         {Case{"alice", "bob-secret"}, Case{"bob", "alice-secret"}, Case{"mallory", "secret"}}) {
        SCOPED_TRACE(c.user + ":" + c.password);
        EXPECT_EQ(RunSipp("register_rejected.xml", Transport::Tcp, c.user, c.password), 0);
        EXPECT_EQ(registrar.SuccessfulRegistrations(c.user, "tcp"), 0);
    }
}

TEST_F(KamailioRegistrarTest, AnswersIntervalTooBriefOnlyWhileArmed) {
    // Unarmed, the 60 s binding is accepted at once, so the scenario's expected 423 never comes.
    EXPECT_NE(RunSippQuietly("register_interval_too_brief.xml"), 0);

    // The armed minimum of 600 s lies above the 60 s the scenario asks for, which brings out the
    // 423. It holds for both transports; arming with 0 s switches it off, as the last registration
    // shows.
    registrar.ArmIntervalTooBrief(600s);
    for (const Transport transport : {Transport::Tcp, Transport::Tls}) {
        SCOPED_TRACE(Name(transport));
        EXPECT_EQ(RunSipp("register_interval_too_brief.xml", transport), 0);
    }
    registrar.ArmIntervalTooBrief(0s);
    EXPECT_EQ(RunSipp("register.xml", Transport::Tcp), 0);
}

TEST_F(KamailioRegistrarTest, FailsRegistersOnDemandThenRecovers) {
    struct Case {
        int status;
        std::string reason, scenario;
    };
    for (const Case& c : {Case{430, "Flow Failed", "register_flow_failed.xml"},
                          Case{403, "Bad user agent version", "register_bad_user_agent.xml"}}) {
        SCOPED_TRACE(c.scenario);
        registrar.ArmRegisterFailure(c.status, c.reason);
        EXPECT_EQ(RunSipp(c.scenario, Transport::Tcp), 0);
    }
    // A CR LF in the reason would end the status line and turn the rest into a header of its own,
    // so such a reason must be refused when it is armed.
    EXPECT_THROW(registrar.ArmRegisterFailure(500, "Broken\r\nX-Injected: 1"),
                 std::invalid_argument);
}

TEST_F(KamailioRegistrarTest, AddsTheLocationHeaderWhenSet) {
    registrar.SetLocation("Building 7, floor 2");
    EXPECT_EQ(RunSipp("register.xml", Transport::Tcp), 0);
    // The line feed in front ties the match to the start of a header line and the CR LF to its
    // end, so a longer value does not pass.
    EXPECT_NE(SippMessages().find("\nX-Orlisk-Location: Building 7, floor 2\r\n"),
              std::string::npos);

    ForgetSippFiles();
    registrar.SetLocation("");
    EXPECT_EQ(RunSipp("register.xml", Transport::Tcp), 0);
    EXPECT_EQ(SippMessages().find("X-Orlisk-Location"), std::string::npos);
}

TEST_F(KamailioRegistrarTest, AnswersOptions) {
    for (const Transport transport : {Transport::Tcp, Transport::Tls}) {
        SCOPED_TRACE(Name(transport));
        EXPECT_EQ(RunSipp("options_uac.xml", transport), 0);
    }
}

TEST_F(KamailioRegistrarTest, RelaysOptionsToTheRegisteredUser) {
    EXPECT_NE(RunSippQuietly("options_to_user.xml", "bob"), 0);  // 404: bob has no binding yet
    // This SIPp stays in the background and holds bob's connection; -aa makes it answer the
    // OPTIONS the next run sends. Without the wait for the binding, that run could still meet the
    // 404.
    auto bob = StartSipp("register_hold.xml", Transport::Tcp, "bob", "bob-secret", {"-aa"});
    ASSERT_TRUE(WaitUntil([&] { return registrar.Bindings("bob").size() == 1; }, 10s))
        << bob->LogTail();
    EXPECT_EQ(RunSipp("options_to_user.xml", Transport::Tcp, "bob", "bob-secret"), 0);
}

// The services a test provisions at its own peers on this machine are reached through the
// registrar, over TCP whatever the address says; an address elsewhere is refused.
TEST_F(KamailioRegistrarTest, RelaysToPeersOnThisMachineOnly) {
    const std::uint16_t port = FreeLoopbackPort();
    auto peer =
        testsupport::StartSippServer(SIPP_SCENARIO_DIR "/options_uas.xml", dir.Path(), port);
    const std::vector<std::pair<std::string, int>> cases = {
        {"127.0.0.2:" + std::to_string(port), 1}, {"127.0.0.1:" + std::to_string(port), 0}};
    for (const auto& [address, exitCode] : cases) {
        SCOPED_TRACE(address);
        std::vector<std::string> argv =
            SippClientArguments(SIPP_SCENARIO_DIR "/options_to_peer.xml", registrar.TcpPort(),
                                "focus", registrar.Domain(), 20s);
        argv.insert(argv.end(), {"-key", "peer", address, "-trace_msg"});
        ChildProcess sipp(ChildProcess::Options{
            .argv = argv,
            .workingDirectory = dir.Path(),
            .logFile = dir.Path() / ("sipp-" + std::to_string(exitCode) + ".log")});
        EXPECT_EQ(sipp.Wait(20s), exitCode) << sipp.LogTail() << SippMessages();
    }
    // Exit code 1 alone could have another cause, so the trace must show the 403 itself. The peer
    // ending with 0 then proves that the accepted request reached it.
    EXPECT_NE(SippMessages().find("SIP/2.0 403"), std::string::npos) << SippMessages();
    EXPECT_EQ(peer->Wait(10s), 0) << peer->LogTail();
}

TEST_F(KamailioRegistrarTest, AnswersKeepAlivePings) {
    for (const Transport transport : {Transport::Tcp, Transport::Tls}) {
        SCOPED_TRACE(Name(transport));
        EXPECT_EQ(KeepAliveAnswer(PortFor(transport)), "\r\n");
    }
}

// The client stack checks the chain against a hashed CA folder and the address against the
// certificate; a client that does not trust the lab CA is refused.
TEST_F(KamailioRegistrarTest, ServesACertificateTheLabCaFolderVerifies) {
    const auto handshake = [&](const std::string& caFolder) {
        // With -verify_return_error a failed check ends the handshake and so shows in the exit
        // code; by default s_client reports the error and carries on.
        return RunCommand(
            {"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(registrar.TlsPort()),
             "-CApath", caFolder, "-verify_ip", "127.0.0.1", "-verify_return_error", "-brief"},
            {.input = "", .timeout = 10s});
    };
    const CommandResult trusted = handshake(registrar.CaFolder().string());
    EXPECT_TRUE(trusted.Succeeded()) << trusted.errors;
    const CommandResult untrusted = handshake(dir.Path().string());
    EXPECT_FALSE(untrusted.Succeeded()) << untrusted.errors;
}

TEST_F(KamailioRegistrarTest, DropsTheRegisteredFlowOnDemand) {
    for (const Transport transport : {Transport::Tcp, Transport::Tls}) {
        SCOPED_TRACE(Name(transport));
        // The count is read before SIPp starts, and the wait is for it to grow. Waiting for a
        // binding would not do, since one from the previous transport could still be there.
        const int before = registrar.SuccessfulRegistrations("bob", Name(transport));
        auto sipp = StartSipp("register_hold.xml", transport, "bob", "bob-secret");
        ASSERT_TRUE(WaitUntil(
            [&] { return registrar.SuccessfulRegistrations("bob", Name(transport)) > before; },
            10s))
            << sipp->LogTail();
        // SIPp must still be running before the drop, or an early exit would pass for one that
        // DropFlow caused.
        ASSERT_TRUE(sipp->IsRunning()) << sipp->LogTail();
        registrar.DropFlow("bob");
        // SIPp holds the connection for 60 s unless the registrar closes it.
        const auto code = sipp->Wait(10s);
        ASSERT_TRUE(code.has_value()) << "the connection stayed open";
        EXPECT_NE(*code, 0);
    }
}

}  // namespace

namespace {

// userId goes into the JSON as it is, so the caller must escape it. The temporary stream closes at
// the end of the statement, so the file is complete before the registrar starts.
void WriteSeed(const std::filesystem::path& file, const std::string& userId) {
    std::ofstream(file) << R"({"domain": "sip.lab.test", "users": [{"userId": ")" << userId
                        << R"(", "password": "pa:ss\"word"}]})";
}

// The HA1 must be made with the realm the registrar challenges with; a registration that gets
// through proves both agree.
TEST(KamailioServerTest, UsesTheSeedFileAndTheGivenRealm) {
    TempDir dir;
    WriteSeed(dir.Path() / "seed.json", "dave");
    KamailioServer registrar({.seedFile = dir.Path() / "seed.json", .realm = "auth.lab.test"});
    EXPECT_EQ(registrar.Domain(), "sip.lab.test");
    EXPECT_EQ(registrar.Realm(), "auth.lab.test");
    std::vector<std::string> argv = SippClientArguments(
        SIPP_SCENARIO_DIR "/register.xml", registrar.TcpPort(), "dave", registrar.Domain(), 10s);
    // HA1 is a hash over user, realm and password joined by colons, so the colon inside this
    // password must pass through unsplit.
    argv.insert(argv.end(), {"-au", "dave", "-ap", "pa:ss\"word"});
    const CommandResult sipp = RunCommand(argv, {.timeout = 20s});
    EXPECT_TRUE(sipp.Succeeded()) << sipp.output;
    EXPECT_EQ(registrar.Bindings("dave").size(), 1u);
}

// User ids go into kamailio's script; one that could change the script is refused.
TEST(KamailioServerTest, RefusesASeedUserIdThatIsNotAPlainName) {
    TempDir dir;
    // In the file a backslash and a quote follow eve, which JSON reads as a bare quote: one that
    // would end a string in the script and let the rest count as code.
    WriteSeed(dir.Path() / "seed.json", "eve\\\"; exit; #");
    try {
        KamailioServer registrar({.seedFile = dir.Path() / "seed.json"});
        ADD_FAILURE() << "kamailio started with a script-changing user id";
    } catch (const std::runtime_error& e) {
        // The message is checked as well, because a runtime_error with another cause would prove
        // nothing about the user id.
        EXPECT_NE(std::string(e.what()).find("unusable user id"), std::string::npos) << e.what();
    }
}

}  // namespace
