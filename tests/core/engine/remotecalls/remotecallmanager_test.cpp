// The account's remote calls over the real dialog subscription, usage manager and transaction
// layer with a loopback transport under virtual time: the test plays the server's call list
// with raw SIP and dialog-info documents.
#include "engine/remotecalls/remotecallmanager.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../../sip_manager/ua/subscriptionfixture.h"
#include "engine/account/appstatemanager.h"
#include "engine/account/servicemanager.h"
#include "engine/core/callfailureinfo.h"
#include "engine/core/icontact.h"
#include "engine/core/ihttpcallchannel.h"
#include "engine/core/iremotecallchannel.h"
#include "engine/core/remoteid.h"
#include "engine/remotecalls/callcontrolmanager.h"
#include "engine/remotecalls/mycallsmanager.h"
#include "engine/remotesettings/remotesettings.h"
#include "orliskutils/textconversion.h"
#include "sip_manager/ua/dialoguac.h"
#include "support/fakelocalcallmanager.h"
#include "support/fakeuseraccount.h"
#include "support/fixedremotesettingsmanager.h"
#include "support/memorysettingsmanager.h"
#include "support/partialuaservices.h"

namespace remotecallstest {
namespace {

using Call = std::shared_ptr<mdl::IRemoteCallChannel>;

const std::string kType = "application/dialog-info+xml";

// The user agent as the remote calls use it: the dialog subscriptions.
class DialogAgent final : public testsupport::PartialUaServices {
public:
    // The handler is registered for the "dialog" event, and GetDialogUac hands out the same
    // object. That way the manager subscribes through the object that also receives the answers
    // and NOTIFYs coming in through the usage manager.
    explicit DialogAgent(sip::DialogUsageManager& dum)
        : PartialUaServices(dum, "the remote calls"), uac_(dum) {
        dum.addClientSubscriptionHandler("dialog", &uac_);
    }
    mdl::IDialogUac& GetDialogUac() override { return uac_; }

private:
    mdl::DialogUac uac_;
};

// alice at "EXAMPLE.com" (the provisioned domain in capitals) with a desk phone; `extra` goes
// into the configuration settings.
std::shared_ptr<mdl::IRemoteSettings> Configuration(const std::string& extra = "") {
    // `extra` is pasted in as XML and must be well formed, for example a complete call-list-uri
    // element. Without one the call list address comes from the domain, which is why the capitals
    // matter: the SUBSCRIBE is expected at "example.com".
    return std::make_shared<mdl::RemoteSettings>(
        "<user-info><user-settings><user-id>alice</user-id><answerplaces>"
        "<answerplace type=\"desktop\" label=\"Desk\" uri=\"sip:alice-desk@example.com\"/>"
        "</answerplaces></user-settings><sip-server-settings><domain>EXAMPLE.com</domain>"
        "</sip-server-settings><configuration-settings>" +
        extra + "</configuration-settings></user-info>");
}

// One side of a dialog: identity, display name, target and its parameters ("name=value" pairs).
struct Side {
    // A side with neither identity nor target stands for a party missing from the document. The
    // name needs an identity and the parameters need a target, because SideXml writes them inside
    // those elements and otherwise drops them.
    std::string identity;
    std::string name;
    std::string target;
    std::vector<std::pair<std::string, std::string>> params;
};

// Builds the local or remote element of a dialog. The texts are pasted in without escaping, so
// they must not contain quotes, ampersands or angle brackets.
std::string SideXml(const char* element, const Side& side) {
    if (side.identity.empty() && side.target.empty()) return "";
    std::string xml = std::string("<") + element + ">";
    if (!side.identity.empty()) {
        xml += "<identity" +
               (side.name.empty() ? std::string() : " display-name=\"" + side.name + "\"") + ">" +
               side.identity + "</identity>";
    }
    if (!side.target.empty()) {
        xml += "<target uri=\"" + side.target + "\">";
        for (const auto& [name, value] : side.params) {
            xml += "<param pname=\"" + name + "\" pval=\"" + value + "\"/>";
        }
        xml += "</target>";
    }
    return xml + "</" + element + ">";
}

// A dialog; an empty state or direction leaves the element or attribute out.
std::string Dialog(const std::string& id, const std::string& callId, const std::string& state,
                   const Side& local, const Side& remote, const std::string& direction = "",
                   const std::string& extra = "") {
    // The tags are derived from the dialog id, so "d1" gives the local tag "lt-d1" and the remote
    // tag "rt-d1", which the pick-up test checks. Without a call id the tags are left out too.
    std::string xml = "<dialog id=\"" + id + "\"";
    if (!callId.empty())
        xml +=
            " call-id=\"" + callId + "\" local-tag=\"lt-" + id + "\" remote-tag=\"rt-" + id + "\"";
    if (!direction.empty()) xml += " direction=\"" + direction + "\"";
    xml += ">";
    if (!state.empty()) xml += "<state>" + state + "</state>";
    // `extra` lands between the state and the two sides. A test that needs a state element with
    // attributes passes an empty `state` and puts the result of State() here, so that the dialog
    // still has one state element.
    return xml + extra + SideXml("local", local) + SideXml("remote", remote) + "</dialog>";
}

// The user's own desk phone: the identity is alice's address and "aptype" names the kind of
// device. The "internal" user type is what makes IsFromInternal true when she is the caller.
const Side kAliceDesk{"sip:alice@example.com",
                      "Alice",
                      "sip:alice-desk@192.0.2.7",
                      {{"aptype", "desktop"}, {"orlisk-user-type", "internal"}}};
const Side kBob{"sip:bob@example.com", "Bob", "sip:bob@192.0.2.8", {}};
const Side kCarol{"sip:+4930123@example.com;user=phone", "Carol", "sip:carol@192.0.2.9", {}};

// Wires a complete account around the manager and records its signals. A test calls Start() first
// and then plays the server with Send(), which needs the SUBSCRIBE that Start() keeps.
class RemoteCallManagerTest : public mdl::testing::SubscriptionFixture {
protected:
    // The account gets its user agent, identity, settings and local calls before the manager joins
    // the group, so they are in place when group.Start() runs. The signals are connected here as
    // well, so the calls of the first document are not missed.
    RemoteCallManagerTest() {
        dum.getMasterProfile()->setDefaultFrom(sip::NameAddr("<sip:alice@example.com>"));
        remote.SetRemoteSettings(Configuration());
        account.SetUserAgent(&agent);
        account.SetIdentity(L"remote-calls-test", profile);
        account.SetRemoteSettingsManager(&remote);
        account.SetLocalCallManager(&localCalls);
        group.AddService(manager.get());
        // Creations and ends go into one list, so a test can check their order against each other.
        // `created` keeps the call objects alive beyond their end, which lets tests read an ended
        // call.
        onCreated = manager->ConnectOnRemoteCallCreated([this](const Call& call) {
            created.push_back(call);
            events.push_back(L"created " + call->GetCallId());
        });
        onEnded = manager->ConnectOnRemoteCallTerminated(
            [this](const Call& call) { events.push_back(L"terminated " + call->GetCallId()); });
    }
    // The services stop while the members of this fixture still exist. The manager uses the
    // account, the agent and the group by reference, and its signals write into `events`.
    ~RemoteCallManagerTest() override { group.ForceStop(); }

    // Starts the services; the SUBSCRIBE the manager sent, accepted.
    void Start() {
        // Starting is expected to send the SUBSCRIBE, which is kept because the later NOTIFYs are
        // built from it. A test that changes the provisioned settings for the first subscription
        // has to do so before this call.
        group.Start();
        subscribe = sent();
        answer(*subscribe, 200);
    }
    // A full document of the call list with these dialogs.
    int Send(const std::string& dialogs, const std::string& subscriptionState = "active") {
        // The version goes up by one with each document, starting at 0, as dialog-info requires
        // within a subscription. The state is "full", so a dialog that is left out is gone:
        // Send("") ends the calls that were listed. The result is the status with which the NOTIFY
        // was answered.
        const std::string document =
            "<?xml version=\"1.0\"?><dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" "
            "version=\"" +
            std::to_string(version++) + "\" state=\"full\" entity=\"sip:myCalls@example.com\">" +
            dialogs + "</dialog-info>";
        return notify(*subscribe, subscriptionState, kType, document);
    }
    // Hands over the events and leaves the list empty, so the next check sees just what happened
    // since this one.
    std::vector<std::wstring> Take() { return std::exchange(events, {}); }

    // The order of these members matters. The account refers to `settings`, and the manager to the
    // account, the group and `appState`, so those are declared first and destroyed after it. The
    // connections come last and go before the lists their handlers write to.
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{nullptr, settings};
    testsupport::FixedRemoteSettingsManager remote;
    testsupport::FakeLocalCallManager localCalls;
    DialogAgent agent{dum};
    Network::ServiceManager group;
    // The account's remote call manager is its my-calls manager; with call control off (the
    // default) it is the remote call manager alone.
    // The call the user transfers, as the account records it.
    mdl::AppStateManager appState;
    // The weak pointer is empty, so there is no HTTP manager and a call control request cannot
    // leave. The hang-up test builds on that.
    std::shared_ptr<mdl::callcontrol::CallControlManager> accountControl =
        std::make_shared<mdl::callcontrol::CallControlManager>(std::weak_ptr<mdl::IHttpManager>());
    std::shared_ptr<mdl::MyCallsManager> manager = std::make_shared<mdl::MyCallsManager>(
        account, account, group,
        mdl::HttpCallChannel::Services{
            .account = &account, .tickets = nullptr, .http = {}, .appState = &appState},
        accountControl);
    std::unique_ptr<sip::SipMessage> subscribe;
    int version = 0;
    std::vector<Call> created;
    std::vector<std::wstring> events;
    mdl::IRemoteCallManager::Connection onCreated;
    mdl::IRemoteCallManager::Connection onEnded;
};

// What a call shows, as one line per field.
struct Shown {
    std::wstring status;
    std::wstring from;
    std::wstring to;
    bool fromInternal;
    // 1 when the From side is the leg a pick-up takes over, 0 when it is not. If alice's desk
    // calls bob, her side is From and is replaced, so this is 1; if bob calls her, his side is
    // From and this is 0. In both cases the pick-up calls bob.
    int fromReplaced;
    bool ownDevice;
    bool fromUser;
    // The leg a pick-up calls: empty without a pick-up record.
    std::string pickupTarget;
};

// One document and what its single call must show. The name becomes part of the test's name, so it
// has to be unique within the suite and may contain just letters and digits.
struct DialogSetCase {
    const char* name;
    std::string dialogs;
    Shown expected;
};

class RemoteCallDialogSetTest : public RemoteCallManagerTest,
                                public ::testing::WithParamInterface<DialogSetCase> {};

// The dialogs of a case share one call id, so they must come out as exactly one call. The values
// are gathered first and compared afterwards, so a failing case reports every field that differs.
TEST_P(RemoteCallDialogSetTest, TheCurrentDialogDecidesWhatTheCallShows) {
    Start();
    ASSERT_EQ(Send(GetParam().dialogs), 200);
    ASSERT_EQ(created.size(), 1u);
    const Call& call = created.front();
    // The pick-up is tried even where it is impossible. The fake records the requested replacement
    // instead of calling, and an empty record then proves that no call was started; CanPickUp has
    // to agree with that further down.
    call->PickUp();
    const Shown shown{call->GetStatusText(),
                      call->GetFromNumber(),
                      call->GetToNumber(),
                      call->IsFromInternal(),
                      call->IsFromReplacedSide(),
                      call->IsOwnDevice(),
                      call->IsFromUser(),
                      localCalls.replacing.empty()
                          ? std::string()
                          : localCalls.replacing.back().first.uri().toString()};
    const Shown& expected = GetParam().expected;
    EXPECT_EQ(shown.status, expected.status);
    EXPECT_EQ(shown.from, expected.from);
    EXPECT_EQ(shown.to, expected.to);
    EXPECT_EQ(shown.fromInternal, expected.fromInternal);
    EXPECT_EQ(shown.fromReplaced, expected.fromReplaced);
    EXPECT_EQ(shown.ownDevice, expected.ownDevice);
    EXPECT_EQ(shown.fromUser, expected.fromUser);
    EXPECT_EQ(shown.pickupTarget, expected.pickupTarget);
    EXPECT_EQ(call->CanPickUp(), !expected.pickupTarget.empty());
    EXPECT_EQ(call->GetInfo(), L"");
}

// The media service parameter sits on bob's target and turns a confirmed dialog into "Queued" or
// "Parked". The side that carries it is the one replaced, so the pick-up calls the other party,
// here carol.
const Side kQueuedBob{kBob.identity, kBob.name, kBob.target, {{"orlisk-media-service", "queued"}}};
const Side kParkedBob{kBob.identity, kBob.name, kBob.target, {{"orlisk-media-service", "parked"}}};

// Without a direction the local side counts as the caller. In StatelessCountsAsConfirmed dialog
// "a" is trying and "b" has no state: "b" is chosen although its id is larger, so a trying dialog
// ranks behind a confirmed one, and the missing state itself shows as "Disconnected".
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteCallDialogSetTest,
    ::testing::Values(
        // alice's desk calls bob: her own device, so a pick-up replaces her leg and calls bob.
        DialogSetCase{"OwnDeskCallsBob",
                      Dialog("d1", "c1", "confirmed", kAliceDesk, kBob, "initiator"),
                      {L"Connected", L"alice@example.com", L"bob@example.com", true, 1, true, true,
                       "sip:bob@192.0.2.8"}},
        // The early fork wins over the confirmed one, whatever their ids.
        DialogSetCase{"EarlyForkWins",
                      Dialog("a", "c1", "confirmed", kAliceDesk, kBob) +
                          Dialog("b", "c1", "early", kAliceDesk, kCarol),
                      {L"Ringing", L"alice@example.com", L"+4930123", true, 1, true, true,
                       "sip:carol@192.0.2.9"}},
        // Two confirmed forks: the smaller id.
        DialogSetCase{"SmallerConfirmedIdWins",
                      Dialog("b", "c1", "confirmed", kAliceDesk, kCarol) +
                          Dialog("a", "c1", "confirmed", kAliceDesk, kBob),
                      {L"Connected", L"alice@example.com", L"bob@example.com", true, 1, true, true,
                       "sip:bob@192.0.2.8"}},
        // A dialog without state counts as confirmed, never as early.
        DialogSetCase{"StatelessCountsAsConfirmed",
                      Dialog("a", "c1", "trying", kAliceDesk, kCarol) +
                          Dialog("b", "c1", "", kAliceDesk, kBob),
                      {L"Disconnected", L"alice@example.com", L"bob@example.com", true, 1, true,
                       true, "sip:bob@192.0.2.8"}},
        // Receiver: the far end called alice.
        DialogSetCase{"ReceiverMakesTheRemoteSideTheCaller",
                      Dialog("d1", "c1", "early", kAliceDesk, kBob, "receiver"),
                      {L"Ringing", L"bob@example.com", L"alice@example.com", false, 0, true, false,
                       "sip:bob@192.0.2.8"}},
        // bob waits in a queue for carol: not alice's device; the queue's side is replaced.
        DialogSetCase{"QueuedCall",
                      Dialog("d1", "c1", "confirmed", kCarol, kQueuedBob),
                      {L"Queued", L"+4930123", L"bob@example.com", false, 0, false, false,
                       "sip:carol@192.0.2.9"}},
        DialogSetCase{"ParkedCallCallsTheWaitingParty",
                      Dialog("d1", "c1", "confirmed", kParkedBob, kCarol),
                      {L"Parked", L"bob@example.com", L"+4930123", false, 1, false, false,
                       "sip:carol@192.0.2.9"}},
        // Parties missing from the document read as absent and nothing can be picked up.
        DialogSetCase{"NoParties",
                      Dialog("d1", "c1", "trying", {}, {}),
                      {L"Ringing", L"", L"", false, 0, false, false, ""}}),
    [](const ::testing::TestParamInfo<DialogSetCase>& info) { return info.param.name; });

TEST_F(RemoteCallManagerTest, TheCallListIsSubscribedAtTheUsersDomain) {
    Start();
    // The domain is provisioned as "EXAMPLE.com", so the second check also proves that it is put
    // into lower case before it becomes part of the request URI.
    EXPECT_EQ(subscribe->header(sip::h_Event).value(), "dialog");
    EXPECT_EQ(subscribe->header(sip::h_RequestLine).uri().toString(), "sip:myCalls@example.com");
}

// Dialogs with the same call id are forks of one call. The call is created with the first of them,
// lives on while one is left, and is updated in place, so the object received at its creation
// shows the new values.
TEST_F(RemoteCallManagerTest, AForkSignalsNothingAndTheLastDialogEndsTheCall) {
    Start();
    Send(Dialog("a", "c1", "early", kAliceDesk, kBob));
    EXPECT_EQ(Take(), std::vector<std::wstring>{L"created c1"});
    // Both forks are early now, and the second joins the existing call "c1" silently.
    Send(Dialog("a", "c1", "early", kAliceDesk, kBob) +
         Dialog("b", "c1", "early", kAliceDesk, kCarol));
    EXPECT_EQ(Take(), std::vector<std::wstring>{});
    // Dialog "a" is missing from this full document and so has ended. "b" remains, which keeps the
    // call alive without a signal and makes carol the far end.
    Send(Dialog("b", "c1", "confirmed", kAliceDesk, kCarol));
    EXPECT_EQ(Take(), std::vector<std::wstring>{});
    EXPECT_EQ(created.front()->GetToNumber(), L"+4930123");
    Send("");
    EXPECT_EQ(Take(), std::vector<std::wstring>{L"terminated c1"});
    EXPECT_TRUE(manager->GetRemoteCalls().empty());
    // The ended call keeps its last values for those who still hold it.
    EXPECT_EQ(created.front()->GetStatusText(), L"Connected");
}

// The call id is what groups dialogs into calls, so a dialog without one belongs to none and is
// ignored rather than gathered under an empty id.
TEST_F(RemoteCallManagerTest, DialogsWithoutCallIdCreateNothing) {
    Start();
    Send(Dialog("a", "", "confirmed", kAliceDesk, kBob));
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(manager->GetRemoteCalls().empty());
}

// The document lists call "b" before call "a". The expected order is therefore that of the call
// ids, both in the list and in the end signals, and not the order of arrival.
TEST_F(RemoteCallManagerTest, TheSubscriptionsEndEndsEveryCallInCallIdOrder) {
    Start();
    Send(Dialog("d1", "b", "confirmed", kAliceDesk, kBob) +
         Dialog("d2", "a", "early", kAliceDesk, kCarol));
    std::vector<std::wstring> ids;
    for (const Call& call : manager->GetRemoteCalls()) ids.push_back(call->GetCallId());
    EXPECT_EQ(ids, (std::vector<std::wstring>{L"a", L"b"}));
    // Drops the two creation events, whose order is not the subject here.
    Take();
    // This NOTIFY has no document. The end of the subscription alone must end the calls, as no
    // further news about them can arrive on it.
    notify(*subscribe, "terminated;reason=noresource");
    EXPECT_EQ(Take(), (std::vector<std::wstring>{L"terminated a", L"terminated b"}));
    EXPECT_TRUE(manager->GetRemoteCalls().empty());
}

TEST_F(RemoteCallManagerTest, StoppingEndsEveryCall) {
    Start();
    Send(Dialog("d1", "c1", "confirmed", kAliceDesk, kBob));
    Take();
    // The end signals are expected during Stop() itself: Take() follows directly, with no time
    // advanced in between.
    group.Stop();
    EXPECT_EQ(Take(), std::vector<std::wstring>{L"terminated c1"});
    EXPECT_FALSE(manager->IsStarted());
}

// A remote call can be recognised as local in two ways, and there is one call for each: "c1" by
// its own call id, and "c2" by the "initial-call-id" parameter of its target, here "first".
TEST_F(RemoteCallManagerTest, ACallOfThisComputerMarksTheRemoteCallLocal) {
    Start();
    Send(Dialog("d1", "c1", "confirmed", kAliceDesk, kBob, "", "") +
         Dialog("d2", "c2", "confirmed",
                Side{kAliceDesk.identity, "", kAliceDesk.target, {{"initial-call-id", "first"}}},
                kCarol));
    ASSERT_EQ(created.size(), 2u);
    EXPECT_FALSE(created[0]->IsLocalCall());
    EXPECT_FALSE(created[1]->IsLocalCall());
    // The ids have to be in place before the signal is raised. The signal carries a null call, so
    // the manager can learn which calls belong to this computer just by asking the local call
    // manager.
    localCalls.ownedCallIds = {L"c1", L"first"};
    localCalls.created(nullptr);
    EXPECT_TRUE(created[0]->IsLocalCall());
    EXPECT_TRUE(created[1]->IsLocalCall());
}

// Follows a pick-up into the data given to the local call manager: whom to call, which dialog to
// replace and which parameters to take along.
TEST_F(RemoteCallManagerTest, APickUpReplacesTheDialogAndCarriesTheRingTimeOn) {
    Start();
    Side desk = kAliceDesk;
    // The desk has been ringing for 12 seconds according to the server. The value must reach the
    // new call, otherwise its ring time would start again at zero.
    desk.params.emplace_back("x-initial-received", "12");
    Send(Dialog("d1", "c1", "early", desk, kBob));
    ASSERT_EQ(created.size(), 1u);
    ASSERT_TRUE(created.front()->CanPickUp());
    created.front()->PickUp();
    ASSERT_EQ(localCalls.replacing.size(), 1u);
    const auto& [target, replace] = localCalls.replacing.front();
    EXPECT_EQ(target.uri().toString(), "sip:bob@192.0.2.8");
    EXPECT_EQ(replace.callId, "c1");
    // The INVITE goes to bob, whose leg carries the remote tag.
    EXPECT_EQ(replace.toTag, "rt-d1");
    EXPECT_EQ(replace.fromTag, "lt-d1");
    // Follows from the dialog's "early" state: the replacement is meant for a ringing call and
    // must not take over one that has been answered meanwhile.
    EXPECT_TRUE(replace.earlyOnly);
    // Read at once: no whole second has passed since the update.
    EXPECT_EQ(replace.parameters.at(L"x-initial-received"), L"12");
}

// The provisioned address takes the place of the one built from the domain. Changing it while
// running has to end the old subscription and its calls before the new address is subscribed.
TEST_F(RemoteCallManagerTest, AProvisionedCallListUriIsSubscribedAndItsChangeRestarts) {
    remote.SetRemoteSettings(Configuration("<call-list-uri>sip:calls@example.com</call-list-uri>"));
    Start();
    EXPECT_EQ(subscribe->header(sip::h_RequestLine).uri().toString(), "sip:calls@example.com");
    Send(Dialog("d1", "c1", "confirmed", kAliceDesk, kBob));
    Take();
    // Unlike SetRemoteSettings before the start, this reaches a running manager, which has to
    // notice that the address differs from the subscribed one.
    remote.Update(Configuration("<call-list-uri>sip:other@example.com</call-list-uri>"));
    // The old subscription ends (its un-SUBSCRIBE answered), then the new one starts.
    auto unsubscribe = sent();
    EXPECT_EQ(unsubscribe->header(sip::h_Expires).value(), 0u);
    answer(*unsubscribe, 200);
    // The server's last NOTIFY confirms the end of the old subscription. It is sent along the
    // first SUBSCRIBE, which `subscribe` still holds.
    notify(*subscribe, "terminated;reason=timeout");
    // The new start follows the old subscription's end, at the latest once the SIP layer has
    // given up waiting for it, and a rest.
    advance(std::chrono::seconds(6));
    auto renewed = sent();
    EXPECT_EQ(renewed->header(sip::h_RequestLine).uri().toString(), "sip:other@example.com");
    // One end is expected although the un-SUBSCRIBE, the last NOTIFY and the restart could each
    // give a reason for it. The call does not come back, as the new subscription has received no
    // document yet.
    EXPECT_EQ(Take(), std::vector<std::wstring>{L"terminated c1"});
    EXPECT_TRUE(manager->IsStarted());
}

// A refresh the server refuses ends every call. 481 (the server lost the subscription) and 504
// (it did not answer in time) make a new one, which brings the calls back; other refusals
// subscribe no more.
class EndedSubscriptionTest : public RemoteCallManagerTest,
                              public ::testing::WithParamInterface<int> {};

// The parameter is the status with which the refresh is refused. The calls end in either case; the
// cases differ in whether a second subscription follows.
TEST_P(EndedSubscriptionTest, OnlyALostSubscriptionIsMadeAgain) {
    Start();
    ASSERT_EQ(Send(Dialog("d1", "c1", "confirmed", kAliceDesk, kBob, "initiator")), 200);
    std::unique_ptr<sip::SipMessage> refresh;
    // Virtual time moves in steps of one second until the refresh goes out, so the test need not
    // know the exact moment. The limit of 700 steps makes a missing refresh fail instead of
    // looping forever.
    for (int i = 0; i < 700 && !refresh; ++i) {
        advance(std::chrono::seconds(1));
        if (!nothingSent()) refresh = sent();
    }
    ASSERT_NE(refresh, nullptr);
    answer(*refresh, GetParam());
    advance(std::chrono::seconds(6));
    EXPECT_EQ(Take(), (std::vector<std::wstring>{L"created c1", L"terminated c1"}));
    if (GetParam() != 481 && GetParam() != 504) {
        EXPECT_TRUE(nothingSent());
        return;
    }
    // The new SUBSCRIBE replaces the old one here because Send() notifies along it. Its missing To
    // tag shows that it opens a dialog of its own instead of continuing the lost one.
    subscribe = sent();
    ASSERT_EQ(subscribe->method(), sip::SUBSCRIBE);
    EXPECT_FALSE(subscribe->header(sip::h_To).exists(sip::p_tag)) << "a subscription of its own";
    EXPECT_EQ(subscribe->header(sip::h_RequestLine).uri().toString(), "sip:myCalls@example.com");
    answer(*subscribe, 200);
    ASSERT_EQ(Send(Dialog("d1", "c1", "confirmed", kAliceDesk, kBob, "initiator")), 200);
    // The earlier "c1" has ended, so the same call id in the new document makes a new call and is
    // signalled as created again.
    EXPECT_EQ(Take(), std::vector<std::wstring>{L"created c1"});
    EXPECT_TRUE(manager->IsStarted());
}

// 481 and 504 take the path with a new subscription, 403 and 404 the one that stays silent.
INSTANTIATE_TEST_SUITE_P(Refusals, EndedSubscriptionTest, ::testing::Values(481, 504, 403, 404));

// The configuration holds no address for click-to-call. The request is refused through its return
// value alone; raising the result signal too would report one failure twice.
TEST_F(RemoteCallManagerTest, ClickToCallNeedsAProvisionedAddress) {
    int results = 0;
    auto counted = manager->ConnectClickToCallResult([&results](int) { ++results; });
    EXPECT_FALSE(manager->RequestClickToCall(sip::NameAddr("<sip:alice-desk@example.com>"),
                                             sip::NameAddr("<sip:bob@example.com>")));
    EXPECT_EQ(results, 0);
}

// The settings arrive anew with the same content. Restarting would end the calls and bring them
// back for nothing, so no request may go out.
TEST_F(RemoteCallManagerTest, AnUnchangedCallListUriKeepsTheSubscription) {
    Start();
    remote.Update(Configuration());
    EXPECT_TRUE(nothingSent());
}

}  // namespace
}  // namespace remotecallstest

namespace remotecallstest {
namespace {

using Channel = std::shared_ptr<mdl::IHttpCallChannel>;

// The server's "mobile_voip" is expected as device type "mobile". The fax below has no selectable
// device type: a call that moves there keeps the device it had.
const Side kAliceMobile{
    "sip:alice@example.com", "Alice", "sip:alice-mobile@192.0.2.7", {{"aptype", "mobile_voip"}}};
const Side kAliceFax{
    "sip:alice@example.com", "Alice", "sip:alice-fax@192.0.2.7", {{"aptype", "fax"}}};

// A side with one more target parameter.
Side With(Side side, const std::string& name, const std::string& value) {
    // The side is taken by value, so the shared constants stay as they are and calls can be nested
    // to add several parameters.
    side.params.emplace_back(name, value);
    return side;
}

// An empty event or a code of 0 leaves the attribute out. The result is meant for the `extra` of
// Dialog together with an empty state.
std::string State(const std::string& state, const std::string& event = "", int code = 0) {
    std::string xml = "<state";
    if (!event.empty()) xml += " event=\"" + event + "\"";
    if (code != 0) xml += " code=\"" + std::to_string(code) + "\"";
    return xml + ">" + state + "</state>";
}

// The account's calls under call control: the my-calls manager and its HTTP call channels over
// the real call-list subscription.
class MyCallsTest : public RemoteCallManagerTest {
protected:
    // Call control is switched on after the base class has built the manager but before Start(),
    // which is early enough. A derived test can still overwrite the value in its body.
    MyCallsTest() {
        settings.Seed(L"/general/enable-call-control", L"1");
        onChannel = manager->ConnectHttpChannelCreated([this](const Channel& channel) {
            channels.push_back(channel);
            states.emplace_back();
            // The handler keeps the index and not a reference to its list: `states` grows with
            // each new channel, which may move the inner lists. The index matches the channel's
            // place in `channels`, as both grow together.
            connections.push_back(channel->ConnectCallState(
                [this, i = states.size() - 1](mdl::IHttpCallChannel::CallState state) {
                    states[i].push_back(state);
                }));
            // The ends of the channels share one list, so its size shows whether an end was raised
            // twice.
            connections.push_back(
                channel->ConnectTerminated([this](mdl::ICallControl&, sip::TerminatedReason reason,
                                                  int code) { ends.emplace_back(reason, code); }));
        });
        onChannelEnded = manager->ConnectHttpChannelTerminated(
            [this](const Channel& channel) { endedChannels.push_back(channel); });
    }

    std::vector<Channel> channels;
    std::vector<std::vector<int>> states;
    std::vector<std::pair<sip::TerminatedReason, int>> ends;
    std::vector<Channel> endedChannels;
    std::vector<mdl::ICallControl::Connection> connections;
    mdl::IMyCallManager::Connection onChannel;
    mdl::IMyCallManager::Connection onChannelEnded;
};

// Takes one call through its whole life: calling, connected, ended by the server's state, and gone
// from the list. The channel has to follow the dialog at each step and raise just the real
// changes.
TEST_F(MyCallsTest, AnOwnDeskCallBecomesAChannelThatFollowsItsDialog) {
    Start();
    // The CTI id of the first call leg is passed on as a target parameter and becomes the
    // channel's CTI call id. The dialog's own call id "c1" stays available beside it.
    const Side desk = With(kAliceDesk, "orlisk-cti-initial-callid", "cti-7");
    ASSERT_EQ(Send(Dialog("d1", "c1", "early", desk, kBob, "initiator")), 200);
    ASSERT_EQ(channels.size(), 1u);
    const Channel call = channels.front();
    EXPECT_EQ(call->GetCtiCallId(), L"cti-7");
    EXPECT_EQ(call->GetCallId(), L"c1");
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kAlerting);
    EXPECT_EQ(call->GetStateText(), L"Calling");
    EXPECT_EQ(call->GetSelectedDeviceType(), L"desktop");
    // The far party is bob, asserted: the server named him.
    EXPECT_EQ(call->GetRemoteContact()->RemoteIdRef().GetAddress(), L"bob@example.com");
    EXPECT_TRUE(call->GetRemoteContact()->IsAsserted());

    // The server reports 65 seconds of talk. The channel counts on from there, so the check allows
    // a range above 65 instead of one exact value.
    ASSERT_EQ(
        Send(Dialog("d1", "c1", "confirmed", desk, kBob, "initiator", "<duration>65</duration>")),
        200);
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kConnected);
    EXPECT_EQ(call->GetStateText(), L"Connected");
    EXPECT_GE(call->GetDuration(), boost::posix_time::seconds(65));
    EXPECT_LT(call->GetDuration(), boost::posix_time::seconds(75));
    EXPECT_TRUE(call->CanTransfer());
    int ticks = 0;
    auto onTick = call->ConnectDurationChanged(
        [&ticks](const mdl::ILocalCallChannel::ChannelPtr&,
                 const boost::posix_time::time_duration&) { ++ticks; });
    // The duration is signalled once per second, so 2000 ms of virtual time give two ticks.
    loop.AdvanceBy(std::chrono::milliseconds(2000));
    EXPECT_EQ(ticks, 2);

    // The same document again changes nothing.
    ASSERT_EQ(
        Send(Dialog("d1", "c1", "confirmed", desk, kBob, "initiator", "<duration>67</duration>")),
        200);
    // The channel was announced in its first state: only the changes since are raised.
    EXPECT_EQ(states.front(), (std::vector<int>{3}));

    // The plain state is empty because State() supplies the element with its event and code. The
    // event "cti-local-early-terminate" makes the reason LocalBye, and 486 is passed on as the
    // code.
    ASSERT_EQ(Send(Dialog("d1", "c1", "", desk, kBob, "initiator",
                          State("terminated", "cti-local-early-terminate", 486))),
              200);
    EXPECT_EQ(states.front(), (std::vector<int>{3, 4}));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends.front().first, sip::TerminatedReason::LocalBye);
    EXPECT_EQ(ends.front().second, 486);
    EXPECT_EQ(call->GetTerminatedReason(), static_cast<int>(sip::TerminatedReason::LocalBye));
    mdl::CallFailureInfo failure;
    EXPECT_TRUE(call->GetFailureInfo(failure));
    EXPECT_EQ(failure.code, 486);
    EXPECT_TRUE(call->IsTerminated());
    // The last dialog went: the call ended, and the channel left the list.
    ASSERT_EQ(Send(""), 200);
    EXPECT_EQ(endedChannels, std::vector<Channel>{call});
    // The end was raised with the terminated state. The dialog's disappearance removes the channel
    // but must not raise the end a second time.
    EXPECT_EQ(ends.size(), 1u);
    EXPECT_EQ(manager->GetHttpChannelCount(), 0u);
}

// With "receiver" alice is the one being called, so the channel is incoming. A trying dialog
// already counts as ringing but has no state text until it becomes early.
TEST_F(MyCallsTest, ACallToTheUserRingsAndItsAnswerPlaceSelectsTheDevice) {
    Start();
    ASSERT_EQ(Send(Dialog("d1", "c1", "trying", kAliceDesk, kBob, "receiver")), 200);
    ASSERT_EQ(channels.size(), 1u);
    const Channel call = channels.front();
    EXPECT_TRUE(call->IsIncoming());
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kRinging);
    EXPECT_EQ(call->GetStateText(), L"");
    // Without an initial CTI call id the dialog's call id is the server's id of the call.
    EXPECT_EQ(call->GetCtiCallId(), L"c1");
    ASSERT_EQ(Send(Dialog("d1", "c1", "early", kAliceDesk, kBob, "receiver")), 200);
    EXPECT_EQ(call->GetStateText(), L"Ringing");
    ASSERT_EQ(Send(Dialog("d1", "c1", "confirmed", kAliceDesk, kBob, "receiver")), 200);
    EXPECT_EQ(call->GetSelectedDeviceType(), L"desktop");
    // Moved to the mobile: the device follows, and nothing is raised. (The subscription tells
    // of a dialog whose target alone changed only with some other change: here the duration.)
    ASSERT_EQ(Send(Dialog("d1", "c1", "confirmed", kAliceMobile, kBob, "receiver",
                          "<duration>5</duration>")),
              200);
    EXPECT_EQ(call->GetSelectedDeviceType(), L"mobile");
    // The fax is no device the user can select, so the channel stays on "mobile" rather than
    // losing its device.
    ASSERT_EQ(Send(Dialog("d1", "c1", "confirmed", kAliceFax, kBob, "receiver",
                          "<duration>6</duration>")),
              200);
    EXPECT_EQ(call->GetSelectedDeviceType(), L"mobile");
    // The 2 came with the step from trying to early and the 3 with confirmed. The two moves
    // between devices added nothing.
    EXPECT_EQ(states.front(), (std::vector<int>{2, 3}));

    // The transfer lies over the connected state: GetState and the text change while it runs, and
    // cancelling gives kConnected back. The list of raised states is the same afterwards, so the
    // transfer is not signalled as a call state.
    call->TransferClick();
    EXPECT_TRUE(call->IsTransferring());
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kTransferring);
    EXPECT_EQ(call->GetStateText(), L"Transfer started");
    call->TransferCancelClick();
    EXPECT_FALSE(call->IsTransferring());
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kConnected);
    EXPECT_EQ(call->Hold(), mdl::ICallControl::NotAllowed);
    EXPECT_EQ(call->Unhold(), mdl::ICallControl::NotAllowed);
    EXPECT_EQ(states.front(), (std::vector<int>{2, 3}));
}

struct WhoGetsAChannelCase {
    const char* name;
    std::string dialogs;
    // "/general/enable-call-control"
    const wchar_t* callControl;
    bool channel;
};

// The cases vary the dialog and the setting one condition at a time, starting from alice's desk
// calling bob with call control on, which gets a channel.
class WhoGetsAChannelTest : public MyCallsTest,
                            public ::testing::WithParamInterface<WhoGetsAChannelCase> {};

TEST_P(WhoGetsAChannelTest, OnlyTheUsersControllableCallsGetAChannel) {
    // Replaces the "1" set by the fixture. It has to happen before Start() for the first document
    // to be judged by it.
    settings.Seed(L"/general/enable-call-control", GetParam().callControl);
    Start();
    ASSERT_EQ(Send(GetParam().dialogs), 200);
    // The remote call exists in every case, so a missing channel is a decision about the channel
    // and not an ignored document.
    EXPECT_EQ(created.size(), 1u);
    EXPECT_EQ(channels.size(), GetParam().channel ? 1u : 0u);
}

// bob's phone is of a controllable kind, so the case with it fails solely because the call is not
// the user's own.
const Side kBobDesk{"sip:bob@example.com", "Bob", "sip:bob@192.0.2.8", {{"aptype", "desktop"}}};
const Side kAliceFxs{
    "sip:alice@example.com", "Alice", "sip:alice-fxs@192.0.2.7", {{"aptype", "fxs"}}};
// The server spells the provisioned domain in other capitals.
const Side kAliceCapitals{
    "sip:alice@Example.COM", "Alice", "sip:alice-desk@192.0.2.7", {{"aptype", "desktop"}}};

// AlreadyOver shows that a dialog first seen as terminated still makes a remote call but no
// channel. DomainInOtherCapitals shows that the user's address is compared without regard to the
// domain's case.
INSTANTIATE_TEST_SUITE_P(
    Cases, WhoGetsAChannelTest,
    ::testing::Values(
        WhoGetsAChannelCase{"OwnDeskCall",
                            Dialog("d1", "c1", "early", kAliceDesk, kBob, "initiator"), L"1", true},
        WhoGetsAChannelCase{"CallControlOff",
                            Dialog("d1", "c1", "early", kAliceDesk, kBob, "initiator"), L"0",
                            false},
        WhoGetsAChannelCase{"OtherPeoplesCall",
                            Dialog("d1", "c1", "early", kBobDesk, kCarol, "initiator"), L"1",
                            false},
        WhoGetsAChannelCase{"NoControllableAnswerPlace",
                            Dialog("d1", "c1", "early", kAliceFxs, kBob, "initiator"), L"1", false},
        WhoGetsAChannelCase{"AlreadyOver",
                            Dialog("d1", "c1", "terminated", kAliceDesk, kBob, "initiator"), L"1",
                            false},
        WhoGetsAChannelCase{"DomainInOtherCapitals",
                            Dialog("d1", "c1", "early", kAliceCapitals, kBob, "initiator"), L"1",
                            true}),
    [](const ::testing::TestParamInfo<WhoGetsAChannelCase>& info) { return info.param.name; });

// A placed channel exists before the server knows of the call, so it is idle and has no call id.
// The danger is that the next call of the desk is taken for it just because both lack a CTI id.
TEST_F(MyCallsTest, APlacedCallWithoutCallIdTakesNoOtherCall) {
    Start();
    const auto placed =
        manager->CreateHttpChannel(L"bob@example.com", nullptr, L"desktop", L"desktop");
    // Placed channels are announced through the same signal as those made from dialogs, so
    // `channels` holds both kinds in the order of their creation.
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(placed->GetState(), mdl::ILocalCallChannel::kIdle);
    EXPECT_EQ(placed->GetStateText(), L"");
    EXPECT_FALSE(placed->IsTerminated());
    EXPECT_EQ(placed->GetCallId(), L"");
    EXPECT_EQ(channels.front()->GetDestination(), L"bob@example.com");
    // A call of the desk that carries no CTI call id is a call of its own.
    ASSERT_EQ(Send(Dialog("d1", "c1", "early", kAliceDesk, kBob, "initiator")), 200);
    ASSERT_EQ(channels.size(), 2u);
    // The placed channel is still without a remote call, and the desk's call got a second channel
    // of its own.
    EXPECT_EQ(channels.front()->GetRemoteCallChannel(), nullptr);
    EXPECT_NE(channels.back()->GetRemoteCallChannel(), nullptr);
    EXPECT_EQ(manager->GetHttpChannelCount(), 2u);
}

// The far side's parameters limit what can be done with a call: "fnr" rules out the transfer and
// "voice_rec" rules out parking, while a conference is recognised as such and can still be
// transferred.
TEST_F(MyCallsTest, ForwardedAndRecordedCallsCannotBeTransferredOrParked) {
    Start();
    const Side forwarded = With(kBob, "fnr", "1");
    const Side recording = With(kBob, "orlisk-media-service", "voice_rec");
    const Side conference = With(kBob, "orlisk-media-service", "conference");
    ASSERT_EQ(Send(Dialog("d1", "c1", "confirmed", kAliceDesk, forwarded, "initiator") +
                   Dialog("d2", "c2", "confirmed", kAliceDesk, recording, "initiator") +
                   Dialog("d3", "c3", "confirmed", kAliceDesk, conference, "initiator")),
              200);
    ASSERT_EQ(channels.size(), 3u);
    // The channels are looked up by call id, so the test does not depend on the order in which the
    // calls of one document are announced.
    std::map<std::wstring, Channel> byCall;
    for (const Channel& channel : channels) byCall[channel->GetCallId()] = channel;
    EXPECT_FALSE(byCall[L"c1"]->CanTransfer());
    EXPECT_FALSE(byCall[L"c2"]->GetParkState());
    EXPECT_TRUE(byCall[L"c3"]->CanTransfer());
    EXPECT_TRUE(byCall[L"c3"]->IsConferenceCall());
    EXPECT_FALSE(byCall[L"c1"]->IsConferenceCall());
}

// The server lost the subscription: its refresh is answered 481 and every call ends, each
// channel with it.
TEST_F(MyCallsTest, ARefreshAnswered481EndsEveryCallAndItsChannel) {
    Start();
    ASSERT_EQ(Send(Dialog("d1", "c1", "confirmed", kAliceDesk, kBob, "initiator")), 200);
    ASSERT_EQ(channels.size(), 1u);
    std::unique_ptr<sip::SipMessage> refresh;
    for (int i = 0; i < 700 && !refresh; ++i) {
        advance(std::chrono::seconds(1));
        if (!nothingSent()) refresh = sent();
    }
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->method(), sip::SUBSCRIBE);
    // The server no longer knows the subscription, so no NOTIFY can be expected to end the calls.
    // The refusal alone has to do it.
    answer(*refresh, 481);
    pump();
    EXPECT_TRUE(manager->GetRemoteCalls().empty());
    EXPECT_EQ(endedChannels, std::vector<Channel>{channels.front()});
    // The channel was announced as connected, so the end is the single change it raises.
    EXPECT_EQ(states.front(), (std::vector<int>{4}));
    EXPECT_EQ(manager->GetHttpChannelCount(), 0u);
}

// Without an HTTP manager nothing goes out: the hang-up ends at once unanswered, and the call
// is offered again as it was.
TEST_F(MyCallsTest, AHangUpThatCannotBeSentGivesTheCallBack) {
    Start();
    ASSERT_EQ(Send(Dialog("d1", "c1", "confirmed", kAliceDesk, kBob, "initiator")), 200);
    ASSERT_EQ(channels.size(), 1u);
    const Channel call = channels.front();
    std::vector<std::wstring> failures;
    auto onFailure =
        call->ConnectCallFailure([&failures](const mdl::ILocalCallChannel::ChannelPtr&,
                                             const std::wstring& why) { failures.push_back(why); });
    // The failure is checked directly after the click, as it comes within the call and not after
    // the waiting time for an answer.
    call->HangupClick();
    EXPECT_EQ(failures, std::vector<std::wstring>{L"the server did not answer the hang-up"});
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kConnected);
    EXPECT_TRUE(call->CanHangup());
    // The channel hands out its control through a more general type. The cast reaches GetStatus,
    // which has to report the hang-up as finished; a request left open could block the next one.
    auto* control =
        dynamic_cast<mdl::callcontrol::CallControlManager*>(call->GetCallControlManager().get());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->GetStatus(mdl::callcontrol::CallControlManager::Operation::Hangup),
              mdl::callcontrol::RequestStatus::Finished);
    // Nothing more comes of it later.
    advance(std::chrono::milliseconds(mdl::HttpCallChannel::kHangupAnswerMs + 1000));
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_TRUE(ends.empty());
}

// The user's transfer of a controlled call is recorded while it runs, and goes with the call,
// however the call goes.
TEST_F(MyCallsTest, TheTransferRecordGoesWithTheCall) {
    Start();
    ASSERT_EQ(Send(Dialog("d1", "c1", "confirmed", kAliceDesk, kBob, "initiator")), 200);
    ASSERT_EQ(channels.size(), 1u);
    channels.front()->TransferClick();
    EXPECT_EQ(appState.GetTransferCall(), channels.front().get());
    channels.front()->TransferCancelClick();
    EXPECT_EQ(appState.GetTransferCall(), nullptr);

    // Dropped by its manager's stop while the user transfers it.
    auto placed = manager->CreateHttpChannel(L"bob@example.com", nullptr, L"desktop", L"desktop");
    placed->TransferClick();
    EXPECT_EQ(appState.GetTransferCall(), placed.get());
    group.Stop();
    pump();
    // The test's own references have to go first. The use count of 1 then proves that the manager
    // let go of the channel too, so the reset below really destroys it and its destruction has to
    // clear the record.
    channels.clear();
    connections.clear();
    ASSERT_EQ(placed.use_count(), 1);
    placed.reset();
    EXPECT_EQ(appState.GetTransferCall(), nullptr);
}

// The first channel follows a dialog and the second was just placed. The bound one ends with its
// remote call and is announced as ended; the placed one has no remote call and signals that it
// stopped.
TEST_F(MyCallsTest, StoppingEndsTheBoundChannelsAndStopsThePlacedOnes) {
    Start();
    ASSERT_EQ(Send(Dialog("d1", "c1", "confirmed", kAliceDesk, kBob, "initiator")), 200);
    // The returned pointer is not kept. `channels` received the same channel through the creation
    // signal and holds it.
    manager->CreateHttpChannel(L"bob@example.com", nullptr, L"desktop", L"desktop");
    ASSERT_EQ(channels.size(), 2u);
    int stopped = 0;
    auto onStopped = channels.back()->ConnectOnStopped([&stopped] { ++stopped; });
    group.Stop();
    pump();
    EXPECT_EQ(endedChannels, std::vector<Channel>{channels.front()});
    EXPECT_EQ(states.front(), (std::vector<int>{4}));
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(manager->GetHttpChannelCount(), 0u);
}

}  // namespace
}  // namespace remotecallstest
