// The Plantronics device manager with its two translators on the simulated headset runtime,
// sending its requests through the client library to an engine peer process that reports each
// request it receives; the headset simulator's buttons over the session bus.

#include "headsetmanager/plantronics/plantronicsmanager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <stdexcept>

#include "client/api/callservice.h"
#include "client/api/client.h"
#include "headsetmanager/plantronics/calleventsink.h"
#include "headsetmanager/plantronics/dialcraftcallevents.h"
#include "headsetmanager/sdk/plantronics/buslink.h"
#include "headsetmanager/sdk/plantronics/simbus.h"
#include "headsetmanager/sdk/plantronics/spokesruntime.h"
#include "orliskutils/logging.h"
#include "platform/localapikey.h"
#include "rpcpeer.h"
#include "support/childprocess.h"
#include "support/dbussession.h"
#include "support/freeport.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

namespace {

using namespace std::chrono_literals;
using spokessim::SpokesRuntime;
using Command = SpokesRuntime::Command;

// The event that closes each step of a table: the end of a call no engine has, and the request
// the peer then reports.
constexpr std::int32_t kMarkerCall = -1;
// State 2 asks for a hang-up, so the marker is a normal request that passes through the sink. The
// call number keeps it apart: state 2 for call 7 gives "7", never "-1".
constexpr std::int32_t kMarkerState = 2;
const std::string kMarker = R"(["hangupCall", "-1"])";
const std::string kMuted = R"(["setSystemMicMuted", true])";

// Must match the peer's lines to the character, since tests compare them whole: Req("holdCall",
// "7") gives ["holdCall", "7"].
std::string Req(const std::string& name, const std::string& callId) {
    return "[\"" + name + "\", \"" + callId + "\"]";
}

// Logging to a private folder while the test runs.
class LogFolder {
public:
    // Both members are ready when this body runs: folder_ is declared before logging_, and the
    // output is switched on last.
    LogFolder() { logging_->EnableFileOutput(folder_.Path().wstring(), L"headset"); }
    // Runs before the members are destroyed, so no file is being written when the folder goes.
    ~LogFolder() { logging_->DisableFileOutput(); }

    // The messages written so far that hold `text`.
    std::size_t Count(const std::string& text) {
        // Messages may still be buffered; without the flush the count could miss the ones just
        // written.
        logging_->FlushLogFiles();
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
            std::ifstream in(entry.path());
            // The "|" in front ties the text to the start of a message, right behind the separator
            // of the line's fields: "Call 7 created" is counted as a message, but not as words in
            // the middle of another. Callers may give just the beginning, such as an error's
            // prefix.
            for (std::string line; std::getline(in, line);)
                if (line.find("|" + text) != std::string::npos) ++count;
        }
        return count;
    }

private:
    testsupport::TempDir folder_;
    std::shared_ptr<orlisk::Logging> logging_ = orlisk::Logging::Instance();
};

// Events raised on the simulated runtime pass through the manager's sink and end as requests in
// the peer's file. The runtime is one object for the whole process, so sessions, sinks and set
// failures must not survive a test.
class PlantronicsManagerTest : public ::testing::Test {
protected:
    // Resets the runtime before the test as well as after it, so a test starts clean whatever ran
    // earlier in the process.
    PlantronicsManagerTest() {
        env_.Set("XDG_RUNTIME_DIR", runtime_.Path().string());
        SpokesRuntime::Instance().Reset();
    }

    // The manager refers to the client's call service and must go first. The runtime is reset
    // last, when no sink or session of the manager is left on it.
    ~PlantronicsManagerTest() override {
        manager_.reset();
        client_.reset();
        if (peer_) peer_->Terminate();
        SpokesRuntime::Instance().Reset();
    }

    // The peer and a client started at it as the built-in Plantronics client.
    void StartPeer(const std::map<std::string, std::string>& peerEnvironment = {}) {
        const std::uint16_t port = testsupport::FreeLoopbackPort();
        std::map<std::string, std::string> environment = peerEnvironment;
        environment["PEER_KEY"] = LocalApiKey::Read();
        peer_ = rpctest::StartEnginePeer(port, runtime_.Path(), environment);
        client_ = std::make_shared<varno::VarnoClient>(1, port, 0, "");
        client_->start(1, "", "orlisk", "Varno", "varno-plantronics-headset", "Plantronics");
    }

    void Connect(const std::map<std::string, std::string>& peerEnvironment = {}) {
        StartPeer(peerEnvironment);
        // The constructor does all the work of starting: runtime, session, sink and the
        // registration with the engine. What should affect it, such as set failures, has to be in
        // place before this line.
        manager_ = std::make_unique<plantronics::PlantronicsManager>(*client_->getCallService());
    }

    // Returns the lines unfiltered, because EventChannelOpened looks for one that Requests leaves
    // out.
    std::vector<std::string> PeerLines() {
        std::ifstream file(runtime_.Path() / "peer.out");
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }

    // The call requests the peer received, in order.
    std::vector<std::string> Requests() {
        std::vector<std::string> requests;
        for (const auto& line : PeerLines()) {
            if (!line.starts_with("[\"start\"") && !line.starts_with("[\"openTcpEventChannel\""))
                requests.push_back(line);
        }
        return requests;
    }

    // The peer gets this request when a handler for the engine's events is registered, so the line
    // tells whether the manager got that far.
    bool EventChannelOpened() {
        for (const auto& line : PeerLines())
            if (line.starts_with("[\"openTcpEventChannel\"")) return true;
        return false;
    }

    // `raise` raises a headset event, then mute on as a marker; the requests the event made.
    std::vector<std::string> RaisedThrough(const std::function<void()>& raise,
                                           const std::function<void()>& marker) {
        const std::size_t before = Requests().size();
        raise();
        marker();
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] {
                // The last line may still be the marker of the step before, so a longer list is
                // required too.
                const auto requests = Requests();
                return requests.size() > before && requests.back() == kMarker;
            },
            10s));
        auto requests = Requests();
        return std::vector<std::string>(requests.begin() + static_cast<long>(before),
                                        requests.end() - 1);
    }

    // RaiseState must report true for the event under test. Both calls go to the same runtime, one
    // after the other, which keeps the marker last.
    std::vector<std::string> Raised(std::int32_t callId, std::int32_t state) {
        return RaisedThrough(
            [&] { EXPECT_TRUE(SpokesRuntime::Instance().RaiseState(callId, state)); },
            [] { SpokesRuntime::Instance().RaiseState(kMarkerCall, kMarkerState); });
    }

    // Declared before the peer and the client, so the folder with the peer's output outlives both.
    testsupport::TempDir runtime_;
    testsupport::ScopedEnv env_;
    std::unique_ptr<testsupport::ChildProcess> peer_;
    std::shared_ptr<varno::VarnoClient> client_;
    std::unique_ptr<plantronics::PlantronicsManager> manager_;
};

struct InitCase {
    const char* name;
    // The number set for a step is the error code it fails with, as the 5 in the logged message
    // shows; a step left out works.
    SpokesRuntime::Failures failures;
    bool sessionManagerError;
    bool registered;
    // The number handed to the default session and to the call control; -1: the session's.
    std::optional<std::int32_t> controlled;
    bool defaultSet;
    // Whether the constructor got to its last part: a sink on the session and an event channel to
    // the engine.
    bool wired;
};

TEST_F(PlantronicsManagerTest, InitStopsWhereTheRuntimeFailsAndDestructionAlwaysShutsItDown) {
    // The steps run in the order of the rows. Without a session manager or a session nothing more
    // happens. A failing default session does not stop the rest: the call control gets -1 in place
    // of a session number and the manager is still wired. A failing call command does stop it,
    // after the default session was set but before sink and event channel.
    const std::vector<InitCase> cases{
        {"no session manager", {.sessionManager = 5}, true, false, std::nullopt, false, false},
        {"no session", {.registration = 7}, false, false, std::nullopt, false, false},
        {"no default session", {.defaultSession = 9}, false, true, -1, false, true},
        {"no call command", {.callCommand = 4}, false, true, 0, true, false},
        {"running", {}, false, true, 0, true, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A folder for each row, so the count of the error message starts from zero.
        LogFolder log;
        // Must come before Connect, whose manager meets the failures in its constructor.
        SpokesRuntime::Instance().SetFailures(test.failures);
        Connect();
        auto& runtime = SpokesRuntime::Instance();
        // Holds in the failing rows too: the constructor neither throws nor shuts the runtime
        // down, and leaves that to the destructor.
        EXPECT_TRUE(runtime.IsRunning());
        EXPECT_EQ(log.Count("Could not get a Plantronics session manager. Error: 5"),
                  test.sessionManagerError ? 1u : 0u);
        EXPECT_EQ(runtime.RegisteredSessions(), test.registered ? 1u : 0u);
        const auto controls = runtime.CallControls();
        if (test.controlled) {
            ASSERT_EQ(controls.size(), 1u);
            EXPECT_EQ(controls[0].second, 1);
            // -1 is compared as it stands. The 0 in the table is only a sign for "a real session
            // number": the runtime picks that number, so no more than its being positive is
            // checked.
            if (*test.controlled == -1)
                EXPECT_EQ(controls[0].first, -1);
            else
                EXPECT_GT(controls[0].first, 0);
            // The default session and the call control must have been given the same number, hence
            // the comparison with controls[0].
            EXPECT_EQ(runtime.DefaultSessions(), test.defaultSet
                                                     ? std::vector<std::int32_t>{controls[0].first}
                                                     : std::vector<std::int32_t>{});
        } else {
            EXPECT_TRUE(controls.empty());
            EXPECT_TRUE(runtime.DefaultSessions().empty());
        }
        // Wired: the headsets' events reach the engine and the engine's events the headsets.
        EXPECT_EQ(runtime.Sinks(), test.wired ? 1u : 0u);
        EXPECT_EQ(EventChannelOpened(), test.wired);
        // Raising is limited to the wired rows: with no sink the marker's request would not arrive
        // and the wait would run out.
        if (test.wired) {
            EXPECT_EQ(Raised(7, 1), std::vector<std::string>{Req("answerCall", "7")});
        }

        // Destroyed while client and peer are still up, as in normal use, and inside the loop so
        // that the clean-up is checked after each kind of failure.
        manager_.reset();
        EXPECT_FALSE(runtime.IsRunning());
        EXPECT_EQ(runtime.RegisteredSessions(), 0u);
        EXPECT_EQ(runtime.Sinks(), 0u);
        // The sink left its session before the session was released.
        EXPECT_EQ(runtime.Faults(), std::vector<std::string>{});
        client_.reset();
        peer_->Terminate();
        // Removes this row's failures; the next row sets its own before it connects.
        runtime.Reset();
    }
}

TEST_F(PlantronicsManagerTest, HeadsetStatesRequestWhatTheirTableSaysAndNothingElse) {
    // The states that ask the engine for something. The two mute states carry no call id into
    // their request, although they are raised for call 7 like the others.
    const std::map<std::int32_t, std::string> requests{
        {1, Req("answerCall", "7")},
        {2, Req("hangupCall", "7")},
        {3, Req("holdCall", "7")},
        {4, Req("resumeCall", "7")},
        {11, kMuted},
        {12, R"(["setSystemMicMuted", false])"},
        {23, Req("declineCall", "7")},
    };
    Connect();
    // Walks through the whole range and not just the map's keys, so a state that wrongly began to
    // send a request would show up.
    for (std::int32_t state = 0; state <= 34; ++state) {
        SCOPED_TRACE(plantronics::CallEventSink::StateName(state));
        // A state missing from the map must leave nothing before the marker, so an empty list is
        // expected for it.
        const auto it = requests.find(state);
        EXPECT_EQ(Raised(7, state), it == requests.end() ? std::vector<std::string>{}
                                                         : std::vector<std::string>{it->second});
    }
    // A headset's request to place a call places nothing.
    EXPECT_EQ(
        RaisedThrough([] { EXPECT_TRUE(SpokesRuntime::Instance().RaiseCallRequest()); },
                      [] { SpokesRuntime::Instance().RaiseState(kMarkerCall, kMarkerState); }),
        std::vector<std::string>{});
}

TEST_F(PlantronicsManagerTest, AFailedRequestIsLoggedAndLaterEventsAreHandled) {
    LogFolder log;
    Connect();
    // The manager stays as it is while its engine goes away, so a later request has no one to
    // answer it.
    peer_->Terminate();
    // Each event's request fails on its own and is only logged.
    for (const std::size_t failed : {1u, 2u}) {
        // A state that sends a request is needed, here a hang-up of call 12; a state without one
        // could not fail.
        ASSERT_TRUE(SpokesRuntime::Instance().RaiseState(12, 2));
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] { return log.Count("CallEventSink::OnCallStateChanged error: ") == failed; }, 10s));
    }
}

TEST_F(PlantronicsManagerTest, RegisteringOnAClosedConnectionFailsAndUndoesAll) {
    StartPeer();
    client_->disconnect();
    try {
        // The constructor throws, so no destructor runs for this object; session, sink and runtime
        // must be undone by the constructor itself, as the checks below ask.
        plantronics::PlantronicsManager manager(*client_->getCallService());
        ADD_FAILURE() << "a manager was made on a closed connection";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Not connected to server");
    }
    auto& runtime = SpokesRuntime::Instance();
    EXPECT_EQ(runtime.RegisteredSessions(), 0u);
    EXPECT_EQ(runtime.Sinks(), 0u);
    EXPECT_FALSE(runtime.IsRunning());
    // An empty list means the parts were also taken down in the right order, the sink before its
    // session.
    EXPECT_EQ(runtime.Faults(), std::vector<std::string>{});
}

TEST_F(PlantronicsManagerTest, DisconnectEndsARequestInFlightAndTheManagerGoes) {
    // The peer records answerCall and then leaves it without a reply, which keeps the event inside
    // the sink.
    Connect({{"PEER_STALL", "answerCall"}});
    ASSERT_TRUE(SpokesRuntime::Instance().RaiseState(9, 1));
    // The disconnect must meet a request already sent, so the test first waits until the peer has
    // it.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return Requests() == std::vector<std::string>{Req("answerCall", "9")}; }, 10s));
    // The sink's removal waits for the event under way, which waits for its reply.
    client_->disconnect();
    // On a thread of its own so that a removal that hangs fails the timed wait below.
    auto ended = std::async(std::launch::async, [&] { manager_.reset(); });
    EXPECT_EQ(ended.wait_for(10s), std::future_status::ready);
}

// The engine's call events as commands, on a session of the runtime's own.
class DialcraftCallEventsTest : public ::testing::Test {
protected:
    // Takes the steps a manager would take, in the order the runtime needs: start, session
    // manager, session, call command. No engine is involved; tests call the handler directly.
    // EXPECT is used because Google Test's ASSERT macros cannot be used in a constructor.
    DialcraftCallEventsTest() {
        auto& runtime = SpokesRuntime::Instance();
        runtime.Reset();
        InitSpokesRuntime();
        spokes::ISessionManager* sessions = nullptr;
        EXPECT_EQ(getSessionManager(&sessions), 0);
        EXPECT_EQ(sessions->registerSession(L"test", &session_), 0);
        EXPECT_EQ(session_->getCallCommand(&command_), 0);
        events_ = std::make_unique<plantronics::DialcraftCallEvents>(*command_);
    }

    // The handler keeps using the command object it was given, so it goes before the runtime that
    // owns the session is shut down.
    ~DialcraftCallEventsTest() override {
        events_.reset();
        ShutDownSpokesRuntime();
        SpokesRuntime::Instance().Reset();
    }

    // Made before the constructor's body and destroyed after the destructor's, so messages from
    // the runtime's start to its end go to the private folder.
    LogFolder log_;
    // A plain pointer into the runtime: the fixture does not release it and uses it only between
    // start and shutdown.
    spokes::ISession* session_ = nullptr;
    spokes::ICallCommand* command_ = nullptr;
    std::unique_ptr<plantronics::DialcraftCallEvents> events_;
};

// The commands are compared in order and in full: name, call number, a second number and the
// arguments. In the rows the second number repeats the call's for commands that bring a call in,
// and is -1 otherwise; muteCall belongs to no call and has -1 in both places.
struct EventCase {
    const char* name;
    std::function<void(plantronics::DialcraftCallEvents&)> events;
    std::vector<Command> commands;
};

TEST_F(DialcraftCallEventsTest, EngineEventsBecomeTheHeadsetsCallCommands) {
    using Events = plantronics::DialcraftCallEvents;
    // All rows share one handler, which remembers the calls it has seen, so each row that
    // introduces a call uses a number of its own. Call 7 rang first and needs only answeredCall on
    // connecting; call 5 was never announced, so it is inserted and given an audio route before
    // that.
    const std::vector<EventCase> cases{
        {"an incoming call answered",
         [](Events& e) {
             e.onRinging("7");
             e.onConnected("7");
         },
         {{"incomingCall", 7, 7, {0, 0}}, {"answeredCall", 7, -1, {}}}},
        {"an outgoing call", [](Events& e) { e.onCalling("12"); }, {{"outgoingCall", 12, 12, {0}}}},
        {"a call that connects unannounced",
         [](Events& e) { e.onConnected("5"); },
         {{"insertCall", 5, 5, {}}, {"setAudioRoute", 5, -1, {0}}, {"answeredCall", 5, -1, {}}}},
        {"hold, resume and a transfer's hold",
         [](Events& e) {
             // Call 3 was not introduced either, yet it is not inserted: only connecting does that
             // for an unknown call. A transfer reaches the headset as a plain hold.
             e.onOnHold("3");
             e.onResuming("3");
             e.onTransferring("3");
         },
         {{"holdCall", 3, -1, {}}, {"resumeCall", 3, -1, {}}, {"holdCall", 3, -1, {}}}},
        {"the end of an unknown call, whose objects then go",
         [](Events& e) {
             // The end is passed on even for a call never seen. Afterwards call 9 counts as new,
             // so connecting it inserts it first.
             e.onTerminated("9");
             e.onConnected("9");
         },
         {{"terminateCall", 9, -1, {}},
          {"insertCall", 9, 9, {}},
          {"setAudioRoute", 9, -1, {0}},
          {"answeredCall", 9, -1, {}}}},
        {"the microphone's mute",
         [](Events& e) {
             e.onSystemMicMuteChanged(true);
             e.onSystemMicMuteChanged(false);
         },
         {{"muteCall", -1, -1, {1}}, {"muteCall", -1, -1, {0}}}},
        {"a call id with blanks before and text after its digits",
         [](Events& e) { e.onCalling(" 21x"); },
         {{"outgoingCall", 21, 21, {0}}}},
        {"events the headsets are not told of",
         [](Events& e) {
             // Steps on the way to a state send nothing: onHolding is silent here, while onOnHold
             // in the row above sends holdCall.
             e.onConnecting("1");
             e.onBusy("1");
             e.onDeclined("1");
             e.onFailed("1", varno::remoting::CallFailure{}, "busy");
             e.onHolding("1");
             e.onIdle("1");
             e.onDisconnecting("1");
             e.onDisconnected("1");
             e.onDeclining("1");
             e.onRemoteHold("1");
             e.onBlindTransferring("1");
             e.onCallStateChanged("1", varno::remoting::CallState{});
         },
         {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Only the command list is emptied between rows; the handler keeps its calls.
        SpokesRuntime::Instance().ClearCommands();
        test.events(*events_);
        EXPECT_EQ(SpokesRuntime::Instance().Commands(), test.commands);
    }
}

TEST_F(DialcraftCallEventsTest, ACallAndItsContactAreMadeOnceUntilTheCallEnds) {
    events_->onRinging("7");
    events_->onConnected("7");
    events_->onOnHold("7");
    // Three events for call 7 and one creation: later events find the object made by the first.
    EXPECT_EQ(log_.Count("Call 7 created"), 1u);
    EXPECT_EQ(log_.Count("Contact 7 created"), 1u);
    events_->onTerminated("7");
    events_->onRinging("7");
    // Counts run over the whole log, so 2 means one creation before the end of the call and one
    // after it.
    EXPECT_EQ(log_.Count("Call 7 created"), 2u);
}

TEST_F(DialcraftCallEventsTest, CommandsThatFailAreLoggedAndTheHandlerGoesOn) {
    // Set after the fixture has its session, so only the commands fail, each with error 6.
    SpokesRuntime::Instance().SetFailures({.command = 6});
    events_->onConnected("4");
    events_->onTerminated("4");
    // The runtime notes a command even when it fails, so the list shows that each one was still
    // tried after the failure before it.
    EXPECT_EQ(SpokesRuntime::Instance().Commands(),
              (std::vector<Command>{{"insertCall", 4, 4, {}},
                                    {"setAudioRoute", 4, -1, {0}},
                                    {"answeredCall", 4, -1, {}},
                                    {"terminateCall", 4, -1, {}}}));
    EXPECT_EQ(log_.Count("Error when calling answeredCall: 6"), 1u);
    // The small c in "terminatecall" is how the logged message spells it; the count needs the
    // exact text.
    EXPECT_EQ(log_.Count("Error when calling terminatecall: 6"), 1u);
}

TEST_F(DialcraftCallEventsTest, ACallIdThatIsNoNumberSendsNothing) {
    // The messages point to std::stoi, which skips leading blanks and stops at the first character
    // that is no digit. So " 21x" in the table above is 21, while "abc" has no number at all and
    // 99999999999 does not fit an int. Both exceptions derive from std::logic_error, which lets
    // one handler catch them.
    struct Case {
        const char* id;
        const char* error;
    };
    for (const Case test : {Case{"abc", "invalid stoi argument"},
                            Case{"99999999999", "stoi argument out of range"}}) {
        SCOPED_TRACE(test.id);
        try {
            events_->onRinging(test.id);
            ADD_FAILURE() << "no error";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), test.error);
        }
    }
    // The id is read before anything is sent, so a bad one leaves no half-announced call on the
    // headsets. Unlike a failed command, it is not swallowed by the handler but thrown to the
    // caller.
    EXPECT_EQ(SpokesRuntime::Instance().Commands(), std::vector<Command>{});
}

// The headset simulator's buttons over the session bus, with the manager's sink and a session
// of the test's own telling the simulator of the calls.
class PlantronicsSimTest : public PlantronicsManagerTest {
protected:
    // The handler goes first, because destroying the manager shuts down the runtime its command
    // object belongs to. The manager is reset here and not left to the base class, since link_ and
    // bus_ are members of this class and would be gone by then.
    ~PlantronicsSimTest() override {
        events_.reset();
        manager_.reset();
        link_.reset();
        if (sim_) sim_->Terminate();
    }

    // The order matters: the simulator must be ready before it is called, the link connected
    // before calls are announced, and the manager made before getSessionManager, because its
    // constructor starts the runtime. The peer sends no call events, so the test gets a session of
    // its own to tell the simulator of calls.
    void Start() {
        const auto out = runtime_.Path() / "sim.out";
        sim_ = std::make_unique<testsupport::ChildProcess>(
            testsupport::ChildProcess::Options{.argv = {DIALCRAFT_HEADSETSIM},
                                               .logFile = runtime_.Path() / "sim.log",
                                               .outputFile = out});
        ASSERT_TRUE(testsupport::WaitForFirstLine(out, "ready", 10s));
        simProxy_ = sdbus::createProxy(sdbus::createSessionBusConnection(), spokessim::bus::kName,
                                       spokessim::bus::kPath);
        link_ = std::make_unique<spokessim::BusLink>();
        ASSERT_TRUE(link_->IsConnected());
        Connect();
        spokes::ISessionManager* sessions = nullptr;
        ASSERT_EQ(getSessionManager(&sessions), 0);
        ASSERT_EQ(sessions->registerSession(L"test", &session_), 0);
        spokes::ICallCommand* command = nullptr;
        ASSERT_EQ(session_->getCallCommand(&command), 0);
        events_ = std::make_unique<plantronics::DialcraftCallEvents>(*command);
    }

    // The calls the simulator follows, as "7 ringing".
    std::vector<std::string> SimCalls() {
        // Each row is a call's number with its state, joined into one string so that a whole list
        // can be compared and printed.
        std::vector<sdbus::Struct<std::int32_t, std::string>> rows;
        simProxy_->callMethod("Calls").onInterface(spokessim::bus::kInterface).storeResultsTo(rows);
        std::vector<std::string> calls;
        for (const auto& row : rows)
            calls.push_back(std::to_string(std::get<0>(row)) + " " + std::get<1>(row));
        return calls;
    }

    // The result tells whether the press raised an event; a button with no call to act on gives
    // false.
    bool SimPress(const std::string& button) {
        bool raised = false;
        simProxy_->callMethod("Press")
            .onInterface(spokessim::bus::kInterface)
            .withArguments(button)
            .storeResultsTo(raised);
        return raised;
    }

    std::vector<std::string> Pressed(const std::string& button) {
        return RaisedThrough([&] { EXPECT_TRUE(SimPress(button)); },
                             [&] {
                                 // The marker is raised by the simulator, over the same proxy as
                                 // the press. Raised in this process, it could arrive ahead of the
                                 // button's event, which still has to cross the bus.
                                 simProxy_->callMethod("RaiseState")
                                     .onInterface(spokessim::bus::kInterface)
                                     .withArguments(kMarkerCall, kMarkerState);
                             });
    }

    // Declared first here, so the bus is there before the link and the proxy and outlasts them.
    testsupport::DbusSession bus_;
    std::unique_ptr<spokessim::BusLink> link_;
    std::unique_ptr<testsupport::ChildProcess> sim_;
    std::unique_ptr<sdbus::IProxy> simProxy_;
    spokes::ISession* session_ = nullptr;
    std::unique_ptr<plantronics::DialcraftCallEvents> events_;
};

// The list in followed has two uses: it is what the simulator must show before the button is
// pressed, and it tells which calls to end afterwards.
struct ButtonCase {
    const char* name;
    std::function<void(plantronics::DialcraftCallEvents&)> calls;
    std::vector<std::string> followed;
    const char* button;
    std::vector<std::string> requests;
};

TEST_F(PlantronicsSimTest, ButtonsActOnTheCallsTheSimulatorFollows) {
    using Events = plantronics::DialcraftCallEvents;
    // Talk takes a ringing call first, even beside an active one, and otherwise ends the active
    // call; a call being placed already counts as active. Hold switches between holding and
    // resuming according to the call's state.
    const std::vector<ButtonCase> cases{
        {"talk answers a ringing call",
         [](Events& e) { e.onRinging("7"); },
         {"7 ringing"},
         "talk",
         {Req("answerCall", "7")}},
        {"reject refuses it",
         [](Events& e) { e.onRinging("7"); },
         {"7 ringing"},
         "reject",
         {Req("declineCall", "7")}},
        {"talk ends the active call",
         [](Events& e) {
             e.onRinging("7");
             e.onConnected("7");
         },
         {"7 active"},
         "talk",
         {Req("hangupCall", "7")}},
        {"talk ends a call being placed",
         [](Events& e) { e.onCalling("12"); },
         {"12 active"},
         "talk",
         {Req("hangupCall", "12")}},
        {"talk answers the ringing call beside the active one",
         [](Events& e) {
             // Call 7 is active without having rung, so call 8 is the only ringing one and the
             // request for "8" cannot be a mix-up of the two.
             e.onConnected("7");
             e.onRinging("8");
         },
         {"7 active", "8 ringing"},
         "talk",
         {Req("answerCall", "8")}},
        {"hold holds the active call",
         [](Events& e) { e.onConnected("7"); },
         {"7 active"},
         "hold",
         {Req("holdCall", "7")}},
        {"hold resumes the held one",
         [](Events& e) {
             e.onConnected("7");
             e.onOnHold("7");
         },
         {"7 held"},
         "hold",
         {Req("resumeCall", "7")}},
        {"mute mutes", [](Events& e) { e.onConnected("7"); }, {"7 active"}, "mute", {kMuted}},
        {"mute unmutes the muted microphone",
         [](Events& e) {
             // The mute button switches from the last state the simulator was told, so it has to
             // hear of the muted microphone before the press.
             e.onSystemMicMuteChanged(true);
             e.onConnected("7");
         },
         {"7 active"},
         "mute",
         {R"(["setSystemMicMuted", false])"}},
    };
    ASSERT_NO_FATAL_FAILURE(Start());
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        test.calls(*events_);
        // Commands reach the simulator on the program's connection, the press on the test's.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return SimCalls() == test.followed; }, 10s))
            << testing::PrintToString(SimCalls());
        EXPECT_EQ(Pressed(test.button), test.requests);
        // The press only sent a request and the peer raises no event, so the calls are ended by
        // hand. The id is the part before the blank: in "12 active" the blank is at index 2, which
        // gives "12".
        for (const auto& call : test.followed)
            events_->onTerminated(call.substr(0, call.find(' ')));
        // Sent after each row, muted or not, so a later press of mute starts from an open
        // microphone.
        events_->onSystemMicMuteChanged(false);
        // Waits until the ends have arrived, so the next row does not begin with calls left from
        // this one.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return SimCalls().empty(); }, 10s));
    }
    // Without calls, talk, hold and reject mean nothing.
    for (const char* button : {"talk", "hold", "reject"}) EXPECT_FALSE(SimPress(button)) << button;
}

}  // namespace
