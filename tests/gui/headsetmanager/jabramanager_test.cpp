// The Jabra device manager with its call-event handler and button sink, on the simulated headset
// runtime, sending its requests through the client library to an engine peer process that
// reports each request it receives.

#include "headsetmanager/jabra/jabramanager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>

#include "client/api/callservice.h"
#include "client/api/client.h"
#include "headsetmanager/jabra/callstateevents.h"
#include "headsetmanager/sdk/jabra/buslink.h"
#include "headsetmanager/sdk/jabra/devicelink.h"
#include "headsetmanager/sdk/jabra/simbus.h"
#include "platform/localapikey.h"
#include "rpcpeer.h"
#include "support/childprocess.h"
#include "support/dbussession.h"
#include "support/freeport.h"
#include "support/headsetsimcommands.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

namespace {

using namespace std::chrono_literals;
using jabrasim::DeviceLink;

// The one device id used throughout: the manager's table can be compared with a one-element list,
// and the fixture's destructor can detach it whether or not a test attached it.
constexpr std::uint16_t kHeadset = 7;
// What the peer reports for the mute request that closes each step of a table.
const std::string kMarker = R"(["setSystemMicMuted", true])";

// Builds the request exactly as the peer writes it, since tests compare whole lines:
// Req("answerCall", "41") gives ["answerCall", "41"], with the blank after the comma and the id in
// quotes.
std::string Req(const std::string& name, const std::string& callId) {
    return "[\"" + name + "\", \"" + callId + "\"]";
}

// The commands the headset got since the last clear, as "offhook 1".
std::vector<std::string> Commands() {
    // Values become 1 or 0, so a failed comparison prints readable text and the order of commands
    // is checked along with their content.
    std::vector<std::string> lines;
    for (const auto& command : DeviceLink::Instance().Commands())
        lines.push_back(command.command + (command.value ? " 1" : " 0"));
    return lines;
}

// Tests drive the manager from two ends: button reports enter through DeviceLink and come out as
// requests in the peer's file, while calls on events_ come out as headset commands. The peer only
// records requests and sends no call events for them, so a test must raise the matching event
// itself before the call state changes.
class JabraManagerTest : public ::testing::Test {
protected:
    // Set in the base constructor, so the members of a derived fixture, such as its session bus,
    // are made with the private folder already in the environment.
    JabraManagerTest() { env_.Set("XDG_RUNTIME_DIR", runtime_.Path().string()); }

    // Users go before what they use: events_ refers to the manager, and the manager to the
    // client's call service. peer_ is null if Connect was not called. DeviceLink is one instance
    // for the whole process, so its headset, echo delay and command list are put back for the next
    // test.
    ~JabraManagerTest() override {
        events_.reset();
        manager_.reset();
        client_.reset();
        if (peer_) peer_->Terminate();
        DeviceLink::Instance().Detach(kHeadset);
        DeviceLink::Instance().SetHookEcho(0ms);
        DeviceLink::Instance().ClearCommands();
    }

    // The peer, a client started at it as the built-in Jabra client, one headset and the manager.
    // `features`: none, when the headset comes from elsewhere.
    void Connect(const std::map<std::string, std::string>& peerEnvironment = {},
                 std::optional<DeviceLink::Features> features = DeviceLink::Features{}) {
        // The port is chosen here rather than by the peer, because the client needs the same
        // number.
        const std::uint16_t port = testsupport::FreeLoopbackPort();
        std::map<std::string, std::string> environment = peerEnvironment;
        // Written after the caller's entries are copied, so an entry of the same name would be
        // replaced.
        environment["PEER_KEY"] = LocalApiKey::Read();
        peer_ = rpctest::StartEnginePeer(port, runtime_.Path(), environment);
        client_ = std::make_shared<varno::VarnoClient>(1, port, 0, "");
        client_->start(1, "", "orlisk", "Varno", "varno-jabra-headset", "Jabra");
        // The headset is attached before the manager exists, so the manager has to take up a
        // device that was already there when it started.
        if (features) {
            ASSERT_TRUE(DeviceLink::Instance().Attach(kHeadset, "Test Headset", 0x0203, *features));
        }
        manager_ = std::make_unique<jabra::JabraManager>(*client_->getCallService());
        // The manager learns of the headset by a report that may come after its constructor
        // returns; an event raised before that would find no headset to command.
        if (features) {
            ASSERT_TRUE(WaitForHeadset());
        }
        events_ = std::make_unique<jabra::CallStateEvents>(*manager_);
        // Drops what starting up may have sent, so a test's first Commands() holds only the
        // results of its own steps.
        DeviceLink::Instance().ClearCommands();
    }

    // Compares the whole table, so a second or a different device fails the wait as well as a
    // missing one.
    bool WaitForHeadset() {
        return testsupport::WaitUntil(
            [&] { return manager_->DeviceIds() == std::vector<std::uint16_t>{kHeadset}; }, 10s);
    }

    // The call requests the peer received, in order.
    std::vector<std::string> Requests() {
        // Reads the file from its start on each call, and a file not there yet gives an empty
        // list. The two requests of connecting are left out, so indexes and sizes count only what
        // buttons and tests cause.
        std::ifstream file(runtime_.Path() / "peer.out");
        std::vector<std::string> requests;
        for (std::string line; std::getline(file, line);) {
            if (!line.starts_with("[\"start\"") && !line.starts_with("[\"openTcpEventChannel\""))
                requests.push_back(line);
        }
        return requests;
    }

    // Presses `input`, then mute as a marker; the requests the press made.
    std::vector<std::string> Press(Jabra_HidInput input, bool value) {
        // Only the way of pressing is given here; the marker logic is shared with the simulator's
        // variant, which presses over the bus.
        return PressedThrough(
            [](Jabra_HidInput key, bool on) {
                return DeviceLink::Instance().Press(kHeadset, key, on);
            },
            input, value);
    }
    // `press` presses `input`, then mute as a marker; the requests the press made.
    std::vector<std::string> PressedThrough(const std::function<bool(Jabra_HidInput, bool)>& press,
                                            Jabra_HidInput input, bool value) {
        const std::size_t before = Requests().size();
        EXPECT_TRUE(press(input, value));
        EXPECT_TRUE(press(Mute, true));
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] {
                // The size check matters from the second press on: the last line is then still the
                // marker of the press before, and the wait would end at once without it.
                const auto requests = Requests();
                return requests.size() > before && requests.back() == kMarker;
            },
            10s));
        // Read again because the lambda's list is gone; the slice starts after the older requests
        // and leaves out the marker at the end.
        auto requests = Requests();
        return std::vector<std::string>(requests.begin() + static_cast<long>(before),
                                        requests.end() - 1);
    }

    // An empty string means no such call. Both ids are written each time, so nothing of the
    // previous table row is left over.
    void SetCalls(const std::string& pending, const std::string& current) {
        if (pending.empty())
            manager_->ClearPendingCallId();
        else
            manager_->SetPendingCallId(pending);
        if (current.empty())
            manager_->ClearCurrentCallId();
        else
            manager_->SetCurrentCallId(current);
    }

    // Declared first and so destroyed last: the peer writes its output into this folder.
    testsupport::TempDir runtime_;
    testsupport::ScopedEnv env_;
    std::unique_ptr<testsupport::ChildProcess> peer_;
    std::shared_ptr<varno::VarnoClient> client_;
    std::unique_ptr<jabra::JabraManager> manager_;
    std::unique_ptr<jabra::CallStateEvents> events_;
};

// One hook report and the state it meets. An empty pending or current id means there is no such
// call, and requests leaves out the closing mute marker.
struct HookCase {
    const char* name;
    bool pressed;
    const char* pending;
    const char* current;
    bool held;
    // Whether the filter for an on-hook report that only echoes a command is armed before the
    // press.
    bool filterArmed;
    std::vector<std::string> requests;
};

TEST_F(JabraManagerTest, TheHookButtonAnswersOrHangsUpAsTheCallsStand) {
    // A ringing call comes first: with both calls, either hook edge answers it. An on-hook report
    // with a single call ends that call, unless the filter swallows it or, for a current call, the
    // headset is held. Off-hook without a ringing call asks for nothing.
    const std::vector<HookCase> cases{
        {"off-hook with a ringing call", true, "p", "", false, false, {Req("answerCall", "p")}},
        {"off-hook with both calls", true, "p", "c", false, false, {Req("answerCall", "p")}},
        {"off-hook with only a current call", true, "", "c", false, false, {}},
        {"on-hook with both calls takes the ringing one",
         false,
         "p",
         "c",
         false,
         false,
         {Req("answerCall", "p")}},
        {"on-hook echo with a ringing call", false, "p", "", false, true, {}},
        {"on-hook with a ringing call", false, "p", "", false, false, {Req("hangupCall", "p")}},
        {"on-hook of a held headset", false, "", "c", true, false, {}},
        {"on-hook echo with a current call", false, "", "c", false, true, {}},
        {"on-hook with a current call", false, "", "c", false, false, {Req("hangupCall", "c")}},
        {"on-hook without calls", false, "", "", false, false, {}},
    };
    // One connection serves all the rows, which works because each row sets both ids and the held
    // flag before it presses.
    Connect();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        SetCalls(test.pending, test.current);
        manager_->SetHeld(kHeadset, test.held);
        // Made anew for each row, so an armed filter cannot reach into the next one.
        jabra::IgnoreFalseHangupLock filter;
        if (test.filterArmed) filter = manager_->IgnoreFalseHangupFromHeadset();
        EXPECT_EQ(Press(OffHook, test.pressed), test.requests);
        // Released before the second press instead of at the closing brace, so that press no
        // longer meets a filter held by the test.
        filter.Release();
        // A swallowed report consumes the filter: the same report again is honoured.
        if (test.filterArmed) {
            // The dereference looks at the id's first character: an empty pending id gives zero
            // and picks "c". Both armed rows have one call, so the honoured report must end "p" in
            // the first and "c" in the second.
            EXPECT_EQ(Press(OffHook, test.pressed),
                      std::vector<std::string>{Req("hangupCall", *test.pending ? "p" : "c")});
        }
    }
}

// As with the hook cases, an empty id means no call, and requests leaves out the marker.
struct FlashCase {
    const char* pending;
    bool held;
    const char* current;
    std::vector<std::string> requests;
};

TEST_F(JabraManagerTest, FlashAnswersHoldsOrResumes) {
    // The order of choice: a ringing call is answered whether the headset is held or not; then the
    // held flag decides between resuming and holding the current call; with no call to act on,
    // nothing is sent.
    const std::vector<FlashCase> cases{
        {"p", false, "c", {Req("answerCall", "p")}}, {"p", true, "", {Req("answerCall", "p")}},
        {"", true, "c", {Req("resumeCall", "c")}},   {"", true, "", {}},
        {"", false, "c", {Req("holdCall", "c")}},    {"", false, "", {}},
    };
    Connect();
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string("pending '") + test.pending + "' held " +
                     (test.held ? "yes" : "no") + " current '" + test.current + "'");
        SetCalls(test.pending, test.current);
        manager_->SetHeld(kHeadset, test.held);
        // Both edges of the button do the same.
        EXPECT_EQ(Press(Flash, true), test.requests);
        // The first press only sent a request, so ids and held flag are as before and the same
        // answer is expected.
        EXPECT_EQ(Press(Flash, false), test.requests);
    }
}

TEST_F(JabraManagerTest, MuteButtonAndMuteEventsGoBothWays) {
    Connect();
    // Tested with mute off, because the request for mute on is the marker itself.
    EXPECT_EQ(Press(Mute, false), std::vector<std::string>{R"(["setSystemMicMuted", false])"});
    events_->onSystemMicMuteChanged(true);
    events_->onSystemMicMuteChanged(false);
    // Read without waiting, since the in-process link has the commands when the event call
    // returns. The list also shows that the button presses before sent no command back to the
    // headset.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"mute 1", "mute 0"}));
}

TEST_F(JabraManagerTest, AnIncomingCallRingsIsAnsweredByTheHookAndStopsRinging) {
    Connect();
    events_->onRinging("41");
    EXPECT_EQ(Commands(), std::vector<std::string>{"ringer 1"});
    // The press sends a request and nothing more; call 41 stays pending until the connected event
    // below makes it current.
    EXPECT_EQ(Press(OffHook, true), std::vector<std::string>{Req("answerCall", "41")});
    DeviceLink::Instance().ClearCommands();
    events_->onConnected("41");
    // The headset goes off-hook before its ringer stops. The clear above keeps the earlier "ringer
    // 1" out of this list.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"offhook 1", "ringer 0"}));
    EXPECT_EQ(manager_->GetCurrentCallId(), "41");
    EXPECT_FALSE(manager_->HasPendingCallId());
    // The far end hangs up: the headset goes on-hook.
    DeviceLink::Instance().ClearCommands();
    events_->onTerminated("41");
    EXPECT_EQ(Commands(), (std::vector<std::string>{"hold 0", "offhook 0"}));
    EXPECT_FALSE(manager_->HasCurrentCallId());
}

// Follows call 5 through hold and resume. The held flag changes with the hold and resume events,
// not with the button, so each Flash press is followed by the event an engine would send.
TEST_F(JabraManagerTest, FlashHoldsAndTheHeldHeadsetResumes) {
    Connect();
    events_->onCalling("5");
    EXPECT_EQ(Commands(), std::vector<std::string>{"offhook 1"});
    events_->onConnected("5");
    EXPECT_EQ(Press(Flash, true), std::vector<std::string>{Req("holdCall", "5")});
    DeviceLink::Instance().ClearCommands();
    events_->onOnHold("5");
    // Holding puts the headset on-hook, which is why an on-hook report from a held headset must
    // not count as a hang-up. Resuming, further down, sends the opposite commands with the hook
    // first.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"hold 1", "offhook 0"}));
    EXPECT_TRUE(manager_->IsHeld(kHeadset));
    // A held headset's on-hook report ends nothing.
    EXPECT_EQ(Press(OffHook, false), std::vector<std::string>{});
    EXPECT_EQ(Press(Flash, true), std::vector<std::string>{Req("resumeCall", "5")});
    DeviceLink::Instance().ClearCommands();
    events_->onResuming("5");
    EXPECT_EQ(Commands(), (std::vector<std::string>{"offhook 1", "hold 0"}));
    EXPECT_FALSE(manager_->IsHeld(kHeadset));
    // A call that is not current puts nothing on hold.
    DeviceLink::Instance().ClearCommands();
    // Call 5 is current here, so the id 6 does not match and no command goes out.
    events_->onOnHold("6");
    EXPECT_EQ(Commands(), std::vector<std::string>{});
}

TEST_F(JabraManagerTest, ACallThatEndsUnansweredStopsTheRinger) {
    // With a current call the headset stays off-hook, without it goes on-hook.
    for (const bool withCurrent : {true, false}) {
        SCOPED_TRACE(withCurrent ? "with a current call" : "alone");
        Connect();
        // Gives call 1 the headset first, so the end of call 2 must send the hook command that
        // fits the call still running.
        if (withCurrent) events_->onConnected("1");
        events_->onRinging("2");
        DeviceLink::Instance().ClearCommands();
        events_->onTerminated("2");
        // The hook command follows the ringer's in both passes: "offhook 1" while call 1 goes on,
        // "offhook 0" when no call is left.
        EXPECT_EQ(Commands(),
                  (std::vector<std::string>{"ringer 0", withCurrent ? "offhook 1" : "offhook 0"}));
        EXPECT_FALSE(manager_->HasPendingCallId());
        // Each pass connects afresh, so it is taken down here in the destructor's order, and the
        // headset is detached for the next Connect to attach again.
        events_.reset();
        manager_.reset();
        client_.reset();
        peer_->Terminate();
        DeviceLink::Instance().Detach(kHeadset);
    }
}

TEST_F(JabraManagerTest, TheEndOfTheCurrentCallKeepsTheRingingOneWithOrWithoutAHookEcho) {
    for (const auto echo : {300ms, 0ms}) {
        SCOPED_TRACE("echo after " + std::to_string(echo.count()) + " ms");
        Connect();
        events_->onRinging("1");
        events_->onConnected("1");
        events_->onRinging("2");
        DeviceLink::Instance().ClearCommands();
        // Set only now, so the hook commands of the earlier events bring no echo. The "offhook 0"
        // sent when call 1 ends does: read as a button, that on-hook report would hang up ringing
        // call 2. With 0 ms there is no echo to swallow, and the filter must not stay armed for a
        // real press.
        DeviceLink::Instance().SetHookEcho(echo);
        events_->onTerminated("1");
        EXPECT_EQ(Commands(), (std::vector<std::string>{"ringer 0", "offhook 1", "hold 0",
                                                        "ringer 1", "offhook 0"}));
        EXPECT_FALSE(manager_->HasCurrentCallId());
        EXPECT_EQ(manager_->GetPendingCallId(), "2");
        // The echo, when there was one, was swallowed; a real on-hook report then ends the
        // ringing call.
        EXPECT_EQ(Press(Undefined, false), std::vector<std::string>{});
        EXPECT_EQ(Press(OffHook, false), std::vector<std::string>{Req("hangupCall", "2")});
        // Call 2 is still pending although its end was just requested, because only an event such
        // as onTerminated clears the id; the off-hook report therefore answers it.
        EXPECT_EQ(Press(OffHook, true), std::vector<std::string>{Req("answerCall", "2")});
        events_.reset();
        manager_.reset();
        client_.reset();
        peer_->Terminate();
        DeviceLink::Instance().Detach(kHeadset);
        // The delay belongs to the process-wide link, so the next pass must not start with this
        // one's.
        DeviceLink::Instance().SetHookEcho(0ms);
    }
}

TEST_F(JabraManagerTest, AHeadsetWithoutHoldOrRingerGetsOnlyTheHook) {
    Connect({}, DeviceLink::Features{.ringer = false, .hold = false, .mute = false});
    events_->onRinging("1");
    events_->onConnected("1");
    events_->onRinging("2");
    events_->onSystemMicMuteChanged(true);
    events_->onTerminated("1");
    // One off-hook for connecting and one on-hook for the end. With a ringer, the end of call 1
    // while call 2 rings also sends "offhook 1" after "ringer 0"; without one, that repeated hook
    // command falls away too.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"offhook 1", "offhook 0"}));
}

TEST_F(JabraManagerTest, DetachedHeadsetsLeaveTheTableAndGetNoCommands) {
    Connect();
    ASSERT_TRUE(DeviceLink::Instance().Detach(kHeadset));
    // The detach reaches the manager as a report of its own, so the table is waited for before
    // events are raised.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return manager_->DeviceIds().empty(); }, 10s));
    events_->onRinging("1");
    events_->onConnected("1");
    EXPECT_EQ(Commands(), std::vector<std::string>{});
}

TEST_F(JabraManagerTest, DisconnectEndsARequestInFlightAndTheManagerGoes) {
    // PEER_STALL names the request that the peer records but leaves without a reply.
    Connect({{"PEER_STALL", "answerCall"}});
    manager_->SetPendingCallId("9");
    ASSERT_TRUE(DeviceLink::Instance().Press(kHeadset, OffHook, true));
    // Waits until the peer has the request, so the disconnect really meets one in flight and not
    // one still to be sent.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return Requests() == std::vector<std::string>{Req("answerCall", "9")}; }, 10s));
    // The press holds the Jabra lock until its request fails; the manager's end needs that lock.
    client_->disconnect();
    events_.reset();
    // Run on another thread so that the wait can be timed. The future's destructor joins that
    // thread, so manager_ is settled before the fixture's destructor looks at it.
    auto ended = std::async(std::launch::async, [&] { manager_.reset(); });
    EXPECT_EQ(ended.wait_for(10s), std::future_status::ready);
}

TEST_F(JabraManagerTest, AnUnansweredRequestTimesOutAndLaterReportsAreHandled) {
    Connect({{"PEER_STALL", "answerCall"}});
    // Set after Connect, so the requests made while connecting still had the client's usual time.
    client_->setRequestTimeout(300ms);
    manager_->SetPendingCallId("9");
    ASSERT_TRUE(DeviceLink::Instance().Press(kHeadset, OffHook, true));
    // Reports run one after the other: the detach is handled once the request has failed.
    ASSERT_TRUE(DeviceLink::Instance().Detach(kHeadset));
    // The table can empty only after the stalled answer has timed out, so this shows that the
    // failure did not stop the handling of reports.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return manager_->DeviceIds().empty(); }, 10s));
}

TEST_F(JabraManagerTest, RegisteringOnAClosedConnectionFailsAndUndoesTheManager) {
    Connect();
    // The working manager goes first, so what is checked below about the runtime is the failing
    // one's doing.
    events_.reset();
    manager_.reset();
    client_->disconnect();
    try {
        // A constructor that throws gets no destructor call, so the manager must undo its own
        // start before the exception leaves it.
        jabra::JabraManager manager(*client_->getCallService());
        ADD_FAILURE() << "a manager was made on a closed connection";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Not connected to server");
    }
    // The runtime was given back already.
    EXPECT_FALSE(Jabra_Uninitialize());
}

// The same over the session bus, with the headsets in the simulator process.
class HeadsetSimTest : public JabraManagerTest {
protected:
    // Runs before the base destructor, which is why the manager is reset here: link_ and bus_ are
    // members of this class and would otherwise be gone while the manager still lives. The base
    // destructor then finds these pointers null.
    ~HeadsetSimTest() override {
        events_.reset();
        manager_.reset();
        link_.reset();
        if (sim_) sim_->Terminate();
    }

    void StartSim() {
        const auto out = runtime_.Path() / "sim.out";
        sim_ = std::make_unique<testsupport::ChildProcess>(
            testsupport::ChildProcess::Options{.argv = {DIALCRAFT_HEADSETSIM, "--hook-echo", "300"},
                                               .logFile = runtime_.Path() / "sim.log",
                                               .outputFile = out});
        // The simulator prints "ready" when it can be called; a proxy call made earlier could find
        // no one on the bus. An ASSERT leaves only this function, so tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(testsupport::WaitForFirstLine(out, "ready", 10s));
        simProxy_ = sdbus::createProxy(sdbus::createSessionBusConnection(), jabrasim::bus::kName,
                                       jabrasim::bus::kPath);
    }

    bool SimCall(const char* method, std::uint16_t id) {
        bool done = false;
        simProxy_->callMethod(method)
            .onInterface(jabrasim::bus::kInterface)
            .withArguments(id)
            .storeResultsTo(done);
        return done;
    }

    bool SimAttach(std::uint16_t id) {
        bool done = false;
        // The argument types are spelled out because sdbus-c++ builds the message's signature from
        // them: a plain 3 would travel as a 32-bit integer. For the same reason SimPress casts the
        // button's enum value.
        simProxy_->callMethod("Attach")
            .onInterface(jabrasim::bus::kInterface)
            .withArguments(id, std::string("Desk Headset"), std::uint16_t{3}, true, true, true)
            .storeResultsTo(done);
        return done;
    }

    bool SimPress(Jabra_HidInput input, bool value) {
        bool done = false;
        simProxy_->callMethod("Press")
            .onInterface(jabrasim::bus::kInterface)
            .withArguments(kHeadset, static_cast<std::int32_t>(input), value)
            .storeResultsTo(done);
        return done;
    }

    // The commands the simulator's headset got, as "offhook 1".
    std::vector<std::string> SimCommands() { return testsupport::HeadsetSimCommands(*simProxy_); }

    // Polls, since commands cross the bus to another process. The simulator's list is never
    // cleared by these tests, so each expected list repeats all the commands before it.
    bool WaitForSimCommands(const std::vector<std::string>& expected) {
        return testsupport::WaitUntil([&] { return SimCommands() == expected; }, 10s);
    }

    // Presses on the simulator, then mute as a marker; the requests the press made.
    std::vector<std::string> SimPressed(Jabra_HidInput input, bool value) {
        // The marker takes the same way as the press, over the test's proxy and through the
        // simulator, so it cannot overtake it.
        return PressedThrough([this](Jabra_HidInput key, bool on) { return SimPress(key, on); },
                              input, value);
    }

    // The first member of this class: the bus is up before a link or proxy is made and goes down
    // after them.
    testsupport::DbusSession bus_;
    std::unique_ptr<jabrasim::BusLink> link_;
    std::unique_ptr<testsupport::ChildProcess> sim_;
    std::unique_ptr<sdbus::IProxy> simProxy_;
};

TEST_F(HeadsetSimTest, ASimulatorThatStartsLaterBringsItsHeadsetsAndTakesTheirCommands) {
    // The link connects to the bus with no simulator on it yet; headsets appear once one starts
    // and attaches them.
    link_ = std::make_unique<jabrasim::BusLink>();
    ASSERT_TRUE(link_->IsConnected());
    Connect({}, std::nullopt);
    EXPECT_TRUE(manager_->DeviceIds().empty());
    ASSERT_NO_FATAL_FAILURE(StartSim());
    ASSERT_TRUE(SimAttach(kHeadset));
    ASSERT_TRUE(WaitForHeadset());

    // Ring, answer by the hook button, ringer off.
    events_->onRinging("1");
    EXPECT_TRUE(WaitForSimCommands({"ringer 1"}));
    EXPECT_EQ(SimPressed(OffHook, true), std::vector<std::string>{Req("answerCall", "1")});
    events_->onConnected("1");
    EXPECT_TRUE(WaitForSimCommands({"ringer 1", "offhook 1", "ringer 0"}));

    // A second call rings and the first ends: the simulator's hook echo is swallowed.
    events_->onRinging("2");
    events_->onTerminated("1");
    // The first three are the commands already checked, the fourth is call 2 ringing, and the last
    // five come from the end of call 1: ringer off, hook and hold set again, then ringing on-hook
    // for call 2.
    EXPECT_TRUE(WaitForSimCommands({"ringer 1", "offhook 1", "ringer 0", "ringer 1", "ringer 0",
                                    "offhook 1", "hold 0", "ringer 1", "offhook 0"}));
    EXPECT_EQ(SimPressed(Undefined, false), std::vector<std::string>{});
    EXPECT_EQ(SimPressed(OffHook, true), std::vector<std::string>{Req("answerCall", "2")});

    // The simulator goes: so do its headsets.
    sim_->Terminate();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return manager_->DeviceIds().empty(); }, 10s));
}

TEST_F(HeadsetSimTest, HeadsetsDetachedOnTheSimulatorLeaveTheProgram) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    ASSERT_TRUE(SimAttach(kHeadset));
    // Here the headset is attached before the link exists, so the link must fetch the devices
    // present as well as follow later changes.
    link_ = std::make_unique<jabrasim::BusLink>();
    Connect({}, std::nullopt);
    ASSERT_TRUE(WaitForHeadset());
    EXPECT_TRUE(SimCall("Detach", kHeadset));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return manager_->DeviceIds().empty(); }, 10s));
    // The simulator no longer knows the id, so a second detach reports false; this gives the true
    // result above its meaning.
    EXPECT_FALSE(SimCall("Detach", kHeadset));
}

}  // namespace
