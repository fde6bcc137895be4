#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "baresipphone.h"
#include "support/childprocess.h"
#include "support/dbussession.h"
#include "support/freeport.h"
#include "support/headsetsimcommands.h"
#include "support/labserverprocess.h"
#include "support/pulseaudioserver.h"
#include "support/runcommand.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/waituntil.h"
#include "support/xvfbsession.h"
#include "toneanalysis.h"

#include <sdbus-c++/sdbus-c++.h>

namespace {

using namespace std::chrono_literals;

// The program signed in to the lab as alice with its RPC server on a port of the test's; each
// client is a separate process of the client library that prints what it hears as JSON lines.
class RpcServerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"config", "data", "state", "cache", "run"}) {
            std::filesystem::create_directories(home.Path() / folder);
            chmod((home.Path() / folder).c_str(), 0700);
        }
    }

    std::map<std::string, std::string> Environment() const {
        const auto& h = home.Path();
        return {{"HOME", h.string()},
                {"XDG_CONFIG_HOME", (h / "config").string()},
                {"XDG_DATA_HOME", (h / "data").string()},
                {"XDG_STATE_HOME", (h / "state").string()},
                {"XDG_CACHE_HOME", (h / "cache").string()},
                {"XDG_RUNTIME_DIR", (h / "run").string()},
                {"DBUS_SESSION_BUS_ADDRESS", bus.Address()}};
    }

    // Signed in, and its RPC server answering a client.
    void StartEngine(std::map<std::string, std::string> more = {},
                     const std::vector<std::string>& arguments = {}) {
        auto environment = Environment();
        environment.insert(more.begin(), more.end());
        std::vector<std::string> argv{DIALCRAFT_BINARY,    "--lab",      lab.ReadyFile().string(),
                                      "--nogui",           "--nosplash", "--rpcport",
                                      std::to_string(port)};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        engine = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = argv, .logFile = home.Path() / "engine.out", .environment = environment});
        const bool ready = testsupport::WaitUntil(
            [&] {
                if (!engine->IsRunning() || lab.RegistrarBindings("alice").empty()) return false;
                auto probe = Client("probe", {"start", "getCalls"});
                probe->Wait(10s);
                return Has(Lines("probe"), "\"reply\":\"getCalls\",\"value\"");
            },
            40s);
        if (!ready) engine->Fail("the engine's RPC server did not answer");
    }

    std::unique_ptr<testsupport::ChildProcess> Client(const std::string& name,
                                                      std::vector<std::string> steps) {
        steps.insert(steps.begin(), {DIALCRAFT_RPC_CLIENT, std::to_string(port)});
        std::filesystem::remove(Output(name));
        return std::make_unique<testsupport::ChildProcess>(
            testsupport::ChildProcess::Options{.argv = steps,
                                               .logFile = home.Path() / (name + ".log"),
                                               .outputFile = Output(name),
                                               .environment = Environment()});
    }

    std::filesystem::path Output(const std::string& name) const {
        return home.Path() / (name + ".jsonl");
    }

    std::vector<std::string> Lines(const std::string& name) const {
        std::vector<std::string> lines;
        std::ifstream in(Output(name));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    static bool Has(const std::vector<std::string>& lines, const std::string& text) {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    bool AwaitLine(const std::string& name, const std::string& text,
                   std::chrono::milliseconds timeout = 30s) const {
        return testsupport::WaitUntil([&] { return Has(Lines(name), text); }, timeout);
    }

    // The client's events in order, each as its name and, for a state change, the state:
    // "onCallCreated", "state 6", "onConnected", ...
    std::vector<std::string> Events(const std::string& name) const {
        static const std::regex kEvent(R"re("event":"(\w+)"(?:.*"state":(\d+))?)re");
        std::vector<std::string> events;
        for (const auto& line : Lines(name)) {
            std::smatch match;
            if (!std::regex_search(line, match, kEvent)) continue;
            events.push_back(match[2].matched ? "state " + match[2].str() : match[1].str());
        }
        return events;
    }

    static long ResidentKb(pid_t pid) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return 0;
    }

    // The number a reply carried; 0 when there is none.
    std::int64_t ReplyNumber(const std::string& name, const std::string& method) const {
        const std::string key = "\"reply\":\"" + method + "\",\"value\":";
        for (const auto& line : Lines(name)) {
            const auto at = line.find(key);
            if (at != std::string::npos) return std::stoll(line.substr(at + key.size()));
        }
        return 0;
    }

    // The values of the client's replies to `method`, in order, as their JSON texts.
    std::vector<std::string> Replies(const std::string& name, const std::string& method) const {
        const std::string key = "\"reply\":\"" + method + "\",\"value\":";
        std::vector<std::string> values;
        for (const auto& line : Lines(name)) {
            const auto at = line.find(key);
            if (at != std::string::npos)
                values.push_back(line.substr(at + key.size(), line.size() - at - key.size() - 1));
        }
        return values;
    }

    // Everything the client and the engine said, for a failure's message.
    std::string Diagnostics(const std::string& name) const {
        std::string text = name + ":\n";
        for (const auto& line : Lines(name)) text += line + "\n";
        text += "engine:\n" + (engine ? engine->LogTail(40) : "");
        // The engine's own records of its RPC clients.
        const auto logs = home.Path() / "state" / "dialcraft" / "logs";
        if (!std::filesystem::exists(logs)) return text;
        for (const auto& entry : std::filesystem::directory_iterator(logs)) {
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);)
                if (line.find("CallServiceHandler") != std::string::npos ||
                    line.find("RpcServer") != std::string::npos)
                    text += line + "\n";
        }
        return text;
    }

    e2e::BaresipPhone Bob(const std::string& user = "bob", bool dumpAudio = false) {
        return e2e::BaresipPhone(
            e2e::BaresipPhone::Registrar{
                .domain = lab.Domain(),
                .tcpPort = lab.RegistrarTcpPort(),
                .bindings = [&](const std::string& user) { return lab.RegistrarBindings(user); }},
            {.user = user,
             .password = user + "-secret",
             .codecModule = "g711.so",
             .srtpMandatory = false,
             .dumpAudio = dumpAudio});
    }

    testsupport::DbusSession bus;
    testsupport::XvfbSession display;
    testsupport::PulseAudioServer sound;
    testsupport::LabServerProcess lab{{.registrar = true, .demoUser = "alice"}};
    testsupport::TempDir home;
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    std::unique_ptr<testsupport::ChildProcess> engine;
};

TEST_F(RpcServerProcessTest, APlacedCallReportsEveryStateToBothClientsUntilItIsHungUp) {
    auto bob = Bob();
    // Start times count local wall-clock time as if it were UTC: 5.5 hours ahead here.
    StartEngine({{"TZ", "IST-5:30"}});
    auto watcher = Client("watcher", {"start", "events", "stay"});
    ASSERT_TRUE(AwaitLine("watcher", "\"reply\":\"events\"")) << Diagnostics("watcher");
    // A third client hears the same events over a shared-memory channel the engine opens.
    auto sharedMemoryWatcher = Client("ipcwatcher", {"start", "ipc-events:7301", "stay"});
    ASSERT_TRUE(AwaitLine("ipcwatcher", "\"reply\":\"ipc-events\"")) << Diagnostics("ipcwatcher");
    const std::int64_t before = std::time(nullptr);
    // The pause lets audio carry the digit through baresip's jitter buffer, which its handling
    // of our hold would otherwise flush with the digit in it.
    auto driver = Client("driver", {"start",
                                    "events",
                                    "placeCall:1002",
                                    "await:onConnected",
                                    "getCallState:$call",
                                    "getRemotePartyDisplayName:$call",
                                    "getRemotePartyDisplayNumber:$call",
                                    "getStartTime:$call",
                                    "sendDtmf:$call:5",
                                    "sleep:1000",
                                    "holdCall:$call",
                                    "await:onOnHold",
                                    "getCallState:$call",
                                    "resumeCall:$call",
                                    "await:onConnected",
                                    "getDuration:$call",
                                    "setSystemMicMuted:true",
                                    "await:onSystemMicMuteChanged",
                                    "isSystemMicMuted",
                                    "hangupCall:$call",
                                    "await:onCallTerminated",
                                    "await:onSystemMicMuteChanged"});
    const auto code = driver->Wait(90s);
    ASSERT_TRUE(code) << Diagnostics("driver");
    ASSERT_EQ(*code, 0) << Diagnostics("driver") << "bob:\n" << bob.LogTail();
    const std::int64_t after = std::time(nullptr);

    const std::vector<std::string> expected = {"onCallCreated",    "state 0",
                                               "onConnecting",     "state 1",
                                               "onCalling",        "state 6",
                                               "onConnected",      "state 8",
                                               "onHolding",        "state 7",
                                               "onOnHold",         "state 9",
                                               "onResuming",       "state 6",
                                               "onConnected",      "onSystemMicMuteChanged",
                                               "state 11",         "onDisconnecting",
                                               "state 17",         "onTerminated",
                                               "onCallTerminated", "onSystemMicMuteChanged"};
    // The program lifts the microphone mute once its last call has ended: every client, the
    // driver too (it waits for that), hears it last.
    EXPECT_EQ(Events("driver"), expected) << Diagnostics("driver");
    for (const char* name : {"watcher", "ipcwatcher"}) {
        EXPECT_TRUE(
            testsupport::WaitUntil([&] { return Events(name).size() >= expected.size(); }, 10s));
        EXPECT_EQ(Events(name), expected) << Diagnostics(name);
    }
    EXPECT_TRUE(Has(Lines("driver"), R"("reply":"sendDtmf","value":true)"));
    const std::int64_t started = ReplyNumber("driver", "getStartTime");
    constexpr std::int64_t kOffset = 5 * 3600 + 1800;
    EXPECT_GE(started, before + kOffset);
    EXPECT_LE(started, after + kOffset);
    // Connected, then on hold; the call lasted past the pause before the hold.
    EXPECT_EQ(Replies("driver", "getCallState"), (std::vector<std::string>{"6", "7"}));
    const std::int64_t lasted = ReplyNumber("driver", "getDuration");
    EXPECT_GE(lasted, 1);
    EXPECT_LE(lasted, after - before);
    // No contact holds the dialled number: the number stands for the name too.
    EXPECT_EQ(Replies("driver", "getRemotePartyDisplayName"), std::vector<std::string>{"\"1002\""})
        << Diagnostics("driver");
    EXPECT_EQ(Replies("driver", "getRemotePartyDisplayNumber"),
              std::vector<std::string>{"\"1002\""})
        << Diagnostics("driver");
    EXPECT_TRUE(Has(Lines("driver"), R"("reply":"isSystemMicMuted","value":true)"));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return bob.LogHas("received event: '5'"); }, 10s))
        << bob.LogTail();
}

// bob calls alice twice: the client answers the first call, which bob then ends, and declines
// the second while it rings.
TEST_F(RpcServerProcessTest, IncomingCallsAreAnsweredOrDeclinedByTheClient) {
    auto bob = Bob();
    StartEngine();
    auto driver = Client(
        "driver", {"start", "events", "await:onRinging", "answerCall:$call", "await:onConnected",
                   "getRemotePartyId:$call", "getRemotePartyDisplayName:$call",
                   "getRemotePartyDisplayNumber:$call", "await:onCallTerminated", "await:onRinging",
                   "declineCall:$call", "await:onCallTerminated", "getCalls"});
    ASSERT_TRUE(AwaitLine("driver", "\"reply\":\"events\"")) << Diagnostics("driver");
    const std::string alice = "sip:alice@" + lab.Domain();
    ASSERT_TRUE(bob.Command("dial", alice));
    ASSERT_TRUE(AwaitLine("driver", "onConnected")) << Diagnostics("driver") << bob.LogTail();
    ASSERT_TRUE(bob.Command("hangup"));
    ASSERT_TRUE(AwaitLine("driver", "onCallTerminated")) << Diagnostics("driver");
    ASSERT_TRUE(bob.Command("dial", alice));
    const auto code = driver->Wait(60s);
    ASSERT_TRUE(code) << Diagnostics("driver");
    EXPECT_EQ(*code, 0) << Diagnostics("driver");

    const std::vector<std::string> expected = {
        "onCallCreated", "state 2",        "onRinging",       "state 6",      "onConnected",
        "state 12",      "onDisconnected", "state 17",        "onTerminated", "onCallTerminated",
        "onCallCreated", "state 2",        "onRinging",       "state 13",     "onDeclining",
        "state 17",      "onTerminated",   "onCallTerminated"};
    EXPECT_EQ(Events("driver"), expected) << Diagnostics("driver");
    EXPECT_TRUE(Has(Lines("driver"), R"("reply":"getRemotePartyId","value":"bob@)"))
        << Diagnostics("driver");
    // bob calls without a display name or a number: his address names him, and no number is
    // shown.
    EXPECT_EQ(Replies("driver", "getRemotePartyDisplayName"),
              std::vector<std::string>{"\"bob@" + lab.Domain() + "\""})
        << Diagnostics("driver");
    EXPECT_EQ(Replies("driver", "getRemotePartyDisplayNumber"), std::vector<std::string>{"\"\""})
        << Diagnostics("driver");
}

// Calls the registrar itself refuses: each reports the failed state with its kind and the
// response's reason, and ends.
TEST_F(RpcServerProcessTest, RefusedCallsReportTheirFailureKindAndReason) {
    StartEngine();
    const struct {
        const char* dialled;
        const char* failure;  // the onFailed fields
    } cases[] = {
        {"1999", R"("failure":1,"reason":"Not Found")"},
        {"nobody@example.invalid", R"("failure":0,"reason":"Forbidden")"},
    };
    for (const auto& c : cases) {
        auto client = Client("failing", {"start", "events", std::string("placeCall:") + c.dialled,
                                         "await:onFailed", "await:onCallTerminated"});
        const auto code = client->Wait(60s);
        ASSERT_TRUE(code) << Diagnostics("failing");
        EXPECT_EQ(*code, 0) << Diagnostics("failing");
        EXPECT_TRUE(Has(Lines("failing"), c.failure)) << Diagnostics("failing");
        const auto events = Events("failing");
        const auto failed = std::find(events.begin(), events.end(), "state 5");
        ASSERT_NE(failed, events.end()) << Diagnostics("failing");
        EXPECT_EQ(*(failed + 1), "onFailed");
        EXPECT_EQ(events.back(), "onCallTerminated");
    }
}

// The far end refuses: a SIPp callee bound as bob at the lab's registrar ends each call with one
// final status. Busy and declined calls have states of their own; the others fail with a kind.
TEST_F(RpcServerProcessTest, CallsTheFarEndRefusesReportTheirStateKindAndReason) {
    StartEngine();
    const std::uint16_t calleePort = testsupport::FreeLoopbackPort();
    const struct {
        const char* status;
        const char* reason;
        const char* state;
        const char* event;
        const char* failure;  // the onFailed fields; empty: no onFailed
    } cases[] = {
        {"486", "Busy Here", "state 3", "onBusy", ""},
        {"603", "Decline", "state 4", "onDeclined", ""},
        {"480", "Temporarily Unavailable", "state 5", "onFailed",
         R"("failure":2,"reason":"Temporarily Unavailable")"},
        {"488", "Not Acceptable Here", "state 5", "onFailed",
         R"("failure":3,"reason":"Not Acceptable Here")"},
        {"500", "Server Internal Error", "state 5", "onFailed",
         R"("failure":4,"reason":"Server Internal Error")"},
    };
    bool bound = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const auto scenario = home.Path() / (std::string("refuse-") + c.status + ".xml");
        testsupport::WriteFilledScenario(
            DIALCRAFT_SIPP_SCENARIOS "/invite_refused_uas.xml",
            {{"STATUS", c.status}, {"REASON", c.reason}, {"RING_MS", "300"}}, scenario);
        auto callee = testsupport::StartSippServer(scenario, home.Path(), calleePort);
        if (!bound) {
            std::vector<std::string> registration = testsupport::SippClientArguments(
                DIALCRAFT_SIPP_SCENARIOS "/register_contact_uac.xml", lab.RegistrarTcpPort(), "bob",
                lab.Domain(), 30s);
            registration.insert(registration.end(), {"-au", "bob", "-ap", "bob-secret", "-key",
                                                     "contact_port", std::to_string(calleePort)});
            const auto registered = testsupport::RunCommand(registration, {.timeout = 40s});
            ASSERT_TRUE(registered.Succeeded()) << registered.output << registered.errors;
            bound = true;
        }
        auto client = Client(
            "refused", {"start", "events", "placeCall:1002", "await:onCallTerminated", "getCalls"});
        const auto code = client->Wait(60s);
        ASSERT_TRUE(code) << Diagnostics("refused");
        EXPECT_EQ(*code, 0) << Diagnostics("refused");
        // The far end's ringing keeps the call in the calling state.
        const std::vector<std::string> expected = {
            "onCallCreated", "state 0", "onConnecting", "state 1",      "onCalling",
            c.state,         c.event,   "state 17",     "onTerminated", "onCallTerminated"};
        EXPECT_EQ(Events("refused"), expected) << Diagnostics("refused");
        if (*c.failure != '\0') {
            EXPECT_TRUE(Has(Lines("refused"), c.failure)) << Diagnostics("refused");
        }
        EXPECT_TRUE(Has(Lines("refused"), R"("reply":"getCalls","value":[])"));
        const auto played = callee->Wait(20s);
        ASSERT_TRUE(played) << callee->LogTail();
        EXPECT_EQ(*played, 0) << callee->LogTail();
    }
}

// The registrar goes during a connected call: the engine ends the call itself, and the client
// hears that the call failed and why, not that it was hung up.
TEST_F(RpcServerProcessTest, ACallLostWithTheRegistrarReportsItsFailureAndWhy) {
    auto bob = Bob();
    StartEngine();
    auto driver = Client("driver", {"start", "events", "placeCall:1002", "await:onConnected",
                                    "await:onCallTerminated", "getCalls"});
    ASSERT_TRUE(AwaitLine("driver", "onConnected")) << Diagnostics("driver") << bob.LogTail();
    ASSERT_EQ(kill(-lab.RegistrarPid(), SIGKILL), 0);
    const auto code = driver->Wait(60s);
    ASSERT_TRUE(code) << Diagnostics("driver");
    EXPECT_EQ(*code, 0) << Diagnostics("driver");

    // The account's own events (signing out, failing to sign in again) come among them.
    std::vector<std::string> calls = Events("driver");
    std::erase_if(calls, [](const std::string& event) { return event.rfind("onSign", 0) == 0; });
    const std::vector<std::string> expected = {
        "onCallCreated", "state 0", "onConnecting", "state 1",  "onCalling",    "state 6",
        "onConnected",   "state 5", "onFailed",     "state 17", "onTerminated", "onCallTerminated"};
    EXPECT_EQ(calls, expected) << Diagnostics("driver");
    EXPECT_TRUE(
        Has(Lines("driver"),
            R"("failure":4,"reason":"The call was lost: the connection to the server was lost")"))
        << Diagnostics("driver");
}

// A client that opens its event channel and stops reading costs the engine neither its other
// clients' events nor its memory nor its exit.
TEST_F(RpcServerProcessTest, AClientThatStopsReadingHarmsNoOtherClient) {
    StartEngine();
    testsupport::ChildProcess stalled({.argv = {"/usr/bin/python3", DIALCRAFT_STALLED_READER,
                                                std::to_string(port), DIALCRAFT_RPC_PY},
                                       .logFile = home.Path() / "stalled.log",
                                       .outputFile = Output("stalled"),
                                       .environment = Environment()});
    ASSERT_TRUE(AwaitLine("stalled", "open")) << stalled.LogTail();
    const long before = ResidentKb(engine->Pid());
    // Each refused call is hung up at once rather than left to end on its own a while later.
    constexpr int kCalls = 50;
    std::vector<std::string> steps = {"start", "events"};
    for (int i = 0; i < kCalls; ++i) {
        steps.insert(steps.end(), {"placeCall:1999", "await:onFailed", "hangupCall:$call",
                                   "await:onCallTerminated"});
    }
    auto driver = Client("driver", steps);
    const auto code = driver->Wait(300s);
    ASSERT_TRUE(code) << Diagnostics("driver");
    EXPECT_EQ(*code, 0) << Diagnostics("driver");
    const auto events = Events("driver");
    EXPECT_EQ(std::count(events.begin(), events.end(), "onCallTerminated"), kCalls);
    EXPECT_LT(ResidentKb(engine->Pid()) - before, 64 * 1024) << "the engine grew";

    ASSERT_EQ(kill(engine->Pid(), SIGTERM), 0);
    const auto ended = engine->Wait(20s);
    ASSERT_TRUE(ended) << "still running after SIGTERM: " << engine->LogTail();
    EXPECT_EQ(*ended, 0);
}

// Exit never waits for clients: connected clients, one with its event channel open and one
// that never identified itself, do not hold the program past its bound.
TEST_F(RpcServerProcessTest, ExitEndsInTimeWithClientsConnected) {
    StartEngine();
    auto listening = Client("listening", {"start", "events", "stay"});
    ASSERT_TRUE(AwaitLine("listening", "\"reply\":\"events\"")) << Diagnostics("listening");
    auto silent = Client("silent", {"stay"});
    ASSERT_EQ(kill(engine->Pid(), SIGTERM), 0);
    const auto code = engine->Wait(20s);
    ASSERT_TRUE(code) << "still running after SIGTERM: " << engine->LogTail();
    EXPECT_EQ(*code, 0) << engine->LogTail();
}

// Exit while a client's request waits for the GUI thread, which is held busy elsewhere: the
// request is answered or refused, never left hanging, and the program ends in time.
TEST_F(RpcServerProcessTest, ExitWhileARequestWaitsOnABusyGuiThreadEndsInTime) {
    StartEngine();
    auto started = Client("started", {"start", "events", "stay"});
    ASSERT_TRUE(AwaitLine("started", "\"reply\":\"events\"")) << Diagnostics("started");
    // The program's main thread runs its GUI loop.
    testsupport::ChildProcess busy(
        {.argv = {"python3", DIALCRAFT_FREEZE_THREAD, std::to_string(engine->Pid()), "4"},
         .logFile = home.Path() / "freeze.log",
         .outputFile = Output("freeze")});
    // The wait is mostly the interpreter's start, which alone took 4-9 s on two loaded cores.
    ASSERT_TRUE(AwaitLine("freeze", "frozen", 30s)) << busy.LogTail();
    auto waiting = Client("waiting", {"start", "getCalls"});
    // Nothing answers while the GUI thread is held.
    EXPECT_FALSE(AwaitLine("waiting", "\"reply\":\"getCalls\"", 1s)) << Diagnostics("waiting");
    ASSERT_EQ(kill(engine->Pid(), SIGTERM), 0);
    const auto code = engine->Wait(30s);
    ASSERT_TRUE(code) << "still running after SIGTERM: " << engine->LogTail();
    EXPECT_EQ(*code, 0) << engine->LogTail();
    EXPECT_TRUE(Has(Lines("freeze"), "thawed"));
    // The request ended one way or the other: a value, "The API is shutting down." or the
    // connection closed under it.
    ASSERT_TRUE(waiting->Wait(20s)) << Diagnostics("waiting");
    EXPECT_TRUE(Has(Lines("waiting"), "\"reply\":\"getCalls\"")) << Diagnostics("waiting");
}

// Clients that must not get in, or must not harm the engine: each is refused as the table
// says, and a proper client is served afterwards.
TEST_F(RpcServerProcessTest, HostileClientsAreRefusedAndTheEngineServesOn) {
    StartEngine();
    const std::string wrongKey(64, '0');
    const std::string notStarted =
        R"("reply":"getCalls","error":"The API has not been inititalized properly)";
    const struct {
        const char* name;
        std::vector<std::string> steps;
        std::vector<std::string> refusals;  // in the client's output
    } clients[] = {
        {"wrong-key",
         {"start:" + wrongKey, "getCalls"},
         {R"("reply":"start","error":"Invalid apiKey")", notStarted}},
        {"before-start", {"getCalls"}, {notStarted}},
        {"call-after-wrong-key",
         {"start:" + wrongKey, "placeCall:1002", "getCalls"},
         {R"("reply":"placeCall","error":"The API has not been inititalized)", notStarted}},
    };
    for (const auto& c : clients) {
        auto client = Client(c.name, c.steps);
        ASSERT_TRUE(client->Wait(20s)) << Diagnostics(c.name);
        for (const auto& refusal : c.refusals)
            EXPECT_TRUE(Has(Lines(c.name), refusal)) << Diagnostics(c.name);
    }

    // Requests other than start do not buy a client more time: two seconds after it connected,
    // the connection ends, and its next request with it.
    auto asking = Client("keeps-asking", {"getCalls", "sleep:3000", "getCalls"});
    ASSERT_TRUE(asking->Wait(40s)) << Diagnostics("keeps-asking");
    const auto answers = Lines("keeps-asking");
    ASSERT_EQ(answers.size(), 2u) << Diagnostics("keeps-asking");
    EXPECT_NE(answers[0].find(notStarted), std::string::npos) << answers[0];
    EXPECT_EQ(answers[1].find(notStarted), std::string::npos) << answers[1];
    EXPECT_NE(answers[1].find(R"("reply":"getCalls","error")"), std::string::npos) << answers[1];

    // "trickle" spaces the bytes of a frame so that none waits long: the time to start is
    // counted once, from the connection, not afresh for each byte.
    for (const char* frames : {"negative-length", "oversized-length", "bad-version", "truncated",
                               "deep-nesting", "trickle"}) {
        testsupport::ChildProcess peer(
            {.argv = {"python3", DIALCRAFT_HOSTILE_PEER, std::to_string(port), frames},
             .outputFile = Output(frames)});
        ASSERT_TRUE(peer.Wait(30s)) << frames;
        EXPECT_TRUE(Has(Lines(frames), "closed")) << frames;
    }

    // A client connected before the flood places a call while the flood's connections come in;
    // it hears each of the call's events. The flood is one process: all but the few connections
    // it may have waiting to start are closed at once.
    auto during = Client("during-flood", {"start", "events", "sleep:3000", "placeCall:1999",
                                          "await:onCallTerminated"});
    ASSERT_TRUE(AwaitLine("during-flood", "\"reply\":\"events\"")) << Diagnostics("during-flood");
    testsupport::ChildProcess flood(
        {.argv = {"python3", DIALCRAFT_HOSTILE_PEER, std::to_string(port), "flood"},
         .outputFile = Output("flood")});
    ASSERT_TRUE(flood.Wait(120s));
    ASSERT_FALSE(Lines("flood").empty());
    EXPECT_GE(std::stoi(Lines("flood").front().substr(7)), 200 - 10) << Lines("flood").front();
    const auto placed = during->Wait(60s);
    ASSERT_TRUE(placed) << Diagnostics("during-flood");
    EXPECT_EQ(*placed, 0) << Diagnostics("during-flood");
    const std::vector<std::string> refused = {"onCallCreated", "state 0",         "onConnecting",
                                              "state 5",       "onFailed",        "state 17",
                                              "onTerminated",  "onCallTerminated"};
    EXPECT_EQ(Events("during-flood"), refused) << Diagnostics("during-flood");

    auto after = Client("after", {"start", "getCalls"});
    ASSERT_TRUE(after->Wait(20s));
    EXPECT_TRUE(Has(Lines("after"), R"("reply":"getCalls","value":[])")) << Diagnostics("after");
}

// Numbers that a dial string cannot hold place no call: the requests are answered as usual, and
// no call comes of them.
TEST_F(RpcServerProcessTest, NumbersNoDialStringHoldsPlaceNoCall) {
    StartEngine();
    auto client = Client("bad-numbers", {"start", "events", "placeCall:bob\r\nX-Injected",
                                         "placeCall:$(touch injected)",
                                         "placeCall:" + std::string(300, '1'), "getCalls"});
    const auto code = client->Wait(60s);
    ASSERT_TRUE(code) << Diagnostics("bad-numbers");
    EXPECT_EQ(*code, 0) << Diagnostics("bad-numbers");
    EXPECT_EQ(Replies("bad-numbers", "placeCall").size(), 3u) << Diagnostics("bad-numbers");
    EXPECT_EQ(Replies("bad-numbers", "getCalls"), std::vector<std::string>{"[]"})
        << Diagnostics("bad-numbers");
    EXPECT_FALSE(Has(Lines("bad-numbers"), "onCallCreated")) << Diagnostics("bad-numbers");
}

// The client docs/localrpc.md shows finds the engine it is given by its pid in the registry,
// and only that one.
TEST_F(RpcServerProcessTest, TheDocumentedClientFindsItsEngineByItsPid) {
    StartEngine();
    auto environment = Environment();
    environment["PYTHONPATH"] = DIALCRAFT_RPC_PY;
    const auto run = [&](pid_t pid) {
        return testsupport::RunCommand(
            {"/usr/bin/python3", DIALCRAFT_RPC_EXAMPLE, std::to_string(pid)},
            {.environment = environment, .timeout = 30s});
    };
    const auto ours = run(engine->Pid());
    EXPECT_TRUE(ours.Succeeded()) << ours.output << ours.errors << Diagnostics("none");
    EXPECT_EQ(ours.output, "");
    const auto other = run(getpid());
    EXPECT_FALSE(other.Succeeded());
    EXPECT_EQ(other.output, "no running engine of process " + std::to_string(getpid()) + "\n");
}

// Strangers of ten processes keep 500 connections coming, each announcing a frame it sends a
// byte at a time: a client with the key gets in, again and again, and is served.
TEST_F(RpcServerProcessTest, AClientWithTheKeyGetsInWhileStrangersHoldConnections) {
    StartEngine();
    testsupport::ChildProcess crowd(
        {.argv = {"python3", DIALCRAFT_HOSTILE_PEER, std::to_string(port), "crowd"},
         .logFile = home.Path() / "crowd.log",
         .outputFile = Output("crowd")});
    ASSERT_TRUE(AwaitLine("crowd", "holding", 60s)) << crowd.LogTail();
    for (int i = 0; i < 3; ++i) {
        const std::string name = "keyed-" + std::to_string(i);
        auto keyed = Client(name, {"start", "getCalls"});
        ASSERT_TRUE(keyed->Wait(60s)) << Diagnostics(name);
        EXPECT_TRUE(Has(Lines(name), R"("reply":"getCalls","value":[])")) << Diagnostics(name);
    }
    EXPECT_TRUE(crowd.IsRunning()) << crowd.LogTail();
}

// Another user of the computer reaches the port but holds only a key of its own.
TEST_F(RpcServerProcessTest, AnotherUserIsRefusedAtStart) {
    StartEngine();
    testsupport::TempDir theirs;
    chmod(theirs.Path().c_str(), 0777);
    testsupport::ChildProcess other(
        {.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env",
                  "XDG_RUNTIME_DIR=" + theirs.Path().string(), "HOME=" + theirs.Path().string(),
                  DIALCRAFT_RPC_CLIENT, std::to_string(port), "start", "getCalls"},
         .outputFile = Output("nobody")});
    ASSERT_TRUE(other.Wait(20s));
    EXPECT_TRUE(Has(Lines("nobody"), R"("reply":"start","error":"Invalid apiKey")"))
        << Diagnostics("nobody");
    EXPECT_TRUE(Has(Lines("nobody"), "The API has not been inititalized properly"));
}

constexpr double kOurTone = 600;
constexpr double kTheirTone = 440;
// Half the level of baresip's tone, as RMS.
constexpr double kMinimumToneRms = 0.5 * 10000 / 1.41421356;
// Bob hears the program's microphone (the sound server's sine) near 13,000 RMS at first; then the
// program's noise suppressor takes the held tone for background noise and within two seconds lets
// about a quarter of it through (2,600-3,600 RMS seen), so the longer a call lasts, as under load,
// the more of it is at that floor. Half the floor: a muted or lost microphone leaves far less.
constexpr double kMinimumMicrophoneRms = 1300;

// The program with the headset simulator on its session bus and one headset attached: its
// built-in Jabra client connects to its own RPC server and drives the headset.
class HeadsetScenarioTest : public RpcServerProcessTest {
protected:
    static constexpr std::uint16_t kHeadset = 1;
    static constexpr std::int32_t kOffHook = 1;
    static constexpr std::int32_t kMute = 2;
    static constexpr std::int32_t kFlash = 3;

    // Whether the program's own log holds `text`.
    bool ProgramLogHas(const std::string& text) const {
        const auto logs = home.Path() / "state" / "dialcraft" / "logs";
        if (!std::filesystem::exists(logs)) return false;
        for (const auto& entry : std::filesystem::directory_iterator(logs)) {
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);)
                if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    // Signed in, and its built-in Jabra client connected to its RPC server.
    void StartWithHeadset() {
        ASSERT_NO_FATAL_FAILURE(StartSim());
        StartEngine();
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return ProgramLogHas("Jabra integration connected!"); }, 30s))
            << Diagnostics("sim");
    }

    // Bob calls: the headset rings; its hook answers and the ringer stops.
    void AnswerFromHeadset(e2e::BaresipPhone& bob) {
        ASSERT_TRUE(bob.Command("dial", "sip:alice@" + lab.Domain()));
        ASSERT_TRUE(AwaitCommands({"ringer 1"})) << Diagnostics("sim") << bob.LogTail();
        ASSERT_TRUE(Press(kOffHook, true));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return bob.LogHas("Call established"); }, 30s))
            << bob.LogTail();
        ASSERT_TRUE(AwaitCommands({"ringer 1", "offhook 1", "ringer 0"})) << Diagnostics("sim");
    }

    void StartSim() {
        const auto out = home.Path() / "sim.out";
        sim = std::make_unique<testsupport::ChildProcess>(
            testsupport::ChildProcess::Options{.argv = {DIALCRAFT_HEADSETSIM},
                                               .logFile = home.Path() / "sim.log",
                                               .outputFile = out,
                                               .environment = Environment()});
        ASSERT_TRUE(testsupport::WaitForFirstLine(out, "ready", 10s));
        simProxy =
            sdbus::createProxy(sdbus::createSessionBusConnection(), "org.dialcraft.HeadsetSim",
                               "/org/dialcraft/HeadsetSim/jabra");
        bool attached = false;
        simProxy->callMethod("Attach")
            .onInterface("org.dialcraft.HeadsetSim")
            .withArguments(kHeadset, std::string("Desk Headset"), std::uint16_t{3}, true, true,
                           true)
            .storeResultsTo(attached);
        ASSERT_TRUE(attached);
    }

    bool Press(std::int32_t input, bool value) {
        bool pressed = false;
        simProxy->callMethod("Press")
            .onInterface("org.dialcraft.HeadsetSim")
            .withArguments(kHeadset, input, value)
            .storeResultsTo(pressed);
        return pressed;
    }

    // The commands the headset got, as "ringer 1".
    std::vector<std::string> Commands() { return testsupport::HeadsetSimCommands(*simProxy); }

    // A tone in place of the sound server's silent source is the program's microphone; what
    // the program plays out is recorded to the file returned.
    std::filesystem::path RecordWithOurTone() {
        testsupport::Pactl(
            "load-module module-sine-source source_name=tone_source rate=48000 "
            "frequency=" +
            std::to_string(static_cast<int>(kOurTone)));
        std::istringstream modules(testsupport::Pactl("list short modules"));
        for (std::string index, name, rest;
             modules >> index >> name && std::getline(modules, rest);)
            if (name == "module-null-source") testsupport::Pactl("unload-module " + index);
        const auto played = home.Path() / "played.raw";
        parec = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = {"parec", "-d", std::string(testsupport::PulseAudioServer::kSink) + ".monitor",
                     "--raw", "--rate=48000", "--channels=1", "--format=s16le"},
            .logFile = home.Path() / "parec.log",
            .outputFile = played});
        return played;
    }

    // The program plays bob's tone, and some seconds of talk go to bob.
    void TalkWithTonesBothWays(const std::filesystem::path& played);
    // Ends bob and looks for the program's tone in what he heard.
    static void ExpectBobHeardOurTone(e2e::BaresipPhone& bob);

    bool AwaitCommands(const std::vector<std::string>& expected) {
        return testsupport::WaitUntil([&] { return Commands() == expected; }, 30s);
    }

    std::unique_ptr<testsupport::ChildProcess> sim;
    std::unique_ptr<sdbus::IProxy> simProxy;
    std::unique_ptr<testsupport::ChildProcess> parec;
};

// Whether some second of 16-bit mono audio at 48 kHz carries a clean tone of `hz`.
bool HeardTone(const std::vector<std::int16_t>& samples, double hz) {
    constexpr std::size_t kSecond = 48000;
    for (std::size_t at = 0; at + kSecond <= samples.size(); at += kSecond / 10) {
        const double tone = voetest::GoertzelRms(samples.data() + at, kSecond, 48000, hz);
        if (tone > kMinimumToneRms && tone > 0.7 * voetest::Rms(samples.data() + at, kSecond))
            return true;
    }
    return false;
}

std::vector<std::int16_t> RawSamples(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(raw.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

void HeadsetScenarioTest::TalkWithTonesBothWays(const std::filesystem::path& played) {
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return HeardTone(RawSamples(played), kTheirTone); }, 30s))
        << "the program played no tone";
    const auto talked = RawSamples(played).size();
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return RawSamples(played).size() > talked + 3 * 48000; }, 30s));
}

void HeadsetScenarioTest::ExpectBobHeardOurTone(e2e::BaresipPhone& bob) {
    bob.Stop();
    const auto dump = bob.LastDump();
    ASSERT_FALSE(dump.empty()) << bob.LogTail();
    const auto heard = voetest::BestSecondOfWav(dump, kOurTone, 0, 60);
    EXPECT_GT(heard.toneRms, kMinimumMicrophoneRms) << "bob heard no tone";
    EXPECT_GT(heard.Purity(), 0.7);
}

TEST_F(HeadsetScenarioTest, AnIncomingCallRingsTheHeadsetAndItsHookAnswersIt) {
    const auto played = RecordWithOurTone();
    auto bob = Bob("bob", true);
    ASSERT_NO_FATAL_FAILURE(StartWithHeadset());
    ASSERT_NO_FATAL_FAILURE(AnswerFromHeadset(bob));
    ASSERT_NO_FATAL_FAILURE(TalkWithTonesBothWays(played));
    ASSERT_TRUE(bob.Command("hangup"));
    ASSERT_TRUE(AwaitCommands({"ringer 1", "offhook 1", "ringer 0", "hold 0", "offhook 0"}))
        << testing::PrintToString(Commands());
    ExpectBobHeardOurTone(bob);
}

TEST_F(HeadsetScenarioTest, MuteAndFlashButtonsMuteHoldAndResumeTheCall) {
    auto bob = Bob();
    ASSERT_NO_FATAL_FAILURE(StartWithHeadset());
    ASSERT_NO_FATAL_FAILURE(AnswerFromHeadset(bob));
    std::vector<std::string> expected = Commands();
    // The microphone's mute comes back to the headset.
    for (const bool muted : {true, false}) {
        ASSERT_TRUE(Press(kMute, muted));
        expected.push_back(muted ? "mute 1" : "mute 0");
        EXPECT_TRUE(AwaitCommands(expected)) << testing::PrintToString(Commands());
    }
    // Flash holds the call and resumes it.
    ASSERT_TRUE(Press(kFlash, true));
    expected.insert(expected.end(), {"hold 1", "offhook 0"});
    EXPECT_TRUE(AwaitCommands(expected)) << testing::PrintToString(Commands()) << bob.LogTail();
    ASSERT_TRUE(Press(kFlash, true));
    // Resuming, then connected again.
    expected.insert(expected.end(), {"offhook 1", "hold 0", "offhook 1", "ringer 0"});
    EXPECT_TRUE(AwaitCommands(expected)) << testing::PrintToString(Commands()) << bob.LogTail();
    // The far end hangs up: the headset goes on-hook.
    ASSERT_TRUE(bob.Command("hangup"));
    expected.insert(expected.end(), {"hold 0", "offhook 0"});
    EXPECT_TRUE(AwaitCommands(expected)) << testing::PrintToString(Commands());
}

TEST_F(HeadsetScenarioTest, TheEndOfTheFirstCallKeepsTheSecondRingingAndItsEchoIsSwallowed) {
    auto bob = Bob();
    auto carol = Bob("carol");
    ASSERT_NO_FATAL_FAILURE(StartWithHeadset());
    ASSERT_NO_FATAL_FAILURE(AnswerFromHeadset(bob));
    std::vector<std::string> expected = Commands();
    ASSERT_TRUE(carol.Command("dial", "sip:alice@" + lab.Domain()));
    expected.push_back("ringer 1");
    ASSERT_TRUE(AwaitCommands(expected)) << testing::PrintToString(Commands());
    // Bob hangs up: the headset leaves hold for the ringing call, and its own on-hook report
    // (the simulator's echo) must not end that call.
    ASSERT_TRUE(bob.Command("hangup"));
    expected.insert(expected.end(), {"ringer 0", "offhook 1", "hold 0", "ringer 1", "offhook 0"});
    ASSERT_TRUE(AwaitCommands(expected)) << testing::PrintToString(Commands());
    ASSERT_TRUE(Press(kOffHook, true));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return carol.LogHas("Call established"); }, 30s))
        << carol.LogTail();
    expected.insert(expected.end(), {"offhook 1", "ringer 0"});
    EXPECT_TRUE(AwaitCommands(expected)) << testing::PrintToString(Commands());
    // On-hook ends it: carol gets the BYE.
    ASSERT_TRUE(Press(kOffHook, false));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return carol.LogHas("session closed"); }, 30s))
        << carol.LogTail() << Diagnostics("sim");
    expected.insert(expected.end(), {"hold 0", "offhook 0"});
    EXPECT_TRUE(AwaitCommands(expected)) << testing::PrintToString(Commands());
}

TEST_F(HeadsetScenarioTest, AVendorsOwnIntegrationTakesTheHeadsetOver) {
    auto bob = Bob();
    ASSERT_NO_FATAL_FAILURE(StartWithHeadset());
    // The vendor's own integration, an outside client of the RPC API.
    auto vendor = Client("vendor", {"start-headset:com.Jabra.direct", "events", "await:onRinging"});
    ASSERT_TRUE(AwaitLine("vendor", "\"reply\":\"events\"")) << Diagnostics("vendor");
    ASSERT_TRUE(bob.Command("dial", "sip:alice@" + lab.Domain()));
    ASSERT_TRUE(AwaitLine("vendor", "onRinging")) << Diagnostics("vendor");
    // The built-in client hears no events and its presses answer nothing.
    EXPECT_EQ(Commands(), std::vector<std::string>{});
    ASSERT_TRUE(Press(kOffHook, true));
    EXPECT_FALSE(testsupport::WaitUntil([&] { return bob.LogHas("Call established"); }, 3s));
}

TEST_F(HeadsetScenarioTest, DisableJabraLeavesTheHeadsetToOthers) {
    auto bob = Bob();
    ASSERT_NO_FATAL_FAILURE(StartSim());
    StartEngine({}, {"--disablejabra"});
    auto driver = Client("driver", {"start", "events", "await:onRinging"});
    ASSERT_TRUE(AwaitLine("driver", "\"reply\":\"events\"")) << Diagnostics("driver");
    ASSERT_TRUE(bob.Command("dial", "sip:alice@" + lab.Domain()));
    ASSERT_TRUE(AwaitLine("driver", "onRinging")) << Diagnostics("driver");
    EXPECT_TRUE(ProgramLogHas("Jabra built-in support disabled"));
    EXPECT_FALSE(ProgramLogHas("Jabra integration connected!"));
    EXPECT_EQ(Commands(), std::vector<std::string>{});
}

TEST_F(HeadsetScenarioTest, ExitWithAHeadsetPressUnderWayEndsInTime) {
    auto bob = Bob();
    ASSERT_NO_FATAL_FAILURE(StartWithHeadset());
    ASSERT_NO_FATAL_FAILURE(AnswerFromHeadset(bob));
    // Mute presses faster than the program answers them: one of its requests is always under
    // way when the program is told to end.
    std::atomic<bool> pressing{true};
    std::thread presser([&] {
        auto proxy =
            sdbus::createProxy(sdbus::createSessionBusConnection(), "org.dialcraft.HeadsetSim",
                               "/org/dialcraft/HeadsetSim/jabra");
        for (bool muted = true; pressing; muted = !muted) {
            bool pressed = false;
            proxy->callMethod("Press")
                .onInterface("org.dialcraft.HeadsetSim")
                .withArguments(kHeadset, kMute, muted)
                .storeResultsTo(pressed);
        }
    });
    const bool busy = testsupport::WaitUntil(
        [&] {
            const auto now = Commands();
            return std::count(now.begin(), now.end(), "mute 1") >= 3;
        },
        30s);
    if (busy) kill(engine->Pid(), SIGTERM);
    const auto code = engine->Wait(20s);
    pressing = false;
    presser.join();
    ASSERT_TRUE(busy) << testing::PrintToString(Commands());
    ASSERT_TRUE(code) << "still running after SIGTERM: " << engine->LogTail();
    EXPECT_EQ(*code, 0) << engine->LogTail();
    // The request under way failed with the connection instead of holding the exit up.
    EXPECT_TRUE(ProgramLogHas("CallEventSink::ButtonInDataTranslatedFunc error"));
}

// The program with the headset simulator on its session bus: its built-in Plantronics client
// tells the simulated headset of every call, and the headset's buttons drive the calls.
class PlantronicsScenarioTest : public HeadsetScenarioTest {
protected:
    static constexpr const char* kInterface = "org.dialcraft.HeadsetSim.Plantronics";

    void StartWithPlantronics() {
        ASSERT_NO_FATAL_FAILURE(StartSim());
        plantronics =
            sdbus::createProxy(sdbus::createSessionBusConnection(), "org.dialcraft.HeadsetSim",
                               "/org/dialcraft/HeadsetSim/plantronics");
        StartEngine();
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return ProgramLogHas("Plantronics integration connected!"); }, 30s))
            << engine->LogTail();
    }

    // What the program told the headset, as "incomingCall 3" (the call's number) or
    // "muteCall 1".
    std::vector<std::string> Told() {
        std::vector<
            sdbus::Struct<std::string, std::int32_t, std::int32_t, std::vector<std::int32_t>>>
            rows;
        plantronics->callMethod("Commands").onInterface(kInterface).storeResultsTo(rows);
        std::vector<std::string> lines;
        for (const auto& row : rows) {
            const auto& arguments = std::get<3>(row);
            const std::int32_t value = std::get<1>(row) >= 0 ? std::get<1>(row)
                                       : arguments.empty()   ? -1
                                                             : arguments.front();
            lines.push_back(std::get<0>(row) + " " + std::to_string(value));
        }
        return lines;
    }

    bool AwaitTold(const std::vector<std::string>& expected) {
        return testsupport::WaitUntil([&] { return Told() == expected; }, 30s);
    }

    bool PressButton(const std::string& button) {
        bool raised = false;
        plantronics->callMethod("Press")
            .onInterface(kInterface)
            .withArguments(button)
            .storeResultsTo(raised);
        return raised;
    }

    // A call event of the headset's own, as the runtime would raise it.
    void RaiseState(std::int32_t call, std::int32_t state) {
        plantronics->callMethod("RaiseState").onInterface(kInterface).withArguments(call, state);
    }

    // The engine's only call, as an outside client lists it.
    std::string OnlyCall() {
        auto probe = Client("calls", {"start", "getCalls"});
        probe->Wait(20s);
        const auto replies = Replies("calls", "getCalls");
        static const std::regex kOne(R"re(^\["(\d+)"\]$)re");
        std::smatch match;
        if (replies.size() != 1 || !std::regex_match(replies[0], match, kOne)) return "";
        return match[1].str();
    }

    // bob calls: the headset hears of the ringing call with its number; talk answers it.
    std::string AnswerWithTalk(e2e::BaresipPhone& bob) {
        EXPECT_TRUE(bob.Command("dial", "sip:alice@" + lab.Domain()));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !Told().empty(); }, 30s))
            << bob.LogTail() << engine->LogTail();
        const std::string call = OnlyCall();
        EXPECT_FALSE(call.empty());
        EXPECT_EQ(Told(), std::vector<std::string>{"incomingCall " + call});
        EXPECT_TRUE(PressButton("talk"));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return bob.LogHas("Call established"); }, 30s))
            << bob.LogTail();
        EXPECT_TRUE(AwaitTold({"incomingCall " + call, "answeredCall " + call}))
            << testing::PrintToString(Told());
        return call;
    }

    std::unique_ptr<sdbus::IProxy> plantronics;
};

TEST_F(PlantronicsScenarioTest, TalkAnswersARingingCallWithTonesBothWays) {
    const auto played = RecordWithOurTone();
    auto bob = Bob("bob", true);
    ASSERT_NO_FATAL_FAILURE(StartWithPlantronics());
    const std::string call = AnswerWithTalk(bob);
    ASSERT_FALSE(call.empty());
    ASSERT_NO_FATAL_FAILURE(TalkWithTonesBothWays(played));
    ASSERT_TRUE(bob.Command("hangup"));
    EXPECT_TRUE(
        AwaitTold({"incomingCall " + call, "answeredCall " + call, "terminateCall " + call}))
        << testing::PrintToString(Told());
    ExpectBobHeardOurTone(bob);
}

TEST_F(PlantronicsScenarioTest, TheMuteButtonMutesTheMicrophoneAndTheMuteComesBack) {
    auto bob = Bob();
    ASSERT_NO_FATAL_FAILURE(StartWithPlantronics());
    const std::string call = AnswerWithTalk(bob);
    ASSERT_FALSE(call.empty());
    auto watcher = Client("watcher", {"start", "events", "stay"});
    ASSERT_TRUE(AwaitLine("watcher", "\"reply\":\"events\"")) << Diagnostics("watcher");
    std::vector<std::string> told = Told();
    for (const bool muted : {true, false}) {
        ASSERT_TRUE(PressButton("mute"));
        told.push_back(muted ? "muteCall 1" : "muteCall 0");
        EXPECT_TRUE(AwaitTold(told)) << testing::PrintToString(Told());
        // The engine's microphone itself, as another client hears of it.
        EXPECT_TRUE(AwaitLine("watcher", std::string("\"muted\":") + (muted ? "true" : "false")))
            << Diagnostics("watcher");
    }
}

TEST_F(PlantronicsScenarioTest, TheHoldButtonHoldsAndResumesTheCallAtTheFarEnd) {
    auto bob = Bob();
    ASSERT_NO_FATAL_FAILURE(StartWithPlantronics());
    const std::string call = AnswerWithTalk(bob);
    ASSERT_FALSE(call.empty());
    // The re-INVITEs bob got.
    const auto reInvites = [&] {
        const std::string log = bob.LogTail(400);
        std::size_t count = 0;
        for (auto at = log.find("got re-INVITE"); at != std::string::npos;
             at = log.find("got re-INVITE", at + 1))
            ++count;
        return count;
    };
    std::vector<std::string> told = Told();
    ASSERT_TRUE(PressButton("hold"));
    told.push_back("holdCall " + call);
    EXPECT_TRUE(AwaitTold(told)) << testing::PrintToString(Told()) << bob.LogTail();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return reInvites() == 1; }, 30s)) << bob.LogTail();
    ASSERT_TRUE(PressButton("hold"));
    told.insert(told.end(), {"resumeCall " + call, "answeredCall " + call});
    EXPECT_TRUE(AwaitTold(told)) << testing::PrintToString(Told()) << bob.LogTail();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return reInvites() == 2; }, 30s)) << bob.LogTail();
}

TEST_F(PlantronicsScenarioTest, TalkEndsACallAnOutsideClientPlaced) {
    auto bob = Bob();
    ASSERT_NO_FATAL_FAILURE(StartWithPlantronics());
    auto placer = Client("placer", {"start", "events", "placeCall:1002", "await:onConnected",
                                    "await:onCallTerminated"});
    ASSERT_TRUE(AwaitLine("placer", "\"event\":\"onConnected\"")) << Diagnostics("placer");
    const std::string call = OnlyCall();
    ASSERT_FALSE(call.empty());
    EXPECT_TRUE(AwaitTold({"outgoingCall " + call, "answeredCall " + call}))
        << testing::PrintToString(Told());
    ASSERT_TRUE(PressButton("talk"));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return bob.LogHas("session closed"); }, 30s))
        << bob.LogTail();
    EXPECT_TRUE(AwaitLine("placer", "onCallTerminated")) << Diagnostics("placer");
    EXPECT_TRUE(
        AwaitTold({"outgoingCall " + call, "answeredCall " + call, "terminateCall " + call}))
        << testing::PrintToString(Told());
}

TEST_F(PlantronicsScenarioTest, RejectRefusesARingingCall) {
    auto bob = Bob();
    ASSERT_NO_FATAL_FAILURE(StartWithPlantronics());
    auto watcher = Client("watcher", {"start", "events", "stay"});
    ASSERT_TRUE(AwaitLine("watcher", "\"reply\":\"events\"")) << Diagnostics("watcher");
    ASSERT_TRUE(bob.Command("dial", "sip:alice@" + lab.Domain()));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !Told().empty(); }, 30s)) << bob.LogTail();
    const std::string call = OnlyCall();
    ASSERT_FALSE(call.empty());
    ASSERT_TRUE(PressButton("reject"));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return bob.LogHas("session closed"); }, 30s))
        << bob.LogTail();
    EXPECT_FALSE(bob.LogHas("Call established"));
    EXPECT_TRUE(AwaitLine("watcher", "onDeclining")) << Diagnostics("watcher");
    EXPECT_TRUE(AwaitTold({"incomingCall " + call, "terminateCall " + call}))
        << testing::PrintToString(Told());
}

TEST_F(PlantronicsScenarioTest, ACallRingsOnBothMakersHeadsetsAndBothFollowTheOneThatAnswers) {
    auto bob = Bob();
    ASSERT_NO_FATAL_FAILURE(StartWithPlantronics());
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return ProgramLogHas("Jabra integration connected!"); }, 30s));
    ASSERT_TRUE(bob.Command("dial", "sip:alice@" + lab.Domain()));
    ASSERT_TRUE(AwaitCommands({"ringer 1"})) << testing::PrintToString(Commands());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !Told().empty(); }, 30s));
    const std::string call = OnlyCall();
    ASSERT_FALSE(call.empty());
    // Answered on the second maker's headset: the first one stops ringing and goes off-hook.
    ASSERT_TRUE(PressButton("talk"));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return bob.LogHas("Call established"); }, 30s))
        << bob.LogTail();
    EXPECT_TRUE(AwaitTold({"incomingCall " + call, "answeredCall " + call}))
        << testing::PrintToString(Told());
    EXPECT_TRUE(AwaitCommands({"ringer 1", "offhook 1", "ringer 0"}))
        << testing::PrintToString(Commands());
    // Ended on the first maker's: both follow.
    ASSERT_TRUE(Press(kOffHook, false));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return bob.LogHas("session closed"); }, 30s))
        << bob.LogTail();
    EXPECT_TRUE(
        AwaitTold({"incomingCall " + call, "answeredCall " + call, "terminateCall " + call}))
        << testing::PrintToString(Told());
    EXPECT_TRUE(AwaitCommands({"ringer 1", "offhook 1", "ringer 0", "hold 0", "offhook 0"}))
        << testing::PrintToString(Commands());
}

TEST_F(PlantronicsScenarioTest, AVendorsOwnIntegrationTakesTheHeadsetOver) {
    auto bob = Bob();
    ASSERT_NO_FATAL_FAILURE(StartWithPlantronics());
    auto vendor =
        Client("vendor", {"start-headset:com.plantronics.hub", "events", "await:onRinging"});
    ASSERT_TRUE(AwaitLine("vendor", "\"reply\":\"events\"")) << Diagnostics("vendor");
    ASSERT_TRUE(bob.Command("dial", "sip:alice@" + lab.Domain()));
    ASSERT_TRUE(AwaitLine("vendor", "onRinging")) << Diagnostics("vendor");
    // The built-in client hears no events, and its buttons answer nothing.
    EXPECT_EQ(Told(), std::vector<std::string>{});
    EXPECT_FALSE(PressButton("talk"));
    const std::string call = OnlyCall();
    ASSERT_FALSE(call.empty());
    RaiseState(std::stoi(call), 1);
    EXPECT_FALSE(testsupport::WaitUntil([&] { return bob.LogHas("Call established"); }, 3s));
}

TEST_F(PlantronicsScenarioTest, DisablePlantronicsLeavesTheHeadsetToOthers) {
    auto bob = Bob();
    ASSERT_NO_FATAL_FAILURE(StartSim());
    plantronics =
        sdbus::createProxy(sdbus::createSessionBusConnection(), "org.dialcraft.HeadsetSim",
                           "/org/dialcraft/HeadsetSim/plantronics");
    StartEngine({}, {"--disableplantronics"});
    auto driver = Client("driver", {"start", "events", "await:onRinging"});
    ASSERT_TRUE(AwaitLine("driver", "\"reply\":\"events\"")) << Diagnostics("driver");
    ASSERT_TRUE(bob.Command("dial", "sip:alice@" + lab.Domain()));
    ASSERT_TRUE(AwaitLine("driver", "onRinging")) << Diagnostics("driver");
    EXPECT_TRUE(ProgramLogHas("Plantronics built-in support disabled"));
    EXPECT_FALSE(ProgramLogHas("Plantronics integration connected!"));
    EXPECT_EQ(Told(), std::vector<std::string>{});
}

}  // namespace
