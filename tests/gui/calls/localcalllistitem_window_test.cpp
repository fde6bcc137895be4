// The row of a call on this computer in a list window under Xvfb, each row over a real call of
// the call channel against SIPp on loopback (the real SDP channel and voice engine, the call
// state machine on a virtual-time loop).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtk/gtk.h>
#include <wx/stattext.h>

#include "calls/callmanager.h"
#include "contacts/contactcardactions.h"
#include "contacts/contactinfocontrol.h"
#include "localcallrowtest.h"
#include "support/readfile.h"
#include "support/scopedenv.h"
#include "toneanalysis.h"
#include "toolkit/linkbutton.h"

namespace {

using namespace std::chrono_literals;
using callstest::kConnectedBackground;
using callstest::kFailedBackground;
using callstest::kNormalBackground;
using callstest::LocalCallRowTest;
using State = mdl::ILocalCallChannel::State;
using Lines = callstest::Lines;
using testsupport::ScriptedContactSearch;

// Each refusal of the callee: the row's status title, the failure card with its sentence, the
// Retry link and the details where the status has no words of its own, and its tone. The tone
// stops when the failed call ends, and the row goes with the call.
TEST_F(LocalCallRowTest, ARefusedCallShowsItsFailureAndPlaysItsTone) {
    const struct {
        const char* status;
        const char* reason;
        std::wstring title;
        std::wstring card;
        std::string tone;
        std::wstring details;
    } cases[] = {
        {"403", "Forbidden", L"Forbidden", L"!You are not authorized[Retry]", "error looping", L""},
        {"404", "Not Found", L"Unknown user", L"!The user is unknown[Retry]", "error looping", L""},
        {"480", "Temporarily Unavailable", L"User unavailable", L"!The user is unavailable[Retry]",
         "error looping", L""},
        {"486", "Busy Here", L"Busy", L"!The user is busy[Retry]", "busy", L""},
        {"488", "Not Acceptable Here", L"Incompatible media or encryption",
         L"!Incompatible media or encryption[Retry]", "error looping", L""},
        {"500", "Server Internal Error", L"Failed", L"!The call failed[Retry][more...]",
         "error looping", L"Received an error message: 500\nReason: Server Internal Error"},
        {"603", "Decline", L"Declined", L"!The user declined your call[Retry]", "busy", L""},
        {"599", "Odd & %2% Reason", L"Failed", L"!The call failed[Retry][more...]", "error looping",
         L"Received an error message: 599\nReason: Odd & %2% Reason"},
    };
    ProvisionAnswerPlaces();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        alerts_->heard.clear();
        heard_.clear();
        CallSipp("invite_refused_uas.xml",
                 {{"STATUS", c.status}, {"REASON", c.reason}, {"RING_MS", "1500"}});
        ASSERT_TRUE(AwaitState(State::kAlerting)) << Logs();
        EXPECT_EQ(ShownCards(), std::vector<std::wstring>{L"Calling " + Name() + L"...[Cancel]"});
        ASSERT_TRUE(AwaitState(State::kFailed)) << Logs();
        EXPECT_EQ(Row()->GetStatusLabel(), c.title);
        // The calling notice goes with the failure, which the side panel shows at once.
        EXPECT_EQ(ShownCards(), std::vector<std::wstring>{c.card});
        EXPECT_EQ(alerts_->heard, (Lines{c.tone}));
        EXPECT_EQ(Background(), kFailedBackground);
        // A call that never connected has no duration, nor can it be moved.
        EXPECT_FALSE(DurationShown());
        EXPECT_FALSE(MoveLineShown());
        if (std::string(c.status) == "486") Screenshot("row-failed.png");
        // The call hangs itself up after showing its failure; the tone stops with it.
        gui_.AdvanceBy(5000ms);
        ASSERT_TRUE(gui_.AdvanceUntil([this] { return Row() == nullptr; }, 1000ms))
            << ::testing::PrintToString(heard_);
        EXPECT_EQ(alerts_->heard.back(), "stop");
        // The failure outlives the row.
        EXPECT_EQ(ShownCards(), std::vector<std::wstring>{c.card});
        if (!c.details.empty()) {
            // The toolkit sizes the cards' panel anew in its next frame, just before it paints:
            // the links are where that put them.
            frame_->Layout();
            guitest::AwaitPainted();
            gui::LinkButton* more = FindLink("more...");
            ASSERT_NE(more, nullptr);
            Click(more);
            EXPECT_EQ(notices_.shown, std::vector<std::wstring>{c.details});
            notices_.shown.clear();
        }
        for (mdl::IZiruDerItem* card : cards_->GetItems()) card->RequestClose();
        ASSERT_TRUE(AwaitSipps()) << Logs();
    }
}

// The Retry link of the failure card places a new call to the same party.
TEST_F(LocalCallRowTest, TheRetryLinkCallsThePartyAgain) {
    CallSipp("invite_refused_uas.xml",
             {{"STATUS", "486"}, {"REASON", "Busy Here"}, {"RING_MS", "100"}}, {"-m", "2"});
    ASSERT_TRUE(AwaitState(State::kFailed)) << Logs();
    // The failure card shows once the failed call is gone.
    gui_.AdvanceBy(5000ms);
    ASSERT_TRUE(gui_.AdvanceUntil([this] { return Row() == nullptr; }, 1000ms));
    frame_->Layout();
    guitest::AwaitPainted();
    gui::LinkButton* retry = FindLink("Retry");
    ASSERT_NE(retry, nullptr);
    Click(retry);
    ASSERT_EQ(retries_.placed.size(), 1u);
    EXPECT_EQ(retries_.placed[0]->GetRemoteNameAddr().uri(), call_->GetRemoteNameAddr().uri());
    // The second INVITE reached the callee, which refused it too.
    ASSERT_TRUE(
        gui_.RunUntil([this] { return retries_.placed[0]->GetState() == State::kFailed; }, kWait))
        << Logs();
    gui_.AdvanceBy(6000ms);
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// A failure holds until a later call connects: the card and its Retry link go then, well
// before their 30 s.
TEST_F(LocalCallRowTest, AFailureCardGoesWhenALaterCallConnects) {
    CallSipp("invite_refused_uas.xml",
             {{"STATUS", "404"}, {"REASON", "Not Found"}, {"RING_MS", "100"}});
    ASSERT_TRUE(AwaitState(State::kFailed)) << Logs();
    gui_.AdvanceBy(5000ms);
    ASSERT_TRUE(gui_.AdvanceUntil([this] { return Row() == nullptr; }, 1000ms));
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{L"!The user is unknown[Retry]"});

    CallSipp("invite_answer_follow_holds_uas.xml", {}, {"-key", "callee", "bob"});
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{});
    Screenshot("row-failure-gone-on-connect.png");
    call_->Hangup();
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    gui_.AdvanceBy(10ms);
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// An answered call through its states: calling, connected, held (after the callee's first
// refusal of the hold), resumed and hung up from the row's own buttons. The hold button stays
// under the pointer through hold and resume, whatever other buttons come and go.
TEST_F(LocalCallRowTest, AnOutgoingCallShowsEachStateWithItsButtonsCardsAndColour) {
    CallSipp("hold_glare_resume_uas.xml", {});
    EXPECT_EQ(call_->GetState(), State::kConnecting);
    guitest::Settle();
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{L"Calling " + Name() + L"...[Cancel]"});
    EXPECT_EQ(ShownButtons(), std::vector<std::wstring>{L"Hang up Call"});
    EXPECT_EQ(Background(), kNormalBackground);
    EXPECT_FALSE(DurationShown());
    EXPECT_EQ(Row()->GetStatusLabel(), call_->GetStateText());
    EXPECT_NE(QualityTopBar(), wxColour(0x2e, 0xa0, 0x43)) << "no quality measured yet";
    Screenshot("row-calling.png");
    // Only the selected row shows its details and buttons.
    list_->SelectItem(Row(), false);
    EXPECT_EQ(ShownButtons(), std::vector<std::wstring>{});
    list_->SelectItem(Row(), true);

    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{});
    EXPECT_EQ(ShownButtons(), (std::vector<std::wstring>{L"Open Keypad", L"Activate Transfer",
                                                         L"Hold Call", L"Hang up Call"}));
    EXPECT_EQ(Background(), kConnectedBackground);
    EXPECT_EQ(Row()->GetStatusLabel(), L"Connected");
    EXPECT_TRUE(DurationShown());
    gui_.AdvanceBy(1000ms);
    EXPECT_EQ(Row()->GetDurationLabel(),
              gui::LocalCallListItem::FormatDuration(call_->GetDuration()));
    Screenshot("row-connected.png");

    const wxRect holdPlace = guitest::ScreenRect(FindButton("Hold Call"));
    Step();
    Click(FindButton("Hold Call"));
    // The callee asks for the hold again later (491): the clock moves on until the hold is
    // retried and held, however late the refusal comes.
    ASSERT_TRUE(AwaitTicking("status " + std::to_string(State::kOnHold))) << Logs();
    ASSERT_TRUE(AwaitState(State::kOnHold)) << Logs();
    EXPECT_EQ(ShownButtons(),
              (std::vector<std::wstring>{L"Activate Transfer", L"Resume Call", L"Hang up Call"}));
    EXPECT_EQ(Background(), kNormalBackground);
    EXPECT_EQ(Row()->GetStatusLabel(), call_->GetStateText());
    Screenshot("row-held.png");
    EXPECT_EQ(guitest::ScreenRect(FindButton("Resume Call")), holdPlace);

    Step();
    Click(FindButton("Resume Call"));
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    EXPECT_EQ(guitest::ScreenRect(FindButton("Hold Call")), holdPlace);
    Step();
    Click(FindButton("Hang up Call"));
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    gui_.AdvanceBy(2000ms);
    EXPECT_EQ(Row(), nullptr);
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// A hold the callee refuses leaves the call connected; when the callee holds the call itself,
// the row loses the connected colour until the callee resumes.
TEST_F(LocalCallRowTest, ACallHeldByTheFarEndIsShownWithoutTheConnectedColour) {
    CallSipp("hold_refused_far_end_holds_uas.xml", {}, {"-key", "peerhold", "sendonly"});
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    Step();
    Click(FindButton("Hold Call"));
    ASSERT_TRUE(AwaitState(State::kRemoteHold)) << Logs();
    EXPECT_EQ(Row()->GetStatusLabel(), call_->GetStateText());
    EXPECT_EQ(Background(), kNormalBackground);
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{});
    Step();
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    EXPECT_EQ(Background(), kConnectedBackground);
    ASSERT_TRUE(AwaitStatus(State::kDisconnected)) << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// The status line names the recording's progress as the recording server answers it.
TEST_F(LocalCallRowTest, TheStatusLineFollowsTheRecording) {
    CallSipp("recording_info_uas.xml", {});
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    EXPECT_EQ(Row()->GetStatusText(), L"Connected");
    const auto results = call_->ConnectRecordingRequestDone(
        [this](const mdl::ILocalCallChannel::ChannelPtr&, bool start, bool succeeded, int) {
            heard_.push_back(std::string(start ? "start " : "stop ") +
                             (succeeded ? "succeeded" : "failed"));
        });
    call_->SetRecording(true);
    EXPECT_EQ(Row()->GetStatusText(), L"Connected (Record Starting)");
    ASSERT_TRUE(Await("start succeeded")) << Logs();
    EXPECT_EQ(Row()->GetStatusText(), L"Connected (Recording)");
    call_->SetRecording(false);
    EXPECT_EQ(Row()->GetStatusText(), L"Connected (Recording Stopping)");
    // The server refuses to stop: the recording goes on.
    ASSERT_TRUE(Await("stop failed")) << Logs();
    EXPECT_EQ(Row()->GetStatusText(), L"Connected (Recording)");
    ASSERT_TRUE(AwaitStatus(State::kDisconnected)) << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// Early media from the callee: the calling notice goes as soon as the callee's media plays, the
// row offers only hang-up in the colour of a call being set up, and the answer connects it.
TEST_F(LocalCallRowTest, EarlyMediaEndsTheCallingNoticeUntilTheAnswer) {
    // A second of silence from the callee.
    voetest::WriteMuLawToneWav(dir_.Path() / "early-media.wav", 0, 0, 1);
    CallSipp("invite_early_media_answer_uas.xml", {});
    ASSERT_TRUE(AwaitState(State::kEarlyMedia)) << Logs();
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{});
    EXPECT_EQ(ShownButtons(), std::vector<std::wstring>{L"Hang up Call"});
    EXPECT_EQ(Background(), kNormalBackground);
    EXPECT_EQ(Row()->GetStatusLabel(), call_->GetStateText());
    Step();
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{});
    EXPECT_EQ(Background(), kConnectedBackground);
    Step();
    Click(FindButton("Hang up Call"));
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    gui_.AdvanceBy(2000ms);
    EXPECT_EQ(Row(), nullptr);
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// Answered while another call is up, an incoming call rings on until the other calls are held:
// meanwhile its card and row offer only to decline. Once they are held it connects.
TEST_F(LocalCallRowTest, AnIncomingCallWaitingForTheOthersToHoldOffersOnlyToDecline) {
    CallIn("\"Reception\" <sip:bob@lab.test>", "X-Unrelated: 1");
    ASSERT_TRUE(AwaitState(State::kRinging)) << Logs();
    // Another call of this computer is up.
    call_->SetLocalCallManager(&retries_);
    retries_.nonHeld = 2;
    Step();
    Click(FindButton("Answer Call"));
    ASSERT_TRUE(AwaitState(State::kRinging)) << Logs();
    EXPECT_EQ(retries_.holdRequests.size(), 1u);
    EXPECT_FALSE(call_->CanAnswer());
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{L"Reception is calling. [Decline]"});
    EXPECT_EQ(ShownButtons(), std::vector<std::wstring>{L"Hang up Call"});
    EXPECT_EQ(Background(), kFailedBackground);

    Step();
    retries_.nonHeld = 1;
    retries_.holdResult(true);
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{});
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// Rows over a call as built and over the proxy the program hands out around it.
class ProxiedCallRowTest : public LocalCallRowTest, public testing::WithParamInterface<bool> {
protected:
    ProxiedCallRowTest() { proxied_ = GetParam(); }
};

// A placed intercom call: its own notices, no failure handling, and "Intercom (...)" around its
// state.
TEST_P(ProxiedCallRowTest, AnIntercomCallShowsItsOwnNoticesAndStatusLine) {
    const sip::NameAddr callee = BobAt(StartSipp("invite_answer_bye_uas.xml"));
    auto sdp = std::make_unique<mdl::SdpChannel>(*this, engine_, callee, nullptr,
                                                 mdl::IntercomCallChannel::kOutgoingDirection,
                                                 mdl::AnswerMode::Normal, mdl::kSrtpNone);
    Observe(std::make_shared<mdl::IntercomCallChannel>(
        L"1", account_, alerts_, std::make_unique<mdl::CallSdpChannel>(std::move(sdp), engine_)));
    AddRow(call_);
    call_->InitOutgoing();
    guitest::Settle();
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{L"Intercoming to " + Name() + L"..."});
    EXPECT_EQ(Row()->GetStatusLabel(), L"Intercom (" + call_->GetStateText() + L")");

    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    EXPECT_EQ(ShownCards(),
              std::vector<std::wstring>{Name() + L" is connected to your intercom. "});
    EXPECT_EQ(Row()->GetStatusLabel(), L"Intercom (Connected)");
    ASSERT_TRUE(AwaitStatus(State::kDisconnected)) << Logs();
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{});
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

INSTANTIATE_TEST_SUITE_P(Holders, ProxiedCallRowTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "proxied" : "bare";
                         });

// A caller without a name is looked up once in the local contacts, and the row shows the name
// found there.
TEST_F(LocalCallRowTest, AnUnnamedCallerIsNamedFromTheLocalContacts) {
    auto store = std::make_unique<ScriptedContactSearch>(lookedUp_);
    store_ = store.get();
    contacts_ = std::make_unique<gui::LocalContactLookup>(std::move(store));
    CallIn("<sip:0301234567@lab.test;user=phone>", "X-Unrelated: 1");
    ASSERT_TRUE(AwaitState(State::kRinging)) << Logs();
    EXPECT_EQ(Row()->GetNameLabel(), L"0301234567");
    gui_.AdvanceBy(20ms);
    ASSERT_EQ(lookedUp_, std::vector<std::wstring>{L"0301234567"});
    mdl::ContactInfo anna;
    anna.fullName = L"Anna Berg";
    store_->success(L"0301234567", 1, {{L"Anna Berg", anna}});
    EXPECT_EQ(Row()->GetNameLabel(), L"Anna Berg");
    gui_.AdvanceBy(1000ms);
    EXPECT_EQ(lookedUp_.size(), 1u);
    Click(FindButton("Answer Call"));
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    EXPECT_EQ(Row()->GetNameLabel(), L"Anna Berg");
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// The caller's name from the local contacts shows in the row as it is stored: its direction
// controls turn nothing round.
TEST_F(LocalCallRowTest, ALocalContactsNameCannotTurnTheRowRound) {
    auto store = std::make_unique<ScriptedContactSearch>(lookedUp_);
    store_ = store.get();
    contacts_ = std::make_unique<gui::LocalContactLookup>(std::move(store));
    CallIn("<sip:0301234567@lab.test;user=phone>", "X-Unrelated: 1");
    ASSERT_TRUE(AwaitState(State::kRinging)) << Logs();
    gui_.AdvanceBy(20ms);
    ASSERT_EQ(lookedUp_, std::vector<std::wstring>{L"0301234567"});
    mdl::ContactInfo stored;
    stored.fullName = L"\u202Eexe.live \u2066Berg\u2069";
    store_->success(L"0301234567", 1, {{stored.fullName, stored}});
    EXPECT_EQ(Row()->GetNameLabel(), L"\u200Bexe.live \u200BBerg\u200B");
    Click(FindButton("Answer Call"));
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    EXPECT_EQ(Row()->GetNameLabel(), L"\u200Bexe.live \u200BBerg\u200B");
    Screenshot("row-bidi-name.png");
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// A caller without a name whose call ends, after running a while, before the row's lookup
// answered: the row goes with the call and leaves no subscription behind, so the late answer
// reaches no freed row (the sanitizer build reports any use of one) and the list keeps the name
// for the next call from that number.
TEST_F(LocalCallRowTest, ACallEndingBeforeItsLookupAnswersLeavesNoSubscriptionBehind) {
    auto store = std::make_unique<ScriptedContactSearch>(lookedUp_);
    store_ = store.get();
    contacts_ = std::make_unique<gui::LocalContactLookup>(std::move(store));
    CallIn("<sip:0301234567@lab.test;user=phone>", "X-Unrelated: 1");
    ASSERT_TRUE(AwaitState(State::kRinging)) << Logs();
    gui_.AdvanceBy(20ms);
    ASSERT_EQ(lookedUp_, std::vector<std::wstring>{L"0301234567"});
    Click(FindButton("Answer Call"));
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    // The caller hangs up while the row refreshes its duration each second.
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    ASSERT_TRUE(gui_.AdvanceUntil([this] { return Row() == nullptr; }, 6000ms)) << Logs();
    guitest::Settle();
    EXPECT_TRUE(AwaitSipps()) << Logs();

    mdl::ContactInfo anna;
    anna.fullName = L"Anna Berg";
    store_->success(L"0301234567", 1, {{L"Anna Berg", anna}});
    guitest::Settle();
    const auto kept = contacts_->FindCachedContact(L"0301234567");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.begin()->second.fullName, L"Anna Berg");
}

// The first "Details" arrow of the selected row opens the card the server keeps of the asserted
// caller and closes it again; deselecting the row hides the arrow and the card. The second arrow
// has nothing to open on a call meant for this user.
TEST_F(LocalCallRowTest, TheDetailsArrowOpensTheCardOfTheAssertedCaller) {
    const std::wstring server = L"https://pbx.lab.test";
    settings_.Seed(L"/server/address", server);
    cardCache_.StoreVcard(L"bob@lab.test", server + L"/dialcraft/getvcard?id=bob%40lab.test",
                          R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
           xmlns:vCard="http://www.w3.org/2001/vcard-rdf/3.0#"><rdf:Description>
           <vCard:N><vCard:Given>Bob</vCard:Given><vCard:Family>Baker</vCard:Family></vCard:N>
           <vCard:TEL rdf:parseType="Resource"><rdf:value>201</rdf:value>
           <rdf:type rdf:resource="http://www.w3.org/2001/vcard-rdf/3.0#work"/>
           <rdf:type rdf:resource="http://www.w3.org/2001/vcard-rdf/3.0#voice"/></vCard:TEL>
           </rdf:Description></rdf:RDF>)");
    CallIn("\"Reception\" <sip:bob@lab.test>",
           "P-Asserted-Identity: \"Bob Baker\" <sip:bob@lab.test>");
    ASSERT_TRUE(AwaitState(State::kRinging)) << Logs();
    wxWindow* arrow = Row()->FindWindow("detailsChevron");
    ASSERT_NE(arrow, nullptr);
    ASSERT_TRUE(arrow->IsShownOnScreen());
    EXPECT_FALSE(Row()->AreContactDetailsShown());
    EXPECT_EQ(Row()->FindWindow("details"), nullptr) << "the card opens only on demand";

    Click(arrow);
    frame_->Layout();
    guitest::Settle();
    ASSERT_TRUE(Row()->AreContactDetailsShown());
    wxWindow* card = Row()->FindWindow("details");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->IsShownOnScreen());
    std::vector<wxString> lines;
    for (wxWindow* line : card->GetChildren()) lines.push_back(line->GetLabel());
    EXPECT_EQ(lines, std::vector<wxString>{"business 201"});
    Screenshot("row-details.png");
    Click(arrow);
    EXPECT_FALSE(Row()->AreContactDetailsShown());
    EXPECT_FALSE(card->IsShownOnScreen());

    Click(arrow);
    ASSERT_TRUE(Row()->AreContactDetailsShown());
    list_->SelectItem(Row(), false);
    frame_->Layout();
    guitest::Settle();
    EXPECT_FALSE(arrow->IsShownOnScreen());
    EXPECT_FALSE(Row()->AreContactDetailsShown());

    Row()->ShowTargetInfo(true);
    EXPECT_FALSE(Row()->IsTargetInfoExpanded());
    list_->SelectItem(Row(), true);
    guitest::AwaitPainted();
    Click(FindButton("Answer Call"));
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// The caller's card in the row acts as on the contacts tab: a click on a number's label calls
// that number through the call manager (a second SIPp answers the call and hangs up), a click on
// the e-mail's label opens a draft through the desktop's opener (here one that records what it
// was given).
TEST_F(LocalCallRowTest, TheCallersCardCallsItsNumberAndWritesToItsAddress) {
    const std::wstring server = L"https://pbx.lab.test";
    settings_.Seed(L"/server/address", server);
    const std::uint16_t callee = StartSipp("invite_answer_bye_uas.xml");
    const std::string number = "sip:carol@127.0.0.1:" + std::to_string(callee) + ";transport=tcp";
    cardCache_.StoreVcard(L"bob@lab.test", server + L"/dialcraft/getvcard?id=bob%40lab.test",
                          R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
           xmlns:vCard="http://www.w3.org/2001/vcard-rdf/3.0#"><rdf:Description>
           <vCard:N><vCard:Given>Bob</vCard:Given><vCard:Family>Baker</vCard:Family></vCard:N>
           <vCard:TEL rdf:parseType="Resource"><rdf:value>)" +
                              number + R"(</rdf:value>
           <rdf:type rdf:resource="http://www.w3.org/2001/vcard-rdf/3.0#work"/>
           <rdf:type rdf:resource="http://www.w3.org/2001/vcard-rdf/3.0#voice"/></vCard:TEL>
           <vCard:EMAIL rdf:parseType="Resource"><rdf:value>bob@lab.test</rdf:value>
           <rdf:type rdf:resource="http://www.w3.org/2001/vcard-rdf/3.0#internet"/></vCard:EMAIL>
           </rdf:Description></rdf:RDF>)");
    // The program's card, its number calling through the program's call manager.
    mdl::CallManager calls(mdl::CallManager::Services{
        .settings = &settings_,
        .localCalls = [this] { return &retries_; },
        .myCalls = [] { return nullptr; },
        .callControl = [] { return nullptr; },
        .remoteSettings = [this] { return provisioned_; },
        .cards = cards_,
    });
    guitest::FakeGuiServices& services = guitest::GuiEnvironment::Get().Services();
    services.contactCards = [&calls](wxWindow* parent, wxSizer* sizer, mdl::ContactInfo* record,
                                     bool clickable) {
        return gui::MakeDetailsContactCard(parent, sizer, record, clickable,
                                           [&calls] { return &calls; });
    };
    services.remoteSettings =
        std::shared_ptr<const mdl::IRemoteSettings>(std::shared_ptr<void>(), remote_.get());
    const std::filesystem::path opened = dir_.Path() / "opened";
    const std::filesystem::path bin = dir_.Path() / "bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "xdg-open")
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened.string() << "'\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    testsupport::ScopedEnv env;
    env.Set("PATH", bin.string() + ":" + std::getenv("PATH"));
    struct Restore {
        guitest::FakeGuiServices& services;
        ~Restore() {
            services.contactCards = nullptr;
            services.remoteSettings.reset();
        }
    } restore{services};

    CallIn("\"Reception\" <sip:bob@lab.test>",
           "P-Asserted-Identity: \"Bob Baker\" <sip:bob@lab.test>");
    ASSERT_TRUE(AwaitState(State::kRinging)) << Logs();
    // The number's own address takes the next call, not the registrar's flow that called in.
    profile_->unsetOutboundProxy();
    profile_->setClientOutboundEnabled(false);
    Click(Row()->FindWindow("detailsChevron"));
    frame_->Layout();
    guitest::Settle();
    ASSERT_TRUE(Row()->AreContactDetailsShown());
    const wxWindow* firstLabel = Row()->FindWindow("wxPairedTextCtrlHeader");
    ASSERT_NE(firstLabel, nullptr);
    std::map<wxString, wxWindow*> labels;
    for (wxWindow* row : firstLabel->GetParent()->GetChildren())
        if (row->GetName() == "wxPairedTextCtrlHeader")
            labels[row->GetLabel().Strip(wxString::both)] = row;
    ASSERT_EQ(labels.size(), 2u) << "a number and the e-mail";
    ASSERT_TRUE(labels.contains("business"));
    ASSERT_TRUE(labels.contains("email"));
    Screenshot("row-details-clickable.png");

    Click(labels.at("business"));
    ASSERT_EQ(retries_.placed.size(), 1u) << "the number's label calls";
    const std::shared_ptr<mdl::LocalCallChannel> placed = retries_.placed[0];
    EXPECT_EQ(placed->GetRemoteNameAddr().uri().user(), "carol");
    EXPECT_EQ(placed->GetRemoteNameAddr().uri().port(), callee);
    ASSERT_TRUE(gui_.RunUntil([&] { return placed->GetState() == State::kConnected; }, kWait))
        << Logs();
    // The callee hangs up.
    ASSERT_TRUE(gui_.RunUntil([&] { return placed->IsTerminated(); }, kWait)) << Logs();

    Click(labels.at("email"));
    // The opener's shell makes the file before it writes the line.
    std::string written;
    EXPECT_TRUE(guitest::PumpUntil(
        [&] { return (written = testsupport::ReadFile(opened)).ends_with('\n'); }, 5s));
    EXPECT_EQ(written, "mailto:bob@lab.test\n");

    Click(FindButton("Answer Call"));
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    gui_.AdvanceBy(6000ms);
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// In the attendant view a call meant for another user names that user and offers the second
// "Details" arrow, open from the start; the arrow closes and opens it again.
TEST_F(LocalCallRowTest, TheAttendantOpensThePanelOfTheUserTheCallWasMeantFor) {
    attendantView_ = true;
    CallIn("\"Reception\" <sip:bob@lab.test>",
           "X-Orlisk-Original-Target-User: \"Front Desk\" <sip:desk@lab.test>");
    ASSERT_TRUE(AwaitState(State::kRinging)) << Logs();
    EXPECT_EQ(Row()->GetMetaInfoLabel(), "Target User: Front Desk");
    wxWindow* arrow = Row()->FindWindow("targetInfoChevron");
    ASSERT_NE(arrow, nullptr);
    ASSERT_TRUE(arrow->IsShownOnScreen());
    EXPECT_TRUE(Row()->IsTargetInfoExpanded());
    Click(arrow);
    EXPECT_FALSE(Row()->IsTargetInfoExpanded());
    Click(arrow);
    EXPECT_TRUE(Row()->IsTargetInfoExpanded());
    Screenshot("row-target-details.png");
    Click(FindButton("Answer Call"));
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// A ringing row the user has not selected has no buttons yet: the call buttons a ringing call
// shows are made when the row is first selected, laid out on one line under the title in the
// row's colour, and made once; the others, "Transfer to here" and the message box's buttons only
// when first offered.
TEST_F(LocalCallRowTest, ARingingRowMakesItsButtonsWhenFirstSelected) {
    selectRows_ = false;
    CallIn("\"Reception\" <sip:bob@lab.test>", "X-Unrelated: 1");
    ASSERT_TRUE(AwaitState(State::kRinging)) << Logs();
    ASSERT_NE(Row(), nullptr);
    EXPECT_EQ(AllButtons().size(), 0u);
    const auto answerButtons = [this] {
        const std::vector<wxBitmapButtonEx*> all = AllButtons();
        return std::count_if(all.begin(), all.end(), [](wxBitmapButtonEx* button) {
            return button->GetToolTipText() == "Answer Call";
        });
    };
    EXPECT_EQ(answerButtons(), 0);
    EXPECT_EQ(ShownButtons(), std::vector<std::wstring>{});
    EXPECT_EQ(Background(), kFailedBackground);

    for (int selection = 0; selection < 2; ++selection) {
        list_->SelectItem(Row(), true);
        frame_->Layout();
        guitest::Settle();
        EXPECT_EQ(answerButtons(), 1) << selection;
        // It holds only the buttons it shows: the others are made when they first show.
        std::vector<std::wstring> made;
        for (const wxBitmapButtonEx* button : AllButtons())
            made.push_back(button->GetToolTipText().ToStdWstring());
        EXPECT_EQ(made,
                  (std::vector<std::wstring>{L"Answer Call", L"Hang up Call", L"Mute Ringer"}))
            << selection;
        EXPECT_EQ(Row()->FindWindow(gui::LocalCallListItem::kTransferHereId), nullptr);
        EXPECT_EQ(Row()->GetSmsAboutCallButton(), nullptr);
        EXPECT_EQ(ShownButtons(),
                  (std::vector<std::wstring>{L"Answer Call", L"Hang up Call", L"Mute Ringer"}));
        const wxRect row(wxPoint(), Row()->GetClientSize());
        wxRect previous;
        for (const std::wstring& toolTip : ShownButtons()) {
            const wxBitmapButtonEx* button = FindButton(toolTip);
            const wxRect at = button->GetRect();
            EXPECT_TRUE(button->IsShownOnScreen()) << toolTip;
            EXPECT_TRUE(row.Contains(at)) << toolTip << " at " << at.x << "," << at.y;
            EXPECT_GT(at.y, 0) << toolTip << " laid out under the title";
            EXPECT_GT(at.width, 0) << toolTip;
            if (!previous.IsEmpty()) {
                EXPECT_EQ(at.y, previous.y) << toolTip << " on the line of the others";
                EXPECT_GT(at.x, previous.GetRight()) << toolTip << " right of the one before";
            }
            EXPECT_EQ(button->GetBackgroundColour(), kFailedBackground) << toolTip;
            previous = at;
        }
        list_->SelectItem(Row(), false);
        guitest::Settle();
        EXPECT_EQ(ShownButtons(), std::vector<std::wstring>{});
    }

    list_->SelectItem(Row(), true);
    frame_->Layout();
    guitest::Settle();
    Click(FindButton("Answer Call"));
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    EXPECT_EQ(Background(), kConnectedBackground);
    EXPECT_EQ(FindButton("Hang up Call")->GetBackgroundColour(), kConnectedBackground);
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    gui_.AdvanceBy(2000ms);
    EXPECT_EQ(Row(), nullptr);
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// The remote-party panel asks the server for the party's card as it is made, and the call
// buttons are a quarter of a row's making: a row selected as it is added has both after the
// event that brought the call, so the ringing row is drawn without waiting for them.
TEST_F(LocalCallRowTest, TheButtonsAndTheRemotePartyPanelComeAfterTheRowIsMade) {
    remoteParty_ = true;
    CallIn("\"Reception\" <sip:bob@lab.test>", "X-Unrelated: 1");
    ASSERT_TRUE(AwaitState(State::kRinging)) << Logs();
    ASSERT_NE(Row(), nullptr);
    EXPECT_FALSE(panelWhenMade_);
    EXPECT_EQ(buttonsWhenAdded_, 0);
    ASSERT_TRUE(guitest::PumpUntil([this] { return Row()->GetTargetInfoPanel() != nullptr; }));
    EXPECT_FALSE(Row()->GetTargetInfoPanel()->IsShown()) << "only the attendant opens it";
    EXPECT_EQ(ShownButtons(),
              (std::vector<std::wstring>{L"Answer Call", L"Hang up Call", L"Mute Ringer"}));
    EXPECT_EQ(FindButton("Answer Call")->GetBackgroundColour(), kFailedBackground);
    EXPECT_TRUE(FindButton("Answer Call")->IsShownOnScreen());
    Click(FindButton("Answer Call"));
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// A refresh that changes nothing the row shows has GTK lay nothing out: a text, an image or a
// button's look set anew, even unchanged, had it lay the whole window out at its next frame.
TEST_F(LocalCallRowTest, ARefreshThatChangesNothingLaysNothingOut) {
    selectRows_ = false;
    CallIn("\"Reception\" <sip:bob@lab.test>", "P-Asserted-Identity: <sip:bob@lab.test>");
    ASSERT_TRUE(AwaitState(State::kRinging)) << Logs();
    ASSERT_NE(Row(), nullptr);
    // A button under the pointer changes its look on hover, which is a layout of its own.
    wxUIActionSimulator().MouseMove(frame_->GetScreenRect().GetBottomRight() + wxPoint(20, 20));
    ASSERT_TRUE(guitest::AwaitInputRead(frame_));
    // The window's layouts while `change` runs and the frames after it are drawn.
    const auto layouts = [this](const std::function<void()>& change) {
        int count = 0;
        const gulong handler =
            g_signal_connect(frame_->GetHandle(), "size-allocate",
                             G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer seen) {
                                 ++*static_cast<int*>(seen);
                             }),
                             &count);
        change();
        guitest::Pump(300ms);
        g_signal_handler_disconnect(frame_->GetHandle(), handler);
        return count;
    };
    for (const bool selected : {false, true}) {
        list_->SelectItem(Row(), selected);
        guitest::Settle();
        EXPECT_EQ(layouts([this] { Row()->UpdateControls(); }), 0) << "selected " << selected;
        EXPECT_GT(layouts([this] { Row()->ShowNotice(1, L"The line is poor."); }), 0)
            << "selected " << selected;
        Row()->ShowNotice(0, L"");
    }
}

// The card strip shares the window with the list: a row that starts to ring is drawn ringing
// before its card is built, and the card follows with the words and links of a ringing call.
TEST_F(LocalCallRowTest, ARingingRowIsOnScreenBeforeItsCard) {
    struct Seen {
        std::function<bool()> ringing;
        bool drawn = false;
    } seen{[this] { return Row() != nullptr && call_->GetState() == State::kRinging; }};
    const gulong handler = g_signal_connect(frame_->GetHandle(), "draw",
                                            G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) {
                                                auto* seen = static_cast<Seen*>(data);
                                                if (seen->ringing()) seen->drawn = true;
                                                return FALSE;
                                            }),
                                            &seen);
    std::vector<bool> drawnAtCard;
    const boost::signals2::scoped_connection added = cards_->ConnectItemAdded(
        [&](mdl::IZiruDerItem*) { drawnAtCard.push_back(seen.drawn); }, false);
    CallIn("\"Reception\" <sip:bob@lab.test>", "X-Unrelated: 1");
    const bool ringing = AwaitState(State::kRinging);
    g_signal_handler_disconnect(frame_->GetHandle(), handler);
    ASSERT_TRUE(ringing) << Logs();
    EXPECT_EQ(drawnAtCard, std::vector<bool>{true});
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{L"Reception is calling. [Answer][Decline]"});
}

// A caller's name of 300 letters outside ASCII: the ringing card ends it in an ellipsis and keeps
// its Answer and Decline links in the window, and the row keeps its state in view beside it.
TEST_F(LocalCallRowTest, ALongNameLeavesTheCardsLinksInView) {
    std::string name;
    for (int i = 0; i < 300; ++i) name += "\xC3\x9C";  // "Ü"
    CallIn("\"" + name + "\" <sip:bob@lab.test>", "X-Unrelated: 1");
    ASSERT_TRUE(AwaitState(State::kRinging)) << Logs();
    std::vector<gui::LinkButton*> links;
    ASSERT_TRUE(guitest::PumpUntil([&] {
        links.clear();
        const std::function<void(wxWindow*)> gather = [&](wxWindow* window) {
            auto* link = dynamic_cast<gui::LinkButton*>(window);
            if (link != nullptr && (link->GetLabel() == "Answer" || link->GetLabel() == "Decline"))
                links.push_back(link);
            for (wxWindow* child : window->GetChildren()) gather(child);
        };
        gather(frame_);
        return links.size() == 2;
    }));
    guitest::Settle();
    // The card's text ends before its links begin, and the links end within the window.
    wxWindow* card = links.front()->GetParent();
    const wxRect shown = frame_->GetClientRect();
    for (gui::LinkButton* link : links) {
        const wxRect at(frame_->ScreenToClient(link->GetScreenPosition()), link->GetSize());
        EXPECT_LE(at.GetRight(), shown.GetRight()) << link->GetLabel();
        EXPECT_GE(link->GetSize().x, link->GetBestSize().x) << link->GetLabel() << " is cut";
        for (wxWindow* sibling : card->GetChildren()) {
            if (dynamic_cast<wxStaticTextBase*>(sibling) == nullptr || !sibling->IsShown())
                continue;
            EXPECT_LE(sibling->GetRect().GetRight(), link->GetRect().GetLeft())
                << link->GetLabel() << " lies under the text";
        }
    }
    wxWindow* state = nullptr;
    for (wxWindow* child : Row()->GetChildren()) {
        auto* label = dynamic_cast<wxStaticText*>(child);
        if (label != nullptr && label->GetLabelText() == Row()->GetStatusLabel()) state = label;
    }
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(Row()->GetStatusLabel().empty());
    const wxRect stateAt(frame_->ScreenToClient(state->GetScreenPosition()), state->GetSize());
    EXPECT_LE(stateAt.GetRight(), shown.GetRight()) << "the state is pushed out";
    EXPECT_GT(state->GetSize().x, 0);
    Screenshot("row-long-name.png");
}

// The texts a row derives from a call: words for a refusal, by status code.
TEST(LocalCallRowTexts, EachRefusalHasItsWords) {
    const struct {
        int status;
        const wchar_t* reason;
        std::wstring title, sentence, details;
    } cases[] = {
        {403, L"Forbidden", L"Forbidden", L"You are not authorized", L"kept"},
        {404, L"Not Found", L"Unknown user", L"The user is unknown", L"kept"},
        {480, L"Temporarily Unavailable", L"User unavailable", L"The user is unavailable", L"kept"},
        {486, L"Busy Here", L"Busy", L"The user is busy", L"kept"},
        {487, L"Request Terminated", L"", L"", L"kept"},
        {488, L"Not Acceptable Here", L"Incompatible media or encryption",
         L"Incompatible media or encryption", L"kept"},
        {603, L"Decline", L"Declined", L"The user declined your call", L"kept"},
        {500, L"Server Internal Error", L"Failed", L"The call failed",
         L"Received an error message: 500\nReason: Server Internal Error"},
        {404, L"%1% %2%", L"Unknown user", L"The user is unknown", L"kept"},
        {502, L"Bad %1% & %2%", L"Failed", L"The call failed",
         L"Received an error message: 502\nReason: Bad %1% & %2%"},
    };
    for (const auto& c : cases) {
        gui::LocalCallListItem::FailureText text{L"title", L"sentence", L"kept"};
        gui::LocalCallListItem::GetFailureText(c.status, c.reason, text);
        EXPECT_EQ(text.title, c.title) << c.status;
        EXPECT_EQ(text.sentence, c.sentence) << c.status;
        EXPECT_EQ(text.details, c.details) << c.status;
    }
}

TEST(LocalCallRowTexts, TheLastQuotedNameIsTheDisplayName) {
    const struct {
        std::wstring text, name;
    } cases[] = {
        {L"\"Alice\" <sip:a@x>, \"Bob\" <sip:b@x>", L"Bob"},
        {L"\"Front Desk\" <sip:desk@lab.test>", L"Front Desk"},
        {L"<sip:desk@lab.test>", L""},
        {L"", L""},
        {L"\"\"", L""},
        {L"\"\"Carol\"", L"Carol"},
        {L"\"Dave\" and \"unclosed", L"Dave"},
        {L"\"Eve\"\"\"", L"Eve"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gui::LocalCallListItem::ExtractQuotedName(c.text), c.name) << c.text;
}

// A caller's header may carry a name of any length: the scan neither recurses nor copies per
// character.
TEST(LocalCallRowTexts, AQuotedNameAsLongAsTheHeaderAllows) {
    const std::wstring name(4'000'000, L'x');
    EXPECT_EQ(gui::LocalCallListItem::ExtractQuotedName(L"\"" + name + L"\" <sip:a@b>"), name);
    EXPECT_EQ(gui::LocalCallListItem::ExtractQuotedName(std::wstring(4'000'000, L'"')), L"");
}

TEST(LocalCallRowTexts, TheDurationCountsWholeHours) {
    const struct {
        long long microseconds;
        std::wstring shown;
    } cases[] = {
        {0, L"Duration: 00:00:00"},
        {999'999, L"Duration: 00:00:00"},
        {3'725'000'000LL, L"Duration: 01:02:05"},
        {90'061'000'000LL, L"Duration: 25:01:01"},
        {360'000'000'000LL, L"Duration: 100:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            gui::LocalCallListItem::FormatDuration(boost::posix_time::microseconds(c.microseconds)),
            c.shown);
    }
}

// A caller as its INVITE presents it, and what the row shows of it.
struct Caller {
    std::string label;
    std::string from;
    std::string header;
    std::wstring name;
    std::wstring target;
    std::wstring meta;
    // The row holds the proxy around the call, as in the program.
    bool proxied = false;
    bool asserted = false;
};

class IncomingCallRowTest : public LocalCallRowTest, public testing::WithParamInterface<Caller> {
protected:
    IncomingCallRowTest() { proxied_ = GetParam().proxied; }
};

// Ringing: the caller's name as it is, the initial target, the diversion line, the incoming
// card with both links and the ringing colour; answered from the row, the call runs until the
// caller hangs up, and the row goes with it.
TEST_P(IncomingCallRowTest, TheRowNamesTheCallerAndAnswers) {
    const Caller& caller = GetParam();
    ProvisionAnswerPlaces();
    CallIn(caller.from, caller.header);
    ASSERT_TRUE(AwaitState(State::kRinging)) << Logs();
    ASSERT_NE(Row(), nullptr);
    EXPECT_EQ(Row()->GetNameLabel(), caller.name);
    EXPECT_EQ(Row()->GetInitialTargetName(), caller.target);
    EXPECT_EQ(Row()->GetMetaInfoLabel(), caller.meta);
    EXPECT_EQ(ShowsAssertedIdentity(), caller.asserted);
    EXPECT_EQ(ShownCards(),
              std::vector<std::wstring>{caller.name + L" is calling. [Answer][Decline]"});
    EXPECT_EQ(Background(), kFailedBackground);
    EXPECT_EQ(ShownButtons(),
              (std::vector<std::wstring>{L"Answer Call", L"Hang up Call", L"Mute Ringer"}));
    // Nothing runs yet to time or to move elsewhere.
    EXPECT_FALSE(DurationShown());
    EXPECT_FALSE(MoveLineShown());
    if (caller.label == "named") Screenshot("row-incoming.png");

    Click(FindButton("Answer Call"));
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{});
    EXPECT_EQ(Background(), kConnectedBackground);
    EXPECT_TRUE(DurationShown());
    EXPECT_TRUE(MoveLineShown());
    if (caller.label == "named") Screenshot("row-incoming-answered.png");
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    gui_.AdvanceBy(2000ms);
    EXPECT_EQ(Row(), nullptr);
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

const std::string kLongName(3000, 'n');

INSTANTIATE_TEST_SUITE_P(
    Callers, IncomingCallRowTest,
    testing::Values(
        Caller{"named", "\"Reception & Co\" <sip:bob@lab.test>",
               "X-Orlisk-Original-Target-User: \"Front Desk\" <sip:desk@lab.test>",
               L"Reception & Co", L"Front Desk", L""},
        Caller{"longtarget", "\"Reception\" <sip:bob@lab.test>",
               "X-Orlisk-Original-Target-User: \"" + kLongName + "\" <sip:desk@lab.test>",
               L"Reception", std::wstring(kLongName.begin(), kLongName.end()), L""},
        Caller{"diverted", "\"Reception\" <sip:bob@lab.test>",
               "Diversion: \"Carol\" <sip:carol@lab.test>;reason=no-answer", L"Reception", L"",
               L"Diverted by: Carol"},
        Caller{"divertedproxied", "\"Reception\" <sip:bob@lab.test>",
               "Diversion: \"Carol\" <sip:carol@lab.test>;reason=no-answer", L"Reception", L"",
               L"Diverted by: Carol", true},
        Caller{"privatediversion", "\"Reception\" <sip:bob@lab.test>",
               "Diversion: \"Carol\" <sip:carol@lab.test>;reason=no-answer;privacy=full",
               L"Reception", L"", L""},
        Caller{"anonymous", "\"Anonymous\" <sip:anonymous@anonymous.invalid>", "X-Unrelated: 1",
               L"Anonymous", L"", L""},
        Caller{"asserted", "\"Reception\" <sip:reception@lab.test>",
               "P-Asserted-Identity: \"Bob Baker\" <sip:bob@lab.test>", L"Bob Baker", L"", L"",
               false, true}),
    [](const testing::TestParamInfo<Caller>& info) { return info.param.label; });

}  // namespace
