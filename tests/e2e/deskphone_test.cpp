// alice's desk phone in the call lab: baresip registered as alice, which the lab links through
// its control socket. The lab follows the desk's calls from its events and publishes them as
// alice's dialog-info through the registrar's presence server, with its call-control id and the
// desk's answer-place type; alice's engine, with call control on, follows them as remote calls
// and call-control channels, and its hang-up, transfer, park and resume reach the desk through
// the lab's call-control API.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "baresipphone.h"
#include "engine/account/useraccount.h"
#include "engine/calls/localcallchannel.h"
#include "engine/core/ihttpcallchannel.h"
#include "engine/core/imycallmanager.h"
#include "engine/core/iremotecallchannel.h"
#include "engine/core/iremotecallmanager.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/remoteid.h"
#include "engine/core/settingschangeset.h"
#include "engine/remotecalls/callcontrolmanager.h"
#include "engine/remotecalls/httpcallchannel.h"
#include "engine/remotecalls/mycallsmanager.h"
#include "engine/rest/iuserticketmanager.h"
#include "headlessphone.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/glibeventloop.h"
#include "sipstack/message/nameaddr.h"
#include "support/freeport.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/readfile.h"
#include "support/sippserver.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;
using mdl::IHttpCallChannel;
using mdl::ILocalCallChannel;
using ChannelStates = std::vector<IHttpCallChannel::CallState>;

class DeskPhoneLabTest : public ::testing::Test {
protected:
    DeskPhoneLabTest() {
        // The desk offers only SRTP.
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "bob", "srtpSupport": "mandatory"})");
    }
    void SetUp() override {
        lab.Admin("PUT", "/_admin/presence-server", registrar.LabServerSettings());
        std::string why;
        ASSERT_TRUE(alice->SignIn(why)) << why << "\n" << registrar.Process().LogTail();
        {
            mdl::SettingsChangeSet changes(*alice->Account().GetSettingsManager(), 0);
            changes.SetInt(L"/general/enable-call-control", 1);
        }
        desk = std::make_unique<e2e::BaresipPhone>(
            registrar, e2e::BaresipPhone::Options{.user = "alice", .password = "alice-secret"});
        lab.Admin("PUT", "/_admin/devices/alice",
                  R"({"ctrlPort": )" + std::to_string(desk->CtrlPort()) +
                      R"(, "target": "sip:alice-desk@127.0.0.1", "deviceType": "desktop"})");
        myCalls = alice->Account().GetMyCallsManager();
        // Every state of every channel, as it reports them.
        created = myCalls->ConnectHttpChannelCreated([this](const auto& channel) {
            channels.push_back(channel);
            const auto* placed = dynamic_cast<const mdl::HttpCallChannel*>(channel.get());
            if (placed != nullptr) statesOf[channel.get()].push_back(placed->GetCallState());
            connections.push_back(channel->ConnectCallState(
                [this, raw = channel.get()](IHttpCallChannel::CallState state) {
                    statesOf[raw].push_back(state);
                }));
        });
    }

    std::string BobAddress() const { return "sip:bob@" + registrar.Domain(); }
    mdl::IRemoteCallManager& Remote() { return myCalls->GetRemoteCallManager(); }
    // The one remote call's status, or empty.
    std::wstring Status() {
        const auto calls = Remote().GetRemoteCalls();
        return calls.size() == 1 ? calls.front()->GetStatusText() : L"";
    }
    std::string Diagnostics() {
        return desk->LogTail(30) + "\n" + registrar.Process().LogTail(20) + "\n" + lab.Journal();
    }

    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar{testsupport::KamailioServer::Options{.presence = true}};
    std::unique_ptr<e2e::HeadlessPhone> alice =
        std::make_unique<e2e::HeadlessPhone>(loop, lab, registrar, e2e::HeadlessPhone::Options{});
    // bob's phone, when a test needs him on the engine.
    std::unique_ptr<e2e::HeadlessPhone> bob;
    std::unique_ptr<e2e::BaresipPhone> desk;
    mdl::IMyCallManager* myCalls = nullptr;
    std::vector<mdl::IMyCallManager::ChannelPtr> channels;
    std::map<const IHttpCallChannel*, ChannelStates> statesOf;
    std::vector<mdl::ILocalCallChannel::Connection> connections;
    mdl::IMyCallManager::Connection created;
};

// The desk calls bob: the remote call and its channel follow it from ringing to connected with a
// running duration; hanging up here ends it on the desk and at bob.
TEST_F(DeskPhoneLabTest, TheDesksCallIsFollowedHereAndHungUpFromHere) {
    bob = std::make_unique<e2e::HeadlessPhone>(
        loop, lab, registrar, e2e::HeadlessPhone::Options{.user = "bob", .password = "bob-secret"});
    std::string why;
    ASSERT_TRUE(bob->SignIn(why)) << why << "\n" << registrar.Process().LogTail();
    lab.Admin("POST", "/_admin/devices/alice/dial?destination=" + BobAddress());
    ASSERT_TRUE(alice->Await([&] { return bob->Incoming() != nullptr; }, 20s)) << Diagnostics();
    auto atBob = bob->Incoming();
    ASSERT_TRUE(alice->Await([&] { return Status() == L"Ringing" && channels.size() == 1; }, 20s))
        << orlisk::ToNarrowString(Status()) << Diagnostics();
    const auto channel = channels.front();
    const auto call = Remote().GetRemoteCalls().front();
    EXPECT_TRUE(call->IsOwnDevice());
    EXPECT_EQ(call->GetToNumber(), orlisk::Utf8ToWideString("bob@" + registrar.Domain()));
    EXPECT_EQ(channel->GetCtiCallId(), L"dev1-cti-1");
    EXPECT_EQ(channel->GetRemoteCallChannel(), call);

    ASSERT_TRUE(bob->Await([&] { return atBob->GetState() == ILocalCallChannel::kRinging; }, 20s));
    atBob->Answer();
    ASSERT_TRUE(alice->Await([&] { return Status() == L"Connected"; }, 20s)) << Diagnostics();
    const auto early = channel->GetDuration();
    alice->Talk(2500ms);
    EXPECT_GE((channel->GetDuration() - early).total_seconds(), 2)
        << "the duration runs on between the server's reports";

    channel->HangupClick();
    ASSERT_TRUE(alice->Await([&] { return atBob->IsTerminated(); }, 20s)) << Diagnostics();
    ASSERT_TRUE(alice->Await(
        [&] { return Remote().GetRemoteCalls().empty() && myCalls->GetHttpChannelCount() == 0; },
        20s))
        << Diagnostics();
    const auto requests = lab.JournalEntriesUnder("/api/call/remote/");
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const auto& entry) {
                                return entry.method == "POST" &&
                                       entry.path.ends_with("/alice/hangup/dev1-cti-1");
                            }),
              1)
        << lab.Journal();
    const ChannelStates& states = statesOf[channel.get()];
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states, (ChannelStates{IHttpCallChannel::kTrying, IHttpCallChannel::kEarly,
                                     IHttpCallChannel::kConfirmed, IHttpCallChannel::kTerminated}));
}

// The desk dials a far end that answers no more than 100 Trying (SIPp): the call shows here as
// trying from the start, and stays so; hanging up here cancels it at the far end, and it ends
// without having rung.
TEST_F(DeskPhoneLabTest, ADialledCallIsTryingUntilItIsCancelledFromHere) {
    testsupport::TempDir dir;
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    const auto farEnd = testsupport::StartSippServer(
        SIPP_SCENARIO_DIR "/invite_trying_cancelled_uas.xml", dir.Path(), port,
        testsupport::UntilTheTestEnds(
            {"-trace_msg", "-message_file", (dir.Path() / "far.messages").string()}));
    const auto trace = [&] { return testsupport::ReadFile(dir.Path() / "far.messages"); };
    lab.Admin("POST", "/_admin/devices/alice/dial?destination=sip%3Abob%40127.0.0.1%3A" +
                          std::to_string(port) + "%3Btransport%3Dtcp");
    ASSERT_TRUE(alice->Await([&] { return channels.size() == 1; }, 20s)) << Diagnostics();
    const auto channel = channels.front();
    const auto call = Remote().GetRemoteCalls().front();
    ASSERT_TRUE(
        alice->Await([&] { return trace().find("SIP/2.0 100 Trying") != std::string::npos; }, 20s))
        << trace() << Diagnostics();
    mdl::DialogInfo::State state{};
    ASSERT_TRUE(call->GetState(state));
    EXPECT_EQ(state, mdl::DialogInfo::trying);
    EXPECT_EQ(call->GetStatusText(), L"Ringing");
    EXPECT_EQ(channel->GetState(), ILocalCallChannel::kAlerting);
    EXPECT_EQ(channel->GetCtiCallId(), L"dev1-cti-1");
    EXPECT_TRUE(call->IsOwnDevice());

    channel->HangupClick();
    EXPECT_TRUE(alice->Await(
        [&] {
            return trace().find("SIP/2.0 487") != std::string::npos &&
                   Remote().GetRemoteCalls().empty() && myCalls->GetHttpChannelCount() == 0;
        },
        20s))
        << trace() << Diagnostics();
    EXPECT_EQ(statesOf[channel.get()],
              (ChannelStates{IHttpCallChannel::kTrying, IHttpCallChannel::kTerminated}));
}

// The desk's call to bob is parked from here: the desk holds it (bob's phone sees itself held),
// the lab lists it parked and alice's documents show it so; resuming it here takes it off hold on
// the desk under the same id and channel; a resume on another device type, or of a call no longer
// parked, is refused.
TEST_F(DeskPhoneLabTest, TheDesksCallIsParkedAndResumedFromHere) {
    using Operation = mdl::callcontrol::CallControlManager::Operation;
    bob = std::make_unique<e2e::HeadlessPhone>(
        loop, lab, registrar, e2e::HeadlessPhone::Options{.user = "bob", .password = "bob-secret"});
    std::string why;
    ASSERT_TRUE(bob->SignIn(why)) << why << "\n" << registrar.Process().LogTail();
    lab.Admin("POST", "/_admin/devices/alice/dial?destination=" + BobAddress());
    ASSERT_TRUE(alice->Await([&] { return bob->Incoming() != nullptr; }, 20s)) << Diagnostics();
    auto atBob = bob->Incoming();
    ASSERT_TRUE(bob->Await([&] { return atBob->GetState() == ILocalCallChannel::kRinging; }, 20s));
    atBob->Answer();
    ASSERT_TRUE(alice->Await([&] { return Status() == L"Connected" && channels.size() == 1; }, 20s))
        << orlisk::ToNarrowString(Status()) << Diagnostics();
    const auto channel = channels.front();
    const auto control = std::dynamic_pointer_cast<mdl::callcontrol::CallControlManager>(
        channel->GetCallControlManager());
    ASSERT_NE(control, nullptr);
    std::map<Operation, std::vector<std::int32_t>> answers;
    std::vector<boost::signals2::scoped_connection> watched;
    for (const Operation operation : {Operation::Park, Operation::ResumePark})
        watched.emplace_back(control->ConnectStatus(
            operation, [&answers, operation](mdl::callcontrol::RequestStatus status,
                                             const mdl::callcontrol::OperationResult& result) {
                if (status == mdl::callcontrol::RequestStatus::Finished)
                    answers[operation].push_back(result.httpStatus);
            }));
    // The parked calls the lab lists for alice, as the engine reads them.
    const auto parkedIds = [&] {
        const std::wstring base =
            alice->Account().GetSettingsManager()->GetString(L"/server/address", L"");
        const std::wstring domain =
            alice->Account().GetRemoteSettingsManager()->GetRemoteSettings()->GetDomain(L"");
        control->GetParkedCalls(
            base, domain, L"alice",
            alice->Account().GetTicketManager().GetTicket(mdl::HttpCallChannel::kTicketArea));
        EXPECT_TRUE(alice->Await(
            [&] {
                return control->GetStatus(Operation::ParkedCalls) ==
                       mdl::callcontrol::RequestStatus::Finished;
            },
            20s));
        std::vector<std::wstring> ids;
        for (const auto& call : control->GetParkedCallsOfUser(L"alice")) ids.push_back(call.first);
        return ids;
    };

    channel->ParkClick();
    ASSERT_TRUE(alice->Await([&] { return Status() == L"Parked"; }, 20s))
        << orlisk::ToNarrowString(Status()) << Diagnostics();
    EXPECT_TRUE(
        bob->Await([&] { return atBob->GetState() == ILocalCallChannel::kRemoteHold; }, 20s))
        << "the desk did not hold the call\n"
        << Diagnostics();
    EXPECT_EQ(parkedIds(), std::vector<std::wstring>{L"dev1-cti-1"});
    // The call's history names who parked it.
    const auto call = Remote().GetRemoteCalls().front();
    mdl::DialogHistoryEntry::Kind kind{};
    ASSERT_TRUE(call->GetHistoryKind(kind)) << Diagnostics();
    EXPECT_EQ(kind, mdl::DialogHistoryEntry::parked);
    mdl::RemoteId parkedBy;
    ASSERT_TRUE(call->GetHistoryParty(parkedBy));
    EXPECT_EQ(parkedBy.GetAddress(), orlisk::Utf8ToWideString("alice@" + registrar.Domain()));
    EXPECT_EQ(parkedBy.GetDisplayName(), L"Alice Archer");

    // A new request drops the one still pending: each answer is awaited before the next.
    const auto resumeOn = [&](const std::wstring& deviceType) {
        const std::size_t before = answers[Operation::ResumePark].size();
        EXPECT_EQ(channel->ResumePark({L"", deviceType, L""}), 1);
        EXPECT_TRUE(
            alice->Await([&] { return answers[Operation::ResumePark].size() == before + 1; }, 20s))
            << lab.Journal();
    };
    // alice has no phone of that type to take it.
    resumeOn(L"mobile");
    EXPECT_EQ(Status(), L"Parked");
    resumeOn(L"desktop");
    ASSERT_TRUE(alice->Await([&] { return Status() == L"Connected"; }, 20s))
        << orlisk::ToNarrowString(Status()) << Diagnostics();
    EXPECT_TRUE(bob->Await([&] { return atBob->GetState() == ILocalCallChannel::kConnected; }, 20s))
        << "the desk did not resume the call\n"
        << Diagnostics();
    EXPECT_TRUE(parkedIds().empty());
    EXPECT_FALSE(call->GetHistoryKind(kind)) << "the history of the park outlived it";
    EXPECT_EQ(channel->GetCtiCallId(), L"dev1-cti-1");
    EXPECT_EQ(myCalls->GetHttpChannelCount(), 1u) << "the resumed call got a second channel";

    resumeOn(L"desktop");
    EXPECT_EQ(answers[Operation::Park], std::vector<std::int32_t>{200});
    EXPECT_EQ(answers[Operation::ResumePark], (std::vector<std::int32_t>{403, 200, 403}));
    EXPECT_EQ(control->GetCtiCallId(), L"dev1-cti-1") << "the resumed call keeps its id";
    EXPECT_EQ(Status(), L"Connected");

    // The resumed call is the desk's own again: hanging it up here ends it at bob.
    channel->HangupClick();
    EXPECT_TRUE(alice->Await([&] { return atBob->IsTerminated(); }, 20s)) << Diagnostics();
}

// A call placed here on the desk (the lab dials bob there) binds to the desk's call by the id the
// lab answered with, and gets no second channel; its transfer to carol goes out from the desk,
// which leaves the call once bob's phone has called carol.
TEST_F(DeskPhoneLabTest, ACallPlacedOnTheDeskFromHereBindsByItsIdAndIsTransferredThere) {
    e2e::BaresipPhone bobPhone(registrar, e2e::BaresipPhone::Options{});
    e2e::BaresipPhone carol(
        registrar, e2e::BaresipPhone::Options{.user = "carol", .password = "carol-secret"});
    auto* manager = dynamic_cast<mdl::MyCallsManager*>(myCalls);
    ASSERT_NE(manager, nullptr);
    const auto placed = manager->CreateHttpChannel(orlisk::Utf8ToWideString(BobAddress()), nullptr,
                                                   L"desktop", L"desktop");
    ASSERT_NE(placed, nullptr);
    placed->InitOutgoing();
    const auto channel = std::dynamic_pointer_cast<IHttpCallChannel>(placed);
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(alice->Await(
        [&] { return Status() == L"Connected" && channel->GetRemoteCallChannel() != nullptr; },
        30s))
        << orlisk::ToNarrowString(Status()) << Diagnostics() << bobPhone.LogTail();
    EXPECT_EQ(channel->GetCtiCallId(), L"dev1-cti-1");
    EXPECT_EQ(channel->GetRemoteCallChannel(), Remote().GetRemoteCalls().front());
    EXPECT_TRUE(channel->IsInitiatedHere());
    EXPECT_EQ(myCalls->GetHttpChannelCount(), 1u) << "the desk's call got a second channel";

    EXPECT_EQ(
        channel->TransferTo(mdl::RemoteId(sip::NameAddr(carol.Aor()), false), false, false, false),
        mdl::ICallControl::Pending);
    EXPECT_TRUE(alice->Await([&] { return carol.LogHas("Call established"); }, 30s))
        << carol.LogTail() << bobPhone.LogTail() << Diagnostics();
    ASSERT_TRUE(alice->Await(
        [&] { return Remote().GetRemoteCalls().empty() && myCalls->GetHttpChannelCount() == 0; },
        30s))
        << Diagnostics();
    const auto requests = lab.JournalEntriesUnder("/api/call/remote/");
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const auto& entry) {
                                return entry.method == "POST" &&
                                       entry.path.ends_with("/alice/transfer/dev1-cti-1");
                            }),
              1)
        << lab.Journal();
}

// The desk's dialog may come before the server's answer names the call placed here: the call
// waits for that answer and binds to the dialog then, and the dialog gets no channel of its own.
TEST_F(DeskPhoneLabTest, ACallPlacedOnTheDeskWhoseDialogComesBeforeItsIdBindsWhenTheIdComes) {
    e2e::BaresipPhone bobPhone(registrar, e2e::BaresipPhone::Options{});
    lab.Admin("POST", "/_admin/faults",
              R"({"method": "POST", "path": "/api/call/remote/", "delayMs": 10000,
                  "delayAnswer": true, "times": 1})");
    auto* manager = dynamic_cast<mdl::MyCallsManager*>(myCalls);
    ASSERT_NE(manager, nullptr);
    const auto placed = manager->CreateHttpChannel(orlisk::Utf8ToWideString(BobAddress()), nullptr,
                                                   L"desktop", L"desktop");
    ASSERT_NE(placed, nullptr);
    const auto channel = std::dynamic_pointer_cast<IHttpCallChannel>(placed);
    ASSERT_NE(channel, nullptr);
    placed->InitOutgoing();
    ASSERT_TRUE(alice->Await([&] { return !Status().empty(); }, 20s)) << Diagnostics();
    ASSERT_TRUE(channel->GetCtiCallId().empty()) << "the answer came before the dialog";
    EXPECT_EQ(myCalls->GetHttpChannelCount(), 1u) << "the dialog got a channel of its own";

    ASSERT_TRUE(alice->Await([&] { return channel->GetRemoteCallChannel() != nullptr; }, 30s))
        << orlisk::ToNarrowString(Status()) << Diagnostics() << bobPhone.LogTail();
    EXPECT_EQ(channel->GetCtiCallId(), L"dev1-cti-1");
    EXPECT_EQ(channel->GetRemoteCallChannel(), Remote().GetRemoteCalls().front());
    EXPECT_EQ(myCalls->GetHttpChannelCount(), 1u) << "the dialog got a channel of its own";
    EXPECT_EQ(channels.size(), 1u);

    channel->HangupClick();
    EXPECT_TRUE(alice->Await(
        [&] { return Remote().GetRemoteCalls().empty() && myCalls->GetHttpChannelCount() == 0; },
        30s))
        << Diagnostics();
}

// Two ways a call of the desk reaches alice's softphone, her other device, from here: moved
// there, or parked and resumed there.
struct ToTheSoftphone {
    const char* name;
    bool parkedFirst;
};

class DeskPhoneMoveTest : public DeskPhoneLabTest,
                          public ::testing::WithParamInterface<ToTheSoftphone> {};

// The desk calls bob; from here the call goes to the softphone (bob's phone, sent there by the
// desk, calls it, and it answers): the same remote call and channel follow it under the same id,
// now on the softphone's answer place, with nothing ended on the way; the desk has left it, and
// hanging up here ends it on the softphone.
TEST_P(DeskPhoneMoveTest, TheDesksCallGoesToTheSoftphoneAndIsHungUpThere) {
    using Operation = mdl::callcontrol::CallControlManager::Operation;
    e2e::BaresipPhone bobPhone(registrar, e2e::BaresipPhone::Options{});
    e2e::BaresipPhone softphone(
        registrar, e2e::BaresipPhone::Options{.user = "alice", .password = "alice-secret"});
    lab.Admin("PUT", "/_admin/devices/alice",
              R"({"ctrlPort": )" + std::to_string(softphone.CtrlPort()) + R"(, "target": ")" +
                  softphone.ContactUri() + R"(", "deviceType": "soft"})");
    lab.Admin("POST", "/_admin/devices/alice/dial?deviceType=desktop&destination=" + BobAddress());
    ASSERT_TRUE(alice->Await([&] { return Status() == L"Connected" && channels.size() == 1; }, 30s))
        << orlisk::ToNarrowString(Status()) << Diagnostics() << bobPhone.LogTail();
    const auto channel = channels.front();
    const auto call = Remote().GetRemoteCalls().front();
    ASSERT_EQ(call->GetFromAnswerPlace(), L"desktop");
    const auto control = std::dynamic_pointer_cast<mdl::callcontrol::CallControlManager>(
        channel->GetCallControlManager());
    ASSERT_NE(control, nullptr);
    std::vector<std::int32_t> answers;
    boost::signals2::scoped_connection watched =
        control->ConnectStatus(GetParam().parkedFirst ? Operation::ResumePark : Operation::Move,
                               [&answers](mdl::callcontrol::RequestStatus status,
                                          const mdl::callcontrol::OperationResult& result) {
                                   if (status == mdl::callcontrol::RequestStatus::Finished)
                                       answers.push_back(result.httpStatus);
                               });
    // The device as the server lists it; its id is not plain ASCII and holds a slash.
    const mdl::callcontrol::ICallControlManager::RegisteredDevice soft{
        orlisk::Utf8ToWideString("B\xc3\xbcro 2/\xc3\xbc"), L"soft", L"Schreibtisch"};
    std::string path;
    if (GetParam().parkedFirst) {
        channel->ParkClick();
        ASSERT_TRUE(alice->Await([&] { return Status() == L"Parked"; }, 20s)) << Diagnostics();
        EXPECT_EQ(channel->ResumePark(soft), 1);
        path = "/alice/resume/park/soft/dev1-cti-1";
    } else {
        EXPECT_EQ(channel->Move(soft), 1);
        path = "/alice/move/soft/B%C3%BCro%202%2F%C3%BC/dev1-cti-1";
    }
    ASSERT_TRUE(alice->Await(
        [&] {
            return softphone.LogHas("Call established") && call->GetFromAnswerPlace() == L"soft" &&
                   Status() == L"Connected";
        },
        30s))
        << orlisk::ToNarrowString(Status()) << " from "
        << orlisk::ToNarrowString(call->GetFromAnswerPlace()) << Diagnostics()
        << softphone.LogTail() << bobPhone.LogTail();
    EXPECT_EQ(answers, std::vector<std::int32_t>{200});
    EXPECT_EQ(Remote().GetRemoteCalls(), std::vector<mdl::IRemoteCallManager::CallPtr>{call});
    EXPECT_EQ(myCalls->GetHttpChannelCount(), 1u) << "the call got a second channel on its way";
    EXPECT_EQ(channel->GetCtiCallId(), L"dev1-cti-1");
    EXPECT_EQ(channel->GetSelectedDeviceType(), L"soft");
    EXPECT_EQ(statesOf[channel.get()],
              (ChannelStates{IHttpCallChannel::kTrying, IHttpCallChannel::kEarly,
                             IHttpCallChannel::kConfirmed}));
    const auto requests = lab.JournalEntriesUnder("/api/call/remote/");
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [&path](const auto& entry) {
                                return entry.method == "POST" && entry.path.ends_with(path);
                            }),
              1)
        << lab.Journal();

    // Hung up here, it ends on the softphone; the desk has left it too, or the lab would show
    // the desk's call again.
    channel->HangupClick();
    EXPECT_TRUE(alice->Await(
        [&] { return Remote().GetRemoteCalls().empty() && myCalls->GetHttpChannelCount() == 0; },
        20s))
        << orlisk::ToNarrowString(Status()) << " from "
        << orlisk::ToNarrowString(call->GetFromAnswerPlace()) << Diagnostics()
        << softphone.LogTail();
}

INSTANTIATE_TEST_SUITE_P(Ways, DeskPhoneMoveTest,
                         ::testing::Values(ToTheSoftphone{"Moved", false},
                                           ToTheSoftphone{"ParkedAndResumed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The lab links only a device it can reach for a seeded user, and dials only on a linked device,
// to a destination; each refusal says why and leaves the linked desk as it was.
TEST_F(DeskPhoneLabTest, TheLabRefusesADeviceItCannotLinkAndKeepsTheOneItHas) {
    const auto answer = [&](const std::string& method, const std::string& path,
                            const std::string& body) -> std::string {
        try {
            return "200 " + lab.Admin(method, path, body);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
    };
    const std::string deaf = std::to_string(testsupport::FreeLoopbackPort());
    const struct {
        const char* method;
        std::string path;
        std::string body;
        const char* status;
    } cases[] = {
        {"PUT", "/_admin/devices/zed", R"({"ctrlPort": 1, "target": "sip:z@127.0.0.1"})", "404"},
        {"PUT", "/_admin/devices/alice", "not json", "400"},
        {"PUT", "/_admin/devices/alice", R"({"ctrlPort": 5060})", "400"},  // no target
        {"PUT", "/_admin/devices/alice", R"({"ctrlPort": 0, "target": "sip:a@127.0.0.1"})", "400"},
        {"PUT", "/_admin/devices/alice", R"({"ctrlPort": 70000, "target": "sip:a@127.0.0.1"})",
         "400"},
        {"PUT", "/_admin/devices/alice",
         R"({"ctrlPort": 5060, "target": "sip:a@127.0.0.1", "deviceType": "fax"})", "400"},
        {"PUT", "/_admin/devices/alice",
         R"({"ctrlPort": )" + deaf + R"(, "target": "sip:a@127.0.0.1"})", "502"},
        {"POST", "/_admin/devices/bob/dial?destination=carol", "", "404"},
        {"POST", "/_admin/devices/alice/dial", "", "400"},
    };
    for (const auto& c : cases)
        EXPECT_NE(answer(c.method, c.path, c.body).find(c.status), std::string::npos)
            << c.method << " " << c.path << " " << c.body;
    EXPECT_EQ(answer("POST", "/_admin/devices/alice/dial?destination=carol", ""), "200 dev1-cti-1")
        << "the desk linked first is still linked";
}

}  // namespace
