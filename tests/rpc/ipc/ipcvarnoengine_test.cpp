// The client library against an engine (the ipcpeer helper) that registers port 0: it connects
// over shared memory, identifies itself, opens its event channel over shared memory and receives
// the engine's events in order; nothing of either channel outlives the run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "calllog.h"
#include "client/api/callservice.h"
#include "client/api/client.h"
#include "client/api/engine.h"
#include "client/api/ivarnoengineevents.h"
#include "ipctestkit.h"
#include "recordingcallstate.h"
#include "registrytestkit.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

namespace rpctest {
namespace {

using namespace std::chrono_literals;

// Once connected, registers a call-state handler and lists the calls, which makes the engine
// send its events.
class EventListener : public varno::IVarnoEngineEvents {
public:
    // The log is held by reference while the engine owns the listener, so the log must outlive the
    // engine. The test declares it outside the engine's block for this reason.
    explicit EventListener(CallLog& log) : log_(log) {}
    bool shouldConnect(std::uint32_t serviceId, const std::string&) override {
        log_.Add("shouldConnect " + std::to_string(serviceId));
        return true;
    }
    void onConnected(std::uint32_t serviceId, std::shared_ptr<varno::VarnoClient> client) override {
        log_.Add("onConnected " + std::to_string(serviceId));
        // The handler has to be in place before getCalls(), because that call sets off the events
        // and an earlier one would find no receiver. The returned list itself is not looked at.
        client->getCallService()->setCallStateEventsHandler(
            std::make_unique<RecordingCallState>(log_));
        std::vector<std::string> calls;
        client->getCallService()->getCalls(calls);
    }
    void onConnectionError(std::uint32_t serviceId, const std::string& message) override {
        // An error report would add a line to the log and so break the exact comparison in the
        // test.
        log_.Add("onConnectionError " + std::to_string(serviceId) + " " + message);
    }
    void onDisconnecting(std::uint32_t serviceId) override {
        log_.Add("onDisconnecting " + std::to_string(serviceId));
    }

private:
    CallLog& log_;
};

TEST(IpcVarnoEngineTest, APortZeroEngineIsReachedOverSharedMemoryAndItsEventsArriveInOrder) {
    testsupport::TempDir runtime;
    testsupport::ScopedEnv env;
    // Set before the peer and the client engine start, so that neither runs with the user's own
    // runtime directory.
    env.Set("XDG_RUNTIME_DIR", runtime.Path().string());
    const std::string service = UniqueServiceName();
    CallLog log;
    std::string id;
    {
        IpcPeer peer({"engine", service});
        const std::string registered = peer.Line();
        ASSERT_THAT(registered, ::testing::StartsWith("registered "));
        // "registered " has 11 characters, so "registered 7" gives "7". The id is needed again
        // below for the event channel's name.
        id = registered.substr(11);
        ASSERT_EQ(peer.Line(), "listening");

        auto engine = varno::VarnoEngine::create(service);
        engine->setListener(std::make_unique<EventListener>(log));
        engine->start(1, "", "vendor.example", "Vendor", "cid", "Client");
        EXPECT_EQ(peer.Line(), "start vendor.example");
        EXPECT_THAT(peer.Line(),
                    ::testing::MatchesRegex("openIpcEventChannel varno-eng-evt_" + id + " [0-9]+"));
        // This is the last event the engine sends, and events come in order, so once it is there
        // the log can be compared as a whole.
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return log.Contains("onSystemMicMuteChanged true"); }, 20s))
            << ::testing::PrintToString(log.Lines());
        // Compared before stop(), so that a report of the disconnect cannot get into the list.
        EXPECT_EQ(
            log.Lines(),
            (std::vector<std::string>{
                "shouldConnect " + id, "onConnected " + id, "onCallStateChanged c1 1",
                "onCallStateChanged c1 2", "onCallStateChanged c1 3", "onCallStateChanged c1 4",
                "onCallStateChanged c1 5", "onBusy c1", "onSystemMicMuteChanged true"}));
        engine->stop();
        peer.Process().Terminate();
    }
    RemoveRegistry(service);
    EXPECT_THAT(SharedObjects(service), ::testing::IsEmpty());
    // The closing underscore ends the id: without it, id 1 would also match the objects of an
    // engine with id 12.
    EXPECT_THAT(SharedObjects("varno-eng-evt_" + id + "_"), ::testing::IsEmpty());
}

}  // namespace
}  // namespace rpctest
