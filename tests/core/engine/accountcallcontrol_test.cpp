// The signed-in account's calls under call control, against the lab's call-control API and its
// presence server (the account's SIP proxy): alice's desk phone (SIPp) publishes the dialog
// state of a call, kamailio's presence_dialoginfo notifies the account's "myCalls"
// subscription, and the account's HTTP call channels place, transfer, move and hang up calls
// through the lab.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/icontact.h"
#include "engine/core/ihttpcallchannel.h"
#include "engine/core/imycallmanager.h"
#include "engine/core/iremotecallchannel.h"
#include "engine/core/iremotecallmanager.h"
#include "engine/core/remoteid.h"
#include "engine/remotecalls/callcontrolmanager.h"
#include "orliskutils/textconversion.h"
#include "signinfixture.h"
#include "support/childprocess.h"
#include "support/kamailiopresenceserver.h"
#include "support/sippserver.h"

namespace {

using namespace std::chrono_literals;
using Channel = std::shared_ptr<mdl::IHttpCallChannel>;
using mdl::callcontrol::CallControlManager;
using mdl::callcontrol::OperationResult;
using mdl::callcontrol::RequestStatus;

// What one HTTP call channel reported.
struct Observed {
    // Filled from the call-state signal, which brings the state along as a plain number.
    std::vector<int> callStates;
    // Read from the call at the moment the signal is raised, not taken from an argument.
    std::vector<int> reportedStates;
    std::vector<std::wstring> failures;
    std::vector<std::pair<sip::TerminatedReason, int>> ends;
    // Counts the signals and ignores the duration they bring.
    int durationTicks = 0;
    std::vector<mdl::ICallControl::Connection> connections;

    // The handlers keep the address of this object, so it must not move once it is watching. The
    // fixture therefore holds each one through a unique_ptr, and its growing vector moves only the
    // pointers.
    void Watch(const Channel& channel) {
        connections.push_back(channel->ConnectCallState(
            [this](mdl::IHttpCallChannel::CallState s) { callStates.push_back(s); }));
        connections.push_back(
            channel->ConnectStateChanged([this](const mdl::ILocalCallChannel::ChannelPtr& call) {
                reportedStates.push_back(call->GetState());
            }));
        connections.push_back(channel->ConnectCallFailure(
            [this](const mdl::ILocalCallChannel::ChannelPtr&, const std::wstring& why) {
                failures.push_back(why);
            }));
        connections.push_back(
            channel->ConnectTerminated([this](mdl::ICallControl&, sip::TerminatedReason reason,
                                              int code) { ends.emplace_back(reason, code); }));
        connections.push_back(channel->ConnectDurationChanged(
            [this](const mdl::ILocalCallChannel::ChannelPtr&,
                   const boost::posix_time::time_duration&) { ++durationTicks; }));
    }
};

// A loopback port that takes connections and never answers them.
class SilentPort {
public:
    SilentPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        // The port stays zero, which asks the system to choose a free one.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The three steps depend on each other and run in this order, ending at the first that
        // fails. getsockname then overwrites address with the port that was chosen. Nothing ever
        // calls accept: the system completes the connections into the backlog, so a client
        // connects and sends but gets no reply.
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no silent port");
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort() { close(fd_); }
    // A copy would close the same descriptor a second time.
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    std::uint16_t Port() const { return port_; }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

struct AccountCallControlTest : signin::PresenceServerSignInTest {
    // Seeded in the constructor, so that the setting is there before SetUp runs.
    AccountCallControlTest() { settings->Seed(L"/general/enable-call-control", L"1"); }

    void SetUp() override {
        // The base has to go first, because it provides the account used on the next line.
        signin::PresenceServerSignInTest::SetUp();
        myCalls = account->GetMyCallsManager();
        ASSERT_NE(myCalls, nullptr);
        // Both lists grow together, so an entry in one belongs to the entry at the same place in
        // the other. Watching starts while the channel is being announced, so later changes are
        // caught, but the state it is announced in is not among them.
        onCreated = myCalls->ConnectHttpChannelCreated([this](const Channel& channel) {
            created.push_back(channel);
            observed.push_back(std::make_unique<Observed>());
            observed.back()->Watch(channel);
        });
        onEnded = myCalls->ConnectHttpChannelTerminated(
            [this](const Channel& channel) { ended.push_back(channel); });
    }

    std::string Domain() const { return presence.Domain(); }

    // Await with the clock running in larger steps: the REST queue tries a refused request again
    // 10 s later, and once more with fresh tickets, before it reports the refusal.
    bool AwaitRetries(const std::function<bool()>& done) {
        // Each round gives the loop up to 50 ms for the condition to come true and then moves the
        // clock by 250 ms. The 600 rounds cover at least 150 s, well past the 10 s before a retry.
        for (int i = 0; i < 600; ++i) {
            if (loop.RunUntil(done, 50ms)) return true;
            loop.AdvanceBy(250ms);
        }
        // The last step of the clock may have been the one that fulfilled it.
        return done();
    }

    // alice's desk phone publishes a call to bob that the server knows by `cti`, holding it
    // connected for `holdMs`.
    std::unique_ptr<testsupport::ChildProcess> StartDesk(const std::string& cti,
                                                         const std::string& callId, int holdMs) {
        // Scenario and log are named after the call id, so calls with different ids do not
        // overwrite each other's files.
        const auto scenario = dir.Path() / (callId + ".xml");
        testsupport::WriteFilledScenario(
            SIPP_SCENARIO_DIR "/publish_controlled_call_uac.xml",
            {{"cti", cti}, {"callid", callId}, {"hold_ms", std::to_string(holdMs)}}, scenario);
        // The phone runs as a process of its own beside the test. The caller keeps the pointer and
        // checks the exit code with Wait, where 0 means the scenario ran through.
        return std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = testsupport::SippClientArguments(scenario, presence.TcpPort(), "alice",
                                                     Domain(), 60s),
            .workingDirectory = dir.Path(),
            .logFile = dir.Path() / (callId + ".log")});
    }

    // The reply of the latest request of `operation` on `channel`'s own call-control client.
    static std::shared_ptr<OperationResult> Follow(const Channel& channel,
                                                   CallControlManager::Operation operation,
                                                   std::vector<boost::signals2::connection>& keep) {
        // Stays at its initial value until the request has finished, so callers wait for
        // httpStatus to leave 0. Call this before making the request, or the finishing signal may
        // be missed.
        auto result = std::make_shared<OperationResult>();
        auto* control = dynamic_cast<CallControlManager*>(channel->GetCallControlManager().get());
        // The handler owns a share of the result, so a late reply still has somewhere to go. A
        // plain boost connection does not disconnect when it is destroyed, so dropping the vector
        // would not stop the handler.
        keep.push_back(control->ConnectStatus(
            operation, [result](RequestStatus status, const OperationResult& reply) {
                if (status == RequestStatus::Finished) *result = reply;
            }));
        return result;
    }

    mdl::IMyCallManager* myCalls = nullptr;
    std::vector<Channel> created;
    // Held by pointer, so the references the tests take stay valid when more channels are
    // announced.
    std::vector<std::unique_ptr<Observed>> observed;
    std::vector<Channel> ended;
    // Declared after the lists, so that the connections are released before the lists their
    // handlers fill.
    mdl::IMyCallManager::Connection onCreated;
    mdl::IMyCallManager::Connection onEnded;
};

TEST_F(AccountCallControlTest, TheDeskPhonesCallIsControlledHereAndFollowsItsDialog) {
    // Held for 8 s, which leaves time to try the hang-up below before the far end ends the call.
    auto desk = StartDesk("cti-desk", "desk-call-controlled", 8000);
    ASSERT_TRUE(Await([&] { return !created.empty(); })) << presence.Process().LogTail();
    const Channel call = created.front();
    Observed& seen = *observed.front();
    ASSERT_TRUE(Await([&] { return call->GetState() == mdl::ILocalCallChannel::kConnected; }));
    EXPECT_EQ(call->GetStateText(), L"Connected");
    EXPECT_FALSE(call->IsIncoming());
    // The call can be controlled from here although it was placed on the desk phone; the two are
    // told apart by this flag.
    EXPECT_FALSE(call->IsInitiatedHere());
    EXPECT_EQ(call->GetCtiCallId(), L"cti-desk");
    EXPECT_EQ(call->GetCallId(), L"desk-call-controlled");
    EXPECT_EQ(call->GetSelectedDeviceType(), L"desktop");
    EXPECT_EQ(call->GetDestination(), L"bob@" + orlisk::Utf8ToWideString(Domain()));
    EXPECT_TRUE(call->CanTransfer());
    EXPECT_EQ(myCalls->GetHttpChannelCount(), 1u);
    ASSERT_TRUE(Await([&] { return seen.durationTicks > 0; }));

    // The lab never placed this call: its hang-up is refused, and the call stays as it was.
    call->HangupClick();
    // The refusal comes back as a failure text with the HTTP status in it, not as an end of the
    // call.
    ASSERT_TRUE(Await([&] { return !seen.failures.empty(); }));
    EXPECT_NE(seen.failures.front().find(L"404"), std::wstring::npos) << seen.failures.front();
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kConnected);
    EXPECT_TRUE(call->CanHangup());
    EXPECT_TRUE(seen.ends.empty());

    // The far end hangs up on the desk.
    ASSERT_TRUE(Await([&] { return !ended.empty(); })) << presence.Process().LogTail();
    EXPECT_EQ(desk->Wait(20s), 0);
    EXPECT_EQ(ended.front(), call);
    // Announced in its first state: only the changes since are raised.
    EXPECT_EQ(seen.callStates, (std::vector<int>{3, 4}));
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kTerminated);
    ASSERT_EQ(seen.ends.size(), 1u);
    // RemoteBye, because the end was learned from the dialog and not brought about by a hang-up
    // here.
    EXPECT_EQ(seen.ends.front().first, sip::TerminatedReason::RemoteBye);
    EXPECT_EQ(seen.ends.front().second, 200);
    EXPECT_EQ(myCalls->GetHttpChannelCount(), 0u);
}

TEST_F(AccountCallControlTest, APlacedCallBindsByItsCallIdIsTransferredMovedAndHungUp) {
    const std::wstring bob = L"bob@" + orlisk::Utf8ToWideString(Domain());
    // The channel is announced from within this call, so it can be checked without waiting. It
    // stays idle and has no id of the server's until InitOutgoing has sent the request and the
    // answer is in.
    const auto placed = myCalls->CreateHttpChannel(bob, nullptr, L"desktop", L"desktop");
    ASSERT_EQ(created.size(), 1u);
    const Channel call = created.front();
    Observed& seen = *observed.front();
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kIdle);
    EXPECT_TRUE(call->GetCtiCallId().empty());
    placed->InitOutgoing();
    ASSERT_TRUE(Await([&] { return !call->GetCtiCallId().empty(); }));
    EXPECT_TRUE(call->IsInitiatedHere());
    const std::string cti = orlisk::ToNarrowString(call->GetCtiCallId());
    // The id comes from the lab, which begins its ids this way.
    EXPECT_EQ(cti.rfind("cti-", 0), 0u) << cti;

    // The phone publishes its dialog under the id the lab has just given out. That id lets the
    // channel recognise the dialog as its own call, take over its call id and connect.
    auto desk = StartDesk(cti, "desk-call-placed", 10000);
    ASSERT_TRUE(Await([&] { return call->GetState() == mdl::ILocalCallChannel::kConnected; }))
        << presence.Process().LogTail();
    ASSERT_NE(call->GetRemoteCallChannel(), nullptr);
    EXPECT_EQ(call->GetCallId(), L"desk-call-placed");
    // A dialog that had not been matched would have been announced as a second channel.
    EXPECT_EQ(created.size(), 1u);
    EXPECT_EQ(myCalls->GetHttpChannelCount(), 1u);

    std::vector<boost::signals2::connection> keep;
    // Connected before the request goes out, so that its reply cannot be missed.
    const auto moved = Follow(call, CallControlManager::Operation::Move, keep);
    // The device id has a space, a slash and letters outside ASCII, all of which need escaping in
    // a URL. The 200 below shows that the lab accepts the request with them.
    EXPECT_EQ(call->Move({.id = L"Büro 2/ü", .deviceType = L"soft", .subType = L""}), 1);
    ASSERT_TRUE(Await([&] { return moved->httpStatus != 0; }));
    EXPECT_EQ(moved->httpStatus, 200) << orlisk::ToNarrowString(moved->description);

    const auto transferred = Follow(call, CallControlManager::Operation::Transfer, keep);
    const mdl::RemoteId carol(sip::Uri("sip:carol@" + Domain()), L"Carol");
    // Pending is returned at once, and the state changes before any reply; what the server makes
    // of it arrives later through the followed operation.
    EXPECT_EQ(call->TransferTo(carol, false, false, false), mdl::ICallControl::Pending);
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kBlindTransferring);
    EXPECT_EQ(call->GetStateText(), L"Transferring");
    ASSERT_TRUE(Await([&] { return transferred->httpStatus != 0; }));
    EXPECT_EQ(transferred->httpStatus, 200);

    // Works while the transfer still shows as the state of the call.
    call->HangupClick();
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kDisconnecting);
    // The server's answer to the hang-up ends the call here, so this does not wait for the phone's
    // dialog.
    ASSERT_TRUE(Await([&] { return !seen.ends.empty(); }));
    // LocalBye marks an end asked for on this side, where the desk phone's own call above ended
    // with RemoteBye.
    EXPECT_EQ(seen.ends.front().first, sip::TerminatedReason::LocalBye);
    EXPECT_EQ(seen.ends.front().second, 200);
    EXPECT_EQ(seen.callStates.back(), 4);
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kTerminated);
    EXPECT_TRUE(seen.failures.empty());

    // The dialog's own end changes nothing more, and takes the channel out of the list.
    ASSERT_TRUE(Await([&] { return !ended.empty(); })) << presence.Process().LogTail();
    EXPECT_EQ(desk->Wait(20s), 0);
    // Still one: the call had already ended here when its dialog did.
    EXPECT_EQ(seen.ends.size(), 1u);
    EXPECT_EQ(myCalls->GetHttpChannelCount(), 0u);
}

TEST_F(AccountCallControlTest, AHangUpWithoutAnAnswerGivesTheCallBack) {
    const std::wstring bob = L"bob@" + orlisk::Utf8ToWideString(Domain());
    myCalls->CreateHttpChannel(bob, nullptr, L"desktop", L"desktop")->InitOutgoing();
    ASSERT_EQ(created.size(), 1u);
    const Channel call = created.front();
    Observed& seen = *observed.front();
    ASSERT_TRUE(Await([&] { return !call->GetCtiCallId().empty(); }));
    // The 15 s are long enough for both failed hang-ups to be made while the call is up.
    auto desk =
        StartDesk(orlisk::ToNarrowString(call->GetCtiCallId()), "desk-call-unanswered", 15000);
    ASSERT_TRUE(Await([&] { return call->GetState() == mdl::ILocalCallChannel::kConnected; }));

    // Nothing listens at the server address now.
    settings->Seed(L"/server/address",
                   L"https://127.0.0.1:" + std::to_wstring(testsupport::FreeLoopbackPort()));
    call->HangupClick();
    // While a hang-up is under way a second one is not offered; once it has failed, CanHangup is
    // true again.
    EXPECT_FALSE(call->CanHangup());
    ASSERT_TRUE(Await([&] { return !seen.failures.empty(); }));
    // The state goes back to what it was before the click, and no end is reported.
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kConnected);
    EXPECT_TRUE(call->CanHangup());
    EXPECT_TRUE(seen.ends.empty());

    // A server that takes the request and never answers: the call shows as being hung up until
    // the time limit, then as it was.
    const SilentPort silent;
    settings->Seed(L"/server/address", L"https://127.0.0.1:" + std::to_wstring(silent.Port()));
    call->HangupClick();
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kDisconnecting);
    // Needs the larger steps, since this failure is reported only when the time limit has run out.
    // The count includes the refused connection from before.
    ASSERT_TRUE(AwaitRetries([&] { return seen.failures.size() == 2; }));
    EXPECT_EQ(seen.failures.back(), L"the server did not answer the hang-up");
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kConnected);
    EXPECT_TRUE(call->CanHangup());
    EXPECT_TRUE(seen.ends.empty());

    // The phone ends the call by itself when its hold time is over, and the channel leaves the
    // list although no hang-up got through.
    ASSERT_TRUE(AwaitRetries([&] { return !ended.empty(); }));
    EXPECT_EQ(desk->Wait(30s), 0);
    // The end of the dialog adds no failure to the two from the hang-ups.
    EXPECT_EQ(seen.failures.size(), 2u);
}

// Placements the lab refuses, or that cannot go out, end as refused and leave the list.
TEST_F(AccountCallControlTest, ARefusedPlacementEndsAsFailedAndLeavesTheList) {
    // The last field is the exact failure text, which differs between a missing destination and a
    // device that cannot be controlled.
    struct Case {
        const wchar_t* destination;
        const wchar_t* deviceType;
        const wchar_t* why;
    };
    const Case cases[] = {
        {L"", L"desktop", L"no destination"},
        {L"bob", L"fxs", L"no call control on the device fxs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(orlisk::ToNarrowString(c.deviceType));
        // Emptied for each round, so that the first entry of each list belongs to the case at
        // hand.
        created.clear();
        ended.clear();
        observed.clear();
        myCalls->CreateHttpChannel(c.destination, nullptr, c.deviceType, c.deviceType)
            ->InitOutgoing();
        // Even a placement that cannot succeed is announced first; the refusal arrives afterwards
        // through the same channel.
        ASSERT_EQ(created.size(), 1u);
        ASSERT_TRUE(AwaitRetries([&] { return !ended.empty(); }));
        const Channel call = created.front();
        EXPECT_EQ(ended.front(), call);
        EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kFailed);
        // Reported exactly once.
        EXPECT_EQ(observed.front()->failures, std::vector<std::wstring>{c.why});
        // The failure has a signal of its own, so the call-state signal stays silent although the
        // state is now kFailed.
        EXPECT_TRUE(observed.front()->callStates.empty());
        EXPECT_EQ(myCalls->GetHttpChannelCount(), 0u);
    }
}

// The calls the server holds for alice, published from the lab's admin API as the server's own
// facts: a queued call, a parked one, a camp-on and a forwarded call ("fnr") on her desk phone
// show as described, and all leave when the server's list empties.
TEST_F(AccountCallControlTest, TheServersQueuedParkedAndCampedOnCallsFollowItsPublications) {
    // Has to come before the calls are put: the lab answers 409 as long as it knows no presence
    // server.
    lab.Admin("PUT", "/_admin/presence-server", presence.LabServerSettings());
    const std::string alice = "sip:alice@" + Domain();
    // Stops inside the target string, with the quote and the brace still open. Each call below
    // closes them itself, which lets the camp-on add its params to the same object.
    const std::string own = R"("local": {"identity": ")" + alice + R"(", "target": ")" + alice;
    const std::string calls =
        R"({"calls": [
        {"callId": "queued-1", "direction": "receiver", )" +
        own + R"("},
         "remote": {"identity": "sip:carol@)" +
        Domain() +
        R"(", "display": "Carol", "target": "sip:queue@127.0.0.1",
                    "params": {"orlisk-media-service": "queued",
                               "orlisk-queued-timestamp": "1765800000"}},
         "history": [{"kind": "diverted-by", "identity": "sip:bob@)" +
        Domain() + R"("}]},
        {"callId": "parked-1", "direction": "receiver", )" +
        own + R"("},
         "remote": {"identity": "sip:dave@)" +
        Domain() +
        R"(", "display": "Dave", "target": "sip:park@127.0.0.1",
                    "params": {"orlisk-media-service": "parked"}},
         "history": [{"kind": "parked-by", "identity": "sip:carol@)" +
        Domain() + R"(", "display": "Carol"}]},
        {"callId": "campon-1", "direction": "receiver", "state": "early", )" +
        own + R"(", "params": {"x-camp-on-duration": "20", "x-camp-on-wait": "30",
                                  "x-attendant-user": "alice"}},
         "remote": {"identity": "sip:erin@)" +
        Domain() + R"(", "display": "Erin", "target": "sip:erin@127.0.0.1"}},
        {"callId": "fnr-1", "direction": "initiator",
         "local": {"identity": ")" +
        alice + R"(", "target": "sip:alice-desk@127.0.0.1",
                   "params": {"aptype": "desktop"}},
         "remote": {"identity": "sip:bob@)" +
        Domain() + R"(", "display": "Bob", "target": "sip:bob@127.0.0.1",
                    "params": {"fnr": "1"}}}]})";
    // Puts alice's whole list of calls, so the empty list sent at the end takes all four away.
    lab.Admin("PUT", "/_admin/calls/alice", calls);
    ASSERT_TRUE(Await([&] { return myCalls->GetRemoteCallManager().GetRemoteCalls().size() == 4; }))
        << presence.Process().LogTail();
    // Looked up by call id, so the checks do not depend on the order in which the calls are
    // listed.
    std::map<std::wstring, std::shared_ptr<mdl::IRemoteCallChannel>> byId;
    for (const auto& call : myCalls->GetRemoteCallManager().GetRemoteCalls())
        byId[call->GetCallId()] = call;

    EXPECT_EQ(byId[L"queued-1"]->GetStatusText(), L"Queued");
    // Handed on as the text that was published, without being turned into a time.
    EXPECT_EQ(byId[L"queued-1"]->GetQueuedTimestamp(), L"1765800000");
    EXPECT_EQ(byId[L"queued-1"]->GetFromDisplayName(), L"Carol");
    EXPECT_EQ(byId[L"parked-1"]->GetStatusText(), L"Parked");
    EXPECT_EQ(byId[L"parked-1"]->GetMediaService(), L"parked");
    // The history after each dialog tells who diverted or parked the call.
    const struct {
        const wchar_t* callId;
        mdl::DialogHistoryEntry::Kind kind;
        std::wstring address;
        std::wstring name;
    } histories[] = {
        {L"queued-1", mdl::DialogHistoryEntry::divertedBy, L"bob@", L""},
        {L"parked-1", mdl::DialogHistoryEntry::parked, L"carol@", L"Carol"},
    };
    for (const auto& h : histories) {
        SCOPED_TRACE(orlisk::ToNarrowString(h.callId));
        mdl::DialogHistoryEntry::Kind kind{};
        // The return value tells whether there is a history at all, and the kind is filled in
        // through the argument. The camp-on call has none and gives false below.
        ASSERT_TRUE(byId[h.callId]->GetHistoryKind(kind));
        EXPECT_EQ(kind, h.kind);
        mdl::RemoteId party;
        ASSERT_TRUE(byId[h.callId]->GetHistoryParty(party));
        EXPECT_EQ(party.GetAddress(), h.address + orlisk::Utf8ToWideString(Domain()));
        EXPECT_EQ(party.GetDisplayName(), h.name);
    }
    mdl::DialogHistoryEntry::Kind none{};
    EXPECT_FALSE(byId[L"campon-1"]->GetHistoryKind(none));
    // Published in the state "early", which shows as ringing.
    EXPECT_EQ(byId[L"campon-1"]->GetStatusText(), L"Ringing");
    mdl::IRemoteCallChannel::Params served;
    // Fills in the parameters published with alice's own side of the call, not those of the
    // caller.
    byId[L"campon-1"]->GetLocalTargetParams(served);
    EXPECT_EQ(served[L"x-camp-on-duration"], L"20");
    EXPECT_EQ(served[L"x-attendant-user"], L"alice");
    // Only the desk phone's call is one of her own devices, under call control here; the
    // server forwarded it, so it can be neither transferred nor parked.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created.front()->GetCallId(), L"fnr-1");
    EXPECT_FALSE(created.front()->CanTransfer());
    EXPECT_FALSE(created.front()->GetParkState());

    lab.Admin("PUT", "/_admin/calls/alice", R"({"calls": []})");
    ASSERT_TRUE(Await([&] { return myCalls->GetRemoteCallManager().GetRemoteCalls().empty(); }))
        << presence.Process().LogTail();
    // The very channel that was announced has ended, and nothing besides it.
    EXPECT_EQ(ended, created);
}

// The lab publishes calls only to a named presence server, for a plain user id, from a
// document it reads; each refusal says why.
TEST_F(AccountCallControlTest, TheLabsCallPublicationRefusesWhatItCannotPublish) {
    // Turns a refusal into the text of its exception, so that the status can be searched for, and
    // gives "published" when nothing was thrown.
    const auto refusal = [&](const std::string& path, const std::string& body) -> std::string {
        try {
            lab.Admin("PUT", path, body);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "published";
    };
    // No presence server is named yet.
    EXPECT_NE(refusal("/_admin/calls/alice", R"({"calls": []})").find("409"), std::string::npos);
    lab.Admin("PUT", "/_admin/presence-server", presence.LabServerSettings());
    // In turn: a user id with a domain, a body that is not JSON, a call without an id, an unknown
    // kind of history and a history entry without a kind.
    const struct {
        const char* path;
        const char* body;
    } cases[] = {
        {"/_admin/calls/alice%40elsewhere", R"({"calls": []})"},
        {"/_admin/calls/alice", "not json"},
        {"/_admin/calls/alice", R"({"calls": [{"direction": "receiver"}]})"},  // no call id
        {"/_admin/calls/alice",
         R"({"calls": [{"callId": "c", "history": [{"kind": "stolen-by", "identity": "sip:x@y"}]}]})"},
        {"/_admin/calls/alice",
         R"({"calls": [{"callId": "c", "history": [{"identity": "sip:x@y"}]}]})"},
    };
    for (const auto& c : cases)
        EXPECT_NE(refusal(c.path, c.body).find("400"), std::string::npos) << c.path << c.body;
    // The same request that got the 409 goes through now, and the refused documents before it have
    // not got in its way.
    EXPECT_EQ(refusal("/_admin/calls/alice", R"({"calls": []})"), "published");
}

}  // namespace
