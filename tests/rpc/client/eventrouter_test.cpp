// The client's event router against python3-thrift event senders: the key it demands, where it
// listens, and handler replacement.

#include "client/priv/eventrouter.h"

#include <gtest/gtest.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/transport/TSocket.h>

#include "calllog.h"
#include "loopbacklisteners.h"
#include "recordingcallstate.h"
#include "rpc/idl/keyedserversocket.h"
#include "rpc/idl/wireconfiguration.h"
#include "rpcpeer.h"
#include "support/runcommand.h"
#include "support/waituntil.h"

namespace rpctest {
namespace {

using namespace std::chrono_literals;

// The wrong keys below are chosen against this one: one has its length but other characters,
// another is its first four characters.
const std::string kKey(64, 'a');

// The order of the two members matters: router_ is declared after log_, so it is destroyed first,
// and a handler the router owns does not outlive the log it writes to.
class EventRouterTest : public ::testing::Test {
protected:
    // The router listens before a test body runs, so getPort can be used at once.
    EventRouterTest() { router_.startWithTcp(); }

    // Sends the event script from a python sender that presents `key` first.
    void Send(const std::string& key, const std::string& script) {
        // Returns when the sender process has ended. Its exit status says nothing of whether a
        // handler got the events, so callers wait on the log. A sender with a wrong key is
        // expected to exit cleanly too.
        const auto result = testsupport::RunCommand(
            RpcPeerCommand("events", {std::to_string(router_.getPort()), key}), {.input = script});
        EXPECT_TRUE(result.Succeeded()) << result.errors;
    }

    CallLog log_;
    varno::priv::EventRouter router_{kKey};
};

TEST_F(EventRouterTest, OnlyAConnectionThatPresentsTheKeyDeliversEvents) {
    router_.setCallStateEventsHandler(std::make_unique<RecordingCallState>(log_));
    // Includes a key of the right length with wrong characters and a bare prefix of the right key,
    // so comparing only the length or the leading characters would not pass.
    for (const std::string& wrong : {std::string("-"), std::string(64, 'b'), std::string("aaaa")}) {
        SCOPED_TRACE(wrong);
        Send(wrong, "CallStateEvents onBusy \"injected\"\n");
    }
    // The good event goes last, after each wrong sender has ended. The exact comparison below then
    // fails if an "injected" line was logged before it.
    Send(kKey, "CallStateEvents onBusy \"c1\"\n");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return log_.Contains("onBusy c1"); }, 5s));
    EXPECT_EQ(log_.Lines(), std::vector<std::string>{"onBusy c1"});
}

TEST_F(EventRouterTest, OurEventClientsThatPresentTheKeyAreServedInOrder) {
    router_.setCallStateEventsHandler(std::make_unique<RecordingCallState>(log_));
    auto socket = rpc::MakeLoopbackSocket(router_.getPort());
    socket->open();
    // The key goes straight onto the socket, before the framed transport is put around it: it
    // comes ahead of the first frame and is not part of one.
    rpc::KeyedServerSocket::PresentKey(*socket, kKey);
    auto transport = rpc::MakeFramedTransport(socket);
    auto protocol = std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport);
    // The multiplexed protocol puts "CallStateEvents:" in front of each method name, which is how
    // the receiver picks the service.
    varno::remoting::CallStateEventsClient events(
        std::make_shared<apache::thrift::protocol::TMultiplexedProtocol>(protocol,
                                                                         "CallStateEvents"));
    events.onCallStateChanged("c1", varno::remoting::CallStateBusy);
    events.onBusy("c1");
    events.onFailed("c1", varno::remoting::CallFailureNotFound, "Not Found");
    // The events are oneway, so the calls above return without an answer and the handler may still
    // be running; the wait ends at the third line.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return log_.Lines().size() == 3; }, 5s));
    // Enum values are logged as numbers: CallStateBusy is 3 and CallFailureNotFound is 1.
    EXPECT_EQ(log_.Lines(), (std::vector<std::string>{"onCallStateChanged c1 3", "onBusy c1",
                                                      "onFailed c1 1 Not Found"}));
}

TEST_F(EventRouterTest, ListensOnLoopbackOnlyAndAtOnce) {
    const std::uint16_t port = router_.getPort();
    EXPECT_GE(port, 9000);
    EXPECT_LE(port, 9999);
    EXPECT_TRUE(Accepts(port));
    // Comparing the whole text also rules out a second listener on the port, which would add a
    // line, and a wildcard address.
    EXPECT_EQ(ListeningAddresses(port), "127.0.0.1:" + std::to_string(port) + "\n");
    router_.stop();
    EXPECT_FALSE(Accepts(port));
}

TEST_F(EventRouterTest, AReplacedHandlerIsDeletedAndTheNewOneServes) {
    CallLog firstLog;
    bool firstDeleted = false;
    router_.setCallStateEventsHandler(
        std::make_unique<RecordingCallState>(firstLog, &firstDeleted));
    router_.setCallStateEventsHandler(std::make_unique<RecordingCallState>(log_));
    // The old handler is deleted before the second call to the setter returns, so no wait is
    // needed here.
    EXPECT_TRUE(firstDeleted);
    // Events of services without a handler go to the do-nothing sinks and the stream goes on.
    Send(kKey,
         "CallLifecycleEvents onCallCreated \"c1\"\n"
         "EngineEvents onSigningIn\n"
         "CallStateEvents onCallStateChanged \"c1\" 42\n");
    // The handled event is the last of the script, so its line shows that the two before it did
    // not end the connection.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !log_.Lines().empty(); }, 5s));
    EXPECT_EQ(log_.Lines(), std::vector<std::string>{"onCallStateChanged c1 42"});
    EXPECT_TRUE(firstLog.Lines().empty());
}

}  // namespace
}  // namespace rpctest
