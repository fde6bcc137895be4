// The row of a call on this computer in a list window under Xvfb, each row over a real call of
// the call channel against SIPp on loopback (the real SDP channel and voice engine, the call
// state machine on a virtual-time loop).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/sizer.h>
#include <boost/make_shared.hpp>

#include "app/inotificationmanager.h"
#include "calls/localcalllistitem.h"
#include "calls/localcontactlookup.h"
#include "callsippfixture.h"
#include "engine/calls/callchannelfactory.h"
#include "engine/calls/callsdpchannel.h"
#include "engine/calls/intercomcallchannel.h"
#include "engine/calls/invitereader.h"
#include "engine/calls/localcallchannel.h"
#include "engine/calls/silentalerthandler.h"
#include "engine/core/icontact.h"
#include "engine/media/sdpchannel.h"
#include "engine/media/voiceengine.h"
#include "engine/proxy/localcallchannelproxy.h"
#include "kit/frametest.h"
#include "kit/guienvironment.h"
#include "kit/simplelist.h"
#include "presence/iziruderitem.h"
#include "presence/iziruderitemmember.h"
#include "presence/zirudermanager.h"
#include "presence/ziruderpanel.h"
#include "scriptedcontactsearch.h"
#include "sip_manager/ua/session.h"
#include "sip_manager/ua/sessionfactory.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/sipmessage.h"
#include "support/fakelocalcallmanager.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/bitmapgauge.h"
#include "toolkit/linkbutton.h"

namespace {

using namespace std::chrono_literals;
using State = mdl::ILocalCallChannel::State;
using Lines = callstest::Lines;

struct RecordingNotices final : mdl::INotificationManager {
    void ShowNotification(const std::wstring& text) override { shown.push_back(text); }
    std::vector<std::wstring> shown;
};

class LocalCallRowTest;

using testsupport::ScriptedContactSearch;

// The Retry link's manager: places the call again as a real call of the fixture.
class RetryingCallManager final : public testsupport::FakeLocalCallManager {
public:
    explicit RetryingCallManager(LocalCallRowTest& test) : test_(test) {}
    ChannelPtr CreateOutgoing(const sip::NameAddr& target, bool holdOthers) override;
    std::vector<std::shared_ptr<mdl::LocalCallChannel>> placed;

private:
    LocalCallRowTest& test_;
};

class LocalCallRowTest : public callstest::CallSippFixture {
public:
    LocalCallRowTest() : CallSippFixture({"PCMU", "telephone-event"}) {}

    std::shared_ptr<mdl::LocalCallChannel> PlaceCall(const sip::NameAddr& target) {
        return Place(target, L"2");
    }

protected:
    void SetUp() override {
        CallSippFixture::SetUp();
        frame_ = new wxFrame(nullptr, wxID_ANY, "calls", wxPoint(40, 40), wxSize(760, 420));
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        list_ = new guitest::SimpleList(frame_);
        sizer->Add(list_, 1, wxEXPAND);
        sizer->Add(new gui::ZiruDerPanel(cards_, frame_), 0, wxEXPAND);
        frame_->SetSizer(sizer);
        frame_->Layout();
        frame_->Show();
        guitest::WaitShown(frame_);
        // Incoming INVITEs become calls of this computer, as the call manager admits them.
        newSession_ = factory_->ConnectNewSession(
            [this](const sip::SipMessage& invite, std::shared_ptr<mdl::Session> session) {
                auto sdp =
                    std::make_unique<mdl::SdpChannel>(*this, engine_, invite.header(sip::h_From),
                                                      session, mdl::kRtpSendRecv, mdl::kSrtpNone);
                auto call = std::make_shared<mdl::LocalCallChannel>(
                    L"0", account_, alerts_,
                    std::make_unique<mdl::CallSdpChannel>(std::move(sdp), engine_), L"", -1);
                std::vector<mdl::DiversionInfo> diversions;
                mdl::InviteReader::ReadDiversions(invite, diversions);
                call->SetDiversions(std::move(diversions));
                Observe(std::move(call));
                AddRow(call_, true);
            });
    }
    void TearDown() override {
        newSession_.disconnect();
        // The failure cards own themselves: they go before the registry that shows them.
        for (mdl::IZiruDerItem* card : cards_->GetItems()) card->RequestClose();
        list_->RemoveAllItems();
        frame_->Destroy();
        guitest::PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
        retries_.placed.clear();
        CallSippFixture::TearDown();
    }

    // The row of `call`, which holds the call itself or, with `proxied_`, the proxy the program
    // would hand out around it.
    gui::LocalCallListItem* AddRow(std::shared_ptr<mdl::ILocalCallChannel> call,
                                   bool inbound = false) {
        if (proxied_)
            call = mdl::LocalCallChannelProxy::Wrap(channels_, account_, &retries_,
                                                    {engine_, alerts_, mdl::kSrtpNone},
                                                    std::move(call), inbound);
        shown_ = call;
        auto* row = new gui::LocalCallListItem(list_, list_, std::move(call), false,
                                               gui::LocalCallListItem::Services{
                                                   .alerts = alerts_.get(),
                                                   .localCalls = &retries_,
                                                   .cards = cards_,
                                                   .notices = &notices_,
                                                   .contacts = contacts_.get(),
                                               });
        list_->AddItem(row);
        // The list shows the details and buttons of the row it selects.
        list_->SelectItem(row, true);
        frame_->Layout();
        return row;
    }
    // SIPp as the registrar that then calls in as the case's caller.
    void CallIn(const std::string& from, const std::string& header) {
        const std::uint16_t port =
            StartSippFilled("register_invite_named_uac.xml",
                            {{"FROM", from}, {"HEADER", header}, {"TALK_MS", "1500"}});
        profile_->setClientOutboundEnabled(true);
        profile_->setRegId(1);
        profile_->setOutboundProxy(
            sip::Uri("sip:127.0.0.1:" + std::to_string(port) + ";transport=tcp"));
        sip::DialogUsageManager& dum = agent_->GetDum();
        sip::DialogUsageManager::RegistrationOptions options;
        options.target = sip::NameAddr("sip:alice@lab.test");
        options.userProfile = profile_;
        dum.send(dum.makeRegistration(std::move(options)));
    }

    // The row of the observed call; none once the list removed it.
    gui::LocalCallListItem* Row() const {
        for (gui::ListItem* item : list_->GetItems()) {
            auto* row = dynamic_cast<gui::LocalCallListItem*>(item);
            if (row != nullptr && row->GetChannel() == shown_) return row;
        }
        return nullptr;
    }
    // A call to SIPp playing `scenario` with `fill`, shown in a row.
    void CallSipp(const std::string& scenario, const std::map<std::string, std::string>& fill,
                  const std::vector<std::string>& arguments = {}) {
        const std::uint16_t port = StartSippFilled(scenario, fill, arguments);
        Observe(Place(BobAt(port), L"1"));
        AddRow(call_);
        call_->InitOutgoing();
    }
    // Runs the calls until the observed one reported `state`, then lets the window draw it.
    bool AwaitState(State state) {
        const bool reached = AwaitStatus(state);
        frame_->Layout();
        guitest::Pump(200ms);
        return reached;
    }
    // Each published card: its texts, links in brackets.
    std::vector<std::wstring> ShownCards() const {
        std::vector<std::wstring> shown;
        for (const mdl::IZiruDerItem* card : cards_->GetItems()) {
            std::wstring text = card->GetIcon() == 1 ? L"!" : L"";
            for (const mdl::IZiruDerItemMember* member : card->GetMembers()) {
                const std::wstring part = member->GetText();
                if (part.empty()) continue;
                text += member->GetClickMode() == mdl::ZiruDerClickMode::Click ? L"[" + part + L"]"
                                                                               : part;
            }
            shown.push_back(text);
        }
        return shown;
    }
    // The tooltips of the row's buttons on screen, in the row's order.
    std::vector<std::wstring> ShownButtons() const {
        std::vector<std::wstring> shown;
        for (wxWindow* child : Row()->GetChildren()) {
            auto* button = dynamic_cast<wxBitmapButtonEx*>(child);
            if (button != nullptr && button->IsShown() && button->GetToolTip() != nullptr)
                shown.push_back(button->GetToolTipText().ToStdWstring());
        }
        return shown;
    }
    // The row's background as the screen shows it, beside its name.
    wxColour Background() const {
        const wxRect rect = guitest::ScreenRect(Row());
        return guitest::ScreenPixel(wxPoint(rect.x + 2, rect.y + rect.height / 2));
    }
    // The quality meter's tallest bar as the screen shows it.
    wxColour QualityTopBar() const {
        const auto* gauge = dynamic_cast<wxBitmapGauge*>(Row()->FindWindow("bitmapGauge"));
        if (gauge == nullptr) return wxNullColour;
        const wxRect rect = guitest::ScreenRect(gauge);
        return guitest::ScreenPixel(wxPoint(rect.GetRight() - 2, rect.GetBottom() - 2));
    }
    std::wstring Name() const { return call_->GetRemoteContact()->GetDisplayName(); }
    wxBitmapButtonEx* FindButton(const wxString& toolTip) const {
        for (wxWindow* child : Row()->GetChildren()) {
            auto* button = dynamic_cast<wxBitmapButtonEx*>(child);
            if (button != nullptr && button->IsShown() && button->GetToolTipText() == toolTip)
                return button;
        }
        return nullptr;
    }
    // Forgets what the calls reported so far, so that a state can be awaited again.
    void Step() { heard_.clear(); }
    gui::LinkButton* FindLink(const wxString& label) const {
        std::vector<wxWindow*> windows{frame_};
        while (!windows.empty()) {
            wxWindow* window = windows.back();
            windows.pop_back();
            if (auto* link = dynamic_cast<gui::LinkButton*>(window);
                link != nullptr && link->GetLabel() == label)
                return link;
            for (wxWindow* child : window->GetChildren()) windows.push_back(child);
        }
        return nullptr;
    }
    void Click(wxWindow* window) {
        wxUIActionSimulator sim;
        sim.MouseMove(
            window->ClientToScreen(wxPoint(window->GetSize().x / 2, window->GetSize().y / 2)));
        guitest::Pump(100ms);
        sim.MouseClick();
        guitest::Pump(100ms);
        // Card links act on a timer after the click.
        gui_.AdvanceBy(20ms);
    }
    void Screenshot(const std::string& name) {
        guitest::Pump(200ms);
        ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / name));
    }

    boost::shared_ptr<mdl::ZiruDerManager> cards_ = boost::make_shared<mdl::ZiruDerManager>();
    RecordingNotices notices_;
    RetryingCallManager retries_{*this};
    std::vector<std::wstring> lookedUp_;
    ScriptedContactSearch* store_ = nullptr;
    std::unique_ptr<gui::LocalContactLookup> contacts_;
    wxFrame* frame_ = nullptr;
    guitest::SimpleList* list_ = nullptr;
    boost::signals2::connection newSession_;
    bool proxied_ = false;
    // What the observed call's row holds.
    std::shared_ptr<mdl::ILocalCallChannel> shown_;
    // Builds the further channels of a proxied call; the fixture is its media account.
    mdl::CallChannelFactory channels_{
        account_, std::shared_ptr<mdl::IMediaAccount>(std::shared_ptr<void>(), this)};
};

RetryingCallManager::ChannelPtr RetryingCallManager::CreateOutgoing(const sip::NameAddr& target,
                                                                    bool) {
    placed.push_back(test_.PlaceCall(target));
    placed.back()->InitOutgoing();
    return placed.back();
}

const wxColour kFailedBackground(255, 234, 234);
const wxColour kConnectedBackground(234, 255, 234);
const wxColour kNormalBackground(255, 255, 255);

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
        // The calling notice stays until the call is gone.
        EXPECT_EQ(ShownCards(),
                  (std::vector<std::wstring>{L"Calling " + Name() + L"...[Cancel]", c.card}));
        EXPECT_EQ(alerts_->heard, (Lines{c.tone}));
        EXPECT_EQ(Background(), kFailedBackground);
        if (std::string(c.status) == "486") Screenshot("row-failed.png");
        // The call hangs itself up after showing its failure; the tone stops with it.
        gui_.AdvanceBy(5000ms);
        ASSERT_TRUE(gui_.AdvanceUntil([this] { return Row() == nullptr; }, 1000ms))
            << ::testing::PrintToString(heard_);
        EXPECT_EQ(alerts_->heard.back(), "stop");
        // The side panel shows the failure once the call's own card is gone.
        EXPECT_EQ(ShownCards(), std::vector<std::wstring>{c.card});
        if (!c.details.empty()) {
            frame_->Layout();
            guitest::Pump(200ms);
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
    guitest::Pump(200ms);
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

// An answered call through its states: calling, connected, held (after the callee's first
// refusal of the hold), resumed and hung up from the row's own buttons.
TEST_F(LocalCallRowTest, AnOutgoingCallShowsEachStateWithItsButtonsCardsAndColour) {
    CallSipp("hold_glare_resume_uas.xml", {});
    EXPECT_EQ(call_->GetState(), State::kConnecting);
    guitest::Pump(200ms);
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{L"Calling " + Name() + L"...[Cancel]"});
    EXPECT_EQ(ShownButtons(), std::vector<std::wstring>{L"Hang up Call"});
    EXPECT_EQ(Background(), kNormalBackground);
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
    gui_.AdvanceBy(1000ms);
    EXPECT_EQ(Row()->GetDurationLabel(),
              gui::LocalCallListItem::FormatDuration(call_->GetDuration()));
    Screenshot("row-connected.png");

    Step();
    Click(FindButton("Hold Call"));
    // The callee asks for the hold again later (491).
    gui_.AdvanceBy(4100ms);
    ASSERT_TRUE(AwaitState(State::kOnHold)) << Logs();
    EXPECT_EQ(ShownButtons(),
              (std::vector<std::wstring>{L"Activate Transfer", L"Resume Call", L"Hang up Call"}));
    EXPECT_EQ(Background(), kNormalBackground);
    EXPECT_EQ(Row()->GetStatusLabel(), call_->GetStateText());
    Screenshot("row-held.png");

    Step();
    Click(FindButton("Resume Call"));
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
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
    guitest::Pump(100ms);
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
    CallIn(caller.from, caller.header);
    ASSERT_TRUE(AwaitState(State::kRinging)) << Logs();
    ASSERT_NE(Row(), nullptr);
    EXPECT_EQ(Row()->GetNameLabel(), caller.name);
    EXPECT_EQ(Row()->GetInitialTargetName(), caller.target);
    EXPECT_EQ(Row()->GetMetaInfoLabel(), caller.meta);
    EXPECT_EQ(ShownCards(),
              std::vector<std::wstring>{caller.name + L" is calling. [Answer][Decline]"});
    EXPECT_EQ(Background(), kFailedBackground);
    EXPECT_EQ(ShownButtons(),
              (std::vector<std::wstring>{L"Answer Call", L"Hang up Call", L"Mute Ringer"}));
    if (caller.label == "named") Screenshot("row-incoming.png");

    Click(FindButton("Answer Call"));
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{});
    EXPECT_EQ(Background(), kConnectedBackground);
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
               L"Anonymous", L"", L""}),
    [](const testing::TestParamInfo<Caller>& info) { return info.param.label; });

}  // namespace
