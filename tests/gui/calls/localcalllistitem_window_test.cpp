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
#include "callsippfixture.h"
#include "engine/calls/callsdpchannel.h"
#include "engine/calls/localcallchannel.h"
#include "engine/calls/silentalerthandler.h"
#include "engine/core/icontact.h"
#include "engine/media/sdpchannel.h"
#include "kit/frametest.h"
#include "kit/guienvironment.h"
#include "kit/simplelist.h"
#include "presence/iziruderitem.h"
#include "presence/iziruderitemmember.h"
#include "presence/zirudermanager.h"
#include "presence/ziruderpanel.h"
#include "sip_manager/ua/sessionfactory.h"
#include "support/fakelocalcallmanager.h"
#include "toolkit/bitmapbuttonex.h"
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
                Observe(std::make_shared<mdl::LocalCallChannel>(
                    L"0", account_, alerts_,
                    std::make_unique<mdl::CallSdpChannel>(std::move(sdp), engine_), L"", -1));
                AddRow(call_);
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

    gui::LocalCallListItem* AddRow(std::shared_ptr<mdl::ILocalCallChannel> call) {
        auto* row = new gui::LocalCallListItem(list_, list_, std::move(call), false,
                                               gui::LocalCallListItem::Services{
                                                   .alerts = alerts_.get(),
                                                   .localCalls = &retries_,
                                                   .cards = cards_,
                                                   .notices = &notices_,
                                               });
        list_->AddItem(row);
        frame_->Layout();
        return row;
    }
    // The row of the observed call; none once the list removed it.
    gui::LocalCallListItem* Row() const {
        for (gui::ListItem* item : list_->GetItems()) {
            auto* row = dynamic_cast<gui::LocalCallListItem*>(item);
            if (row != nullptr && row->GetChannel() == call_) return row;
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
        // Card links act one loop turn after the click.
        gui_.RunPending();
    }
    void Screenshot(const std::string& name) {
        guitest::Pump(200ms);
        ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / name));
    }

    boost::shared_ptr<mdl::ZiruDerManager> cards_ = boost::make_shared<mdl::ZiruDerManager>();
    RecordingNotices notices_;
    RetryingCallManager retries_{*this};
    wxFrame* frame_ = nullptr;
    guitest::SimpleList* list_ = nullptr;
    boost::signals2::connection newSession_;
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
        {"403", "Forbidden", L"Forbidden", L"!You are not authorized[Retry]", "error looping"},
        {"404", "Not Found", L"Unknown user", L"!The user is unknown[Retry]", "error looping"},
        {"480", "Temporarily Unavailable", L"User unavailable", L"!The user is unavailable[Retry]",
         "error looping"},
        {"486", "Busy Here", L"Busy", L"!The user is busy[Retry]", "busy"},
        {"488", "Not Acceptable Here", L"Incompatible media or encryption",
         L"!Incompatible media or encryption[Retry]", "error looping"},
        {"500", "Server Internal Error", L"Failed", L"!The call failed[Retry][more...]",
         "error looping", L"Received an error message: 500\nReason: Server Internal Error"},
        {"603", "Decline", L"Declined", L"!The user declined your call[Retry]", "busy"},
        {"599", "Odd & %2% Reason", L"Failed", L"!The call failed[Retry][more...]", "error looping",
         L"Received an error message: 599\nReason: Odd & %2% Reason"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        alerts_->heard.clear();
        heard_.clear();
        CallSipp("invite_refused_uas.xml",
                 {{"STATUS", c.status}, {"REASON", c.reason}, {"RING_MS", "100"}});
        ASSERT_TRUE(AwaitState(State::kFailed)) << Logs();
        EXPECT_EQ(Row()->GetStatusLabel(), c.title);
        EXPECT_EQ(ShownCards(), std::vector<std::wstring>{c.card});
        EXPECT_EQ(alerts_->heard, (Lines{c.tone}));
        EXPECT_EQ(Background(), kFailedBackground);
        if (std::string(c.status) == "486") Screenshot("row-failed.png");
        if (!c.details.empty()) {
            gui::LinkButton* more = FindLink("more...");
            ASSERT_NE(more, nullptr);
            Click(more);
            EXPECT_EQ(notices_.shown, std::vector<std::wstring>{c.details});
            notices_.shown.clear();
        }
        // The call hangs itself up after showing its failure; the tone stops with it.
        gui_.AdvanceBy(5000ms);
        ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
        EXPECT_EQ(alerts_->heard.back(), "stop");
        gui_.AdvanceBy(1000ms);
        EXPECT_EQ(Row(), nullptr);
        for (mdl::IZiruDerItem* card : cards_->GetItems()) card->RequestClose();
        ASSERT_TRUE(AwaitSipps()) << Logs();
    }
}

// The Retry link of the failure card places a new call to the same party.
TEST_F(LocalCallRowTest, TheRetryLinkCallsThePartyAgain) {
    CallSipp("invite_refused_uas.xml",
             {{"STATUS", "486"}, {"REASON", "Busy Here"}, {"RING_MS", "100"}}, {"-m", "2"});
    ASSERT_TRUE(AwaitState(State::kFailed)) << Logs();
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

}  // namespace
