#pragma once

// The row of a call on this computer in a list window under Xvfb, each row over a real call of
// the call channel against SIPp on loopback (the real SDP channel and voice engine, the call
// state machine on a virtual-time loop).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <boost/make_shared.hpp>

#include "appservices/inotificationmanager.h"
#include "calls/iexternalapplicationhelper.h"
#include "calls/localcalllistitem.h"
#include "calls/localcontactlookup.h"
#include "callsippfixture.h"
#include "engine/account/appstatemanager.h"
#include "engine/calls/callchannelfactory.h"
#include "engine/calls/callsdpchannel.h"
#include "engine/calls/intercomcallchannel.h"
#include "engine/calls/invitereader.h"
#include "engine/calls/localcallchannel.h"
#include "engine/calls/silentalerthandler.h"
#include "engine/contacts/contactservices.h"
#include "engine/core/icontact.h"
#include "engine/media/sdpchannel.h"
#include "engine/media/voiceengine.h"
#include "engine/proxy/localcallchannelproxy.h"
#include "engine/remotesettings/remotesettings.h"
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
#include "support/memoryvcardcache.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/bitmapgauge.h"
#include "toolkit/linkbutton.h"
#include "views/calloptions.h"

namespace callstest {

using namespace std::chrono_literals;
using State = mdl::ILocalCallChannel::State;

struct RecordingNotices final : mdl::INotificationManager {
    void ShowNotification(const std::wstring& text) override { shown.push_back(text); }
    std::vector<std::wstring> shown;
};

class LocalCallRowTest;

using testsupport::ScriptedContactSearch;

// The Retry link's manager: places the call again as a real call of the fixture. It lists the
// calls a test gives it, and places calls that replace another dialog as real calls too.
class RetryingCallManager final : public testsupport::FakeLocalCallManager {
public:
    explicit RetryingCallManager(LocalCallRowTest& test) : test_(test) {}
    ChannelPtr CreateOutgoing(const sip::NameAddr& target, bool holdOthers) override;
    ChannelPtr CreateOutgoing(const sip::NameAddr& target, const mdl::ReplaceCallInfo* replace,
                              bool startAtOnce, int direction, mdl::AnswerMode answerMode,
                              bool holdOthers) override;
    ChannelPtr GetCall(const std::wstring& name) override {
        const auto found = listed.find(name);
        return found != listed.end() ? found->second : nullptr;
    }
    std::vector<std::shared_ptr<mdl::LocalCallChannel>> placed;
    std::map<std::wstring, ChannelPtr> listed;

private:
    LocalCallRowTest& test_;
};

class LocalCallRowTest : public CallSippFixture {
public:
    LocalCallRowTest() : CallSippFixture({"PCMU", "telephone-event"}) {}

    std::shared_ptr<mdl::LocalCallChannel> PlaceCall(const sip::NameAddr& target) {
        return Place(target, L"2");
    }
    using CallSippFixture::Place;
    // The calls' parties learn their cards through the account's contact services; without a
    // "/server/address" setting no party has a card.
    mdl::IContactServices* GetContactServices() override { return &contactServices_; }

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
                // The identity the server asserts names the caller, as the call manager lets it.
                call->GetRemoteContact()->GetContact()->UpdateFromMessage(invite);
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
        // A call goes before the user agent whose dialogs it reads as it ends.
        shown_.reset();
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
        auto* row =
            new gui::LocalCallListItem(list_, list_, std::move(call), false,
                                       gui::LocalCallListItem::Services{
                                           .alerts = alerts_.get(),
                                           .localCalls = &retries_,
                                           .appState = &appState_,
                                           .settings = &settings_,
                                           .cards = cards_,
                                           .notices = &notices_,
                                           .contacts = contacts_.get(),
                                           .callOptions = &options_,
                                           .remoteSettings = [this] { return provisioned_; },
                                           .meet = meet_,
                                           .remoteParty = RemoteParty(),
                                           .applications = [this] { return applications_; },
                                           .attendantView = [this] { return attendantView_; },
                                           .sharedCards = sharedCards_,
                                       });
        panelWhenMade_ = row->GetTargetInfoPanel() != nullptr;
        list_->AddItem(row);
        // The list shows the details and buttons of the row it selects.
        if (selectRows_) list_->SelectItem(row, true);
        const wxWindowList& children = row->GetChildren();
        buttonsWhenAdded_ = std::count_if(children.begin(), children.end(), [](wxWindow* child) {
            return dynamic_cast<wxBitmapButtonEx*>(child) != nullptr;
        });
        frame_->Layout();
        return row;
    }
    std::function<gui::TargetInfoPanel::Services()> RemoteParty() const {
        if (!remoteParty_) return {};
        return [] { return gui::TargetInfoPanel::Services{}; };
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
        // The row's colour is read from the screen: it must have painted the state.
        guitest::AwaitPainted();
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
    // Whether the screen shows the row's duration.
    bool DurationShown() const {
        return Row()->FindWindow(gui::LocalCallListItem::kDurationId)->IsShownOnScreen();
    }
    // Whether the screen shows the row's line to move the call: its words and its choice.
    bool MoveLineShown() const {
        const wxWindow* choice = Row()->GetMoveChoice();
        const wxWindow* words = Row()->FindWindowByLabel("Move this call to: ");
        if (choice == nullptr || words == nullptr) return false;
        EXPECT_EQ(choice->IsShownOnScreen(), words->IsShownOnScreen());
        return choice->IsShownOnScreen();
    }
    // Three answer places: the rows offer to move their calls to two of them.
    void ProvisionAnswerPlaces() {
        provisioned_ = std::make_shared<mdl::RemoteSettings>(
            "<user-info><user-settings><user-id>alice</user-id><answerplaces>"
            "<answerplace type=\"soft\" label=\"This computer\" uri=\"sip:alice@lab.test\"/>"
            "<answerplace type=\"mobile\" label=\"Mobile\" uri=\"sip:+4917012@lab.test\"/>"
            "<answerplace type=\"desktop\" label=\"Desk phone\" uri=\"sip:desk@lab.test\"/>"
            "</answerplaces></user-settings></user-info>");
    }
    // Whether the row marks the caller's identity as asserted by the server.
    bool ShowsAssertedIdentity() const {
        for (wxWindow* child : Row()->GetChildren())
            if (dynamic_cast<wxStaticBitmap*>(child) != nullptr &&
                child->GetToolTipText() == "The identity is asserted by the server")
                return true;
        return false;
    }
    // The row's buttons, shown or not, in the row's order.
    std::vector<wxBitmapButtonEx*> AllButtons() const {
        std::vector<wxBitmapButtonEx*> all;
        for (wxWindow* child : Row()->GetChildren())
            if (auto* button = dynamic_cast<wxBitmapButtonEx*>(child)) all.push_back(button);
        return all;
    }
    wxBitmapButtonEx* FindButton(const wxString& toolTip) const {
        for (wxWindow* child : Row()->GetChildren()) {
            auto* button = dynamic_cast<wxBitmapButtonEx*>(child);
            if (button != nullptr && button->IsShown() && button->GetToolTipText() == toolTip)
                return button;
        }
        return nullptr;
    }
    // Runs the calls, moving the loop's clock on a tick at a time, until `line` was heard; for
    // what the calls do on their next ticks.
    bool AwaitTicking(const std::string& line) {
        return AwaitTicking(
            [&] { return std::find(heard_.begin(), heard_.end(), line) != heard_.end(); });
    }
    bool AwaitTicking(const std::function<bool()>& done) {
        for (int tick = 0; tick < 400; ++tick) {
            if (gui_.RunUntil(done, 20ms)) return true;
            gui_.AdvanceBy(100ms);
        }
        return false;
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
        guitest::Click(window);
        // Card links act on a timer after the click.
        gui_.AdvanceBy(20ms);
    }
    void Screenshot(const std::string& name) {
        guitest::AwaitPainted();
        ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / name));
    }

    boost::shared_ptr<mdl::ZiruDerManager> cards_ = boost::make_shared<mdl::ZiruDerManager>();
    // The account's transfer in progress, the next transfer's flags, the provisioned settings
    // the rows read and the meet they add calls to (none unless a test gives one).
    mdl::AppStateManager appState_;
    mdl::CallOptions options_;
    std::shared_ptr<const mdl::IRemoteSettings> provisioned_;
    std::shared_ptr<mdl::adhocconf::IAdHocConfChannel> meet_;
    // The user's external applications the rows offer (none unless a test gives them).
    mdl::IExternalApplicationHelper* applications_ = nullptr;
    // Whether the rows are shown in the attendant view.
    bool attendantView_ = false;
    // Rows get a remote-party panel (with no server to ask).
    bool remoteParty_ = false;
    // Whether the last row made had its remote-party panel as its constructor returned.
    bool panelWhenMade_ = false;
    // The buttons the last row made had as it was added (and selected).
    std::ptrdiff_t buttonsWhenAdded_ = 0;
    RecordingNotices notices_;
    // The cards the rows share, as the rows of one call list do.
    std::shared_ptr<gui::SharedCallCards> sharedCards_ = std::make_shared<gui::SharedCallCards>();
    RetryingCallManager retries_{*this};
    std::vector<std::wstring> lookedUp_;
    ScriptedContactSearch* store_ = nullptr;
    std::unique_ptr<gui::LocalContactLookup> contacts_;
    wxFrame* frame_ = nullptr;
    guitest::SimpleList* list_ = nullptr;
    boost::signals2::connection newSession_;
    bool proxied_ = false;
    // Whether a new row is selected at once, as the call list selects the row of a new call.
    bool selectRows_ = true;
    // What the observed call's row holds.
    std::shared_ptr<mdl::ILocalCallChannel> shown_;
    // The cards the server keeps of parties, by address and card address.
    testsupport::MemoryVcardCache cardCache_;
    mdl::ContactServices contactServices_{account_, account_, &cardCache_};
    // Builds the further channels of a proxied call; the fixture is its media account.
    mdl::CallChannelFactory channels_{
        account_, std::shared_ptr<mdl::IMediaAccount>(std::shared_ptr<void>(), this)};
};

inline RetryingCallManager::ChannelPtr RetryingCallManager::CreateOutgoing(
    const sip::NameAddr& target, bool) {
    placed.push_back(test_.PlaceCall(target));
    placed.back()->InitOutgoing();
    return placed.back();
}

inline RetryingCallManager::ChannelPtr RetryingCallManager::CreateOutgoing(
    const sip::NameAddr& target, const mdl::ReplaceCallInfo* replace, bool startAtOnce, int,
    mdl::AnswerMode, bool) {
    placed.push_back(test_.Place(target, L"r" + std::to_wstring(placed.size()), replace));
    if (startAtOnce) placed.back()->InitOutgoing();
    return placed.back();
}

inline const wxColour kFailedBackground(255, 234, 234);
inline const wxColour kConnectedBackground(234, 255, 234);
inline const wxColour kNormalBackground(255, 255, 255);

}  // namespace callstest
