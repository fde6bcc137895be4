#include "views/acdview.h"

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statline.h>

#include "engine/core/addressutils.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/settingschangeset.h"
#include "engine/core/useraccountevent.h"
#include "engine/media/rtpdirection.h"
#include "engine/settings/iappsettingsmanager.h"
#include "orliskutils/logstatement.h"
#include "presence/iziruderitem.h"
#include "presence/ziruderitem.h"
#include "presence/zirudermanager.h"
#include "presence/ziruderpanel.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/message/parseexception.h"
#include "toolkit/abstractpanel.h"
#include "views/activecallpanel.h"
#include "views/dockingappbar.h"
#include "views/menuids.h"
#include "views/queueinfopanel.h"
#include "views/standardview.h"
#include "views/tabcontrol.h"
#include "views/viewownpresenceservices.h"

namespace gui {

namespace {

orlisk::LogChannel g_acdViewChannel(L"gui");

const std::wstring kDockKey = L"/view/ACD/dock";
const std::wstring kHeightKey = L"/view/ACD/h";
const std::wstring kManagerKey = L"/view/ACD/manager";
constexpr int kDefaultHeight = 520;
// Between the bar and a second window opened below it.
constexpr int kGapBelowBar = 4;
const wxSize kBarMinSize(800, 200);

void AddVerticalLine(wxWindow* parent, wxSizer* sizer) {
    sizer->Add(new wxStaticLine(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL,
                                "staticLine"),
               0, wxEXPAND, 0);
}

}  // namespace

wxBEGIN_EVENT_TABLE(AcdView, wxDockingFrame)
    EVT_MENU_RANGE(menuid::kDockTop, menuid::kDockNone, AcdView::OnDockCommand)
    EVT_BUTTON(menuid::kAcdOpenStandard, AcdView::OnCallButton)
    EVT_BUTTON(menuid::kHelpMe, AcdView::OnHelpMeButton)
    EVT_MAXIMIZE(AcdView::OnMaximize)
wxEND_EVENT_TABLE()

AcdView::AcdView(boost::weak_ptr<mdl::IZiruDerManager> cards)
    : wxDockingFrame(wxHORIZONTAL, 12),
      cards_(cards.expired() ? mdl::ZiruDerManager::OfApplication() : std::move(cards)) {}

AcdView::~AcdView() {
    standardClosing_.disconnect();
    helpAvailable_.disconnect();
    accountEvents_.reset();
}

void AcdView::BuildLayout() {
    CreateMenuBar();
    AbstractPanel* content = GetContentPanel();
    auto* left = new wxBoxSizer(wxVERTICAL);
    content->GetMainSizer()->Add(left, 1, wxEXPAND, 0);
    queuePanel_ = new QueueInfoPanel(content);
    left->Add(queuePanel_, 0, wxEXPAND);
    auto* middle = new wxBoxSizer(wxHORIZONTAL);
    left->Add(middle, 1, wxEXPAND);
    new ZiruDerPanel(
        cards_, content, middle, wxHORIZONTAL,
        std::make_unique<ViewOwnPresenceServices>(cards_, GetViewServices()->GetSettingsManager()));
    AddVerticalLine(content, middle);
    callPanel_ = new ActiveCallPanel(this, content, middle, 12);

    AddVerticalLine(content, content->GetMainSizer());
    auto* column = new wxBoxSizer(wxVERTICAL);
    content->GetMainSizer()->Add(column, 0, wxEXPAND);
    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(buttonRow, 0, 0);
    buttonRow->AddSpacer(3);
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    buttonRow->Add(buttons, 0, wxLEFT, 5);
    helpMe_ = new wxButton(content, menuid::kHelpMe, _("Help Me"), wxDefaultPosition, wxDefaultSize,
                           0, wxDefaultValidator, "button");
    buttons->Add(helpMe_, 0, wxLEFT | wxTOP, 3);
    buttons->AddSpacer(3);
    buttons->Add(new wxButton(content, menuid::kAcdOpenStandard, _("Call..."), wxDefaultPosition,
                              wxDefaultSize, 0, wxDefaultValidator, "button"),
                 0, wxLEFT | wxTOP, 3);
    column->AddStretchSpacer(1);
    if (wxWindow* audio = StandardView::MakeStrip(StandardView::Strip::Audio, *this, *content)) {
        if (audio->GetContainingSizer() != nullptr) audio->GetContainingSizer()->Detach(audio);
        column->Add(audio, 0, wxALL, 3);
    }
    GetSizer()->SetMinSize(kBarMinSize);

    helpAvailable_ = callPanel_->ConnectHelpAvailable([this](bool available) {
        if (available)
            helpMe_->Enable(true);
        else
            helpMe_->Enable(!managerNumber_.empty());
    });
    IViewServices& services = *GetViewServices();
    const auto last = services.GetLastAccountEvent();
    OnAccountEvent(last != nullptr ? last->type : -1);
    accountEvents_ =
        services.ConnectAccountEvent([this](std::shared_ptr<mdl::UserAccountEvent> event) {
            if (event != nullptr) OnAccountEvent(event->type);
        });
    sip::NameAddr help;
    if (callPanel_->GetHelpNumber(help)) helpMe_->Enable(true);
}

void AcdView::OnAccountEvent(int type) {
    if (type == mdl::UserAccountEvent::kRegistered) {
        managerNumber_ = GetViewServices()->GetSettingsManager().GetString(kManagerKey, L"");
        sip::NameAddr help;
        helpMe_->Enable(!managerNumber_.empty() || callPanel_->GetHelpNumber(help));
    } else {
        helpMe_->Enable(false);
    }
}

void AcdView::OnHelpMe() {
    IViewServices& services = *GetViewServices();
    mdl::ILocalCallManager* calls = services.GetLocalCallManager();
    sip::NameAddr target;
    bool found = callPanel_->GetHelpNumber(target);
    // Without a help number on the call, the agent's manager helps.
    if (!found && !managerNumber_.empty()) {
        try {
            mdl::NormalizeContactUri(services.GetRemoteSettings()->GetDomain(L""), managerNumber_,
                                     target);
            found = true;
        } catch (const sip::ParseException& e) {
            ORLISK_LOG(g_acdViewChannel, orlisk::sev::warning)
                << L"AcdView::OnHelpMe: unusable manager number: " << e.what();
        }
    }
    if (found && calls != nullptr) {
        ORLISK_LOG(g_acdViewChannel, orlisk::sev::info) << L"AcdView::OnHelpMe: calling for help";
        calls->CreateOutgoing(target, nullptr, true, mdl::kRtpSendRecv, mdl::AnswerMode::Normal,
                              true);
        return;
    }
    // Owns itself once armed.
    auto* card =
        new mdl::ZiruDerItem(cards_, mdl::ZiruDerItemType::Notice, mdl::ZiruDerCloseMode::Default);
    card->AddTextMember(_("No Help number available").ToStdWstring());
    card->SetIcon(mdl::ZiruDerIcon::Exclamation);
    card->SetAutoClose(mdl::ZiruDerAutoClose::Short);
}

void AcdView::OnHelpMeButton(wxCommandEvent&) { OnHelpMe(); }

void AcdView::OnCallButton(wxCommandEvent&) { OpenStandardWindow(); }

StandardView* AcdView::OpenStandardWindow() {
    if (standard_ != nullptr) {
        if (standard_->IsIconized()) standard_->Iconize(false);
        standard_->Show();
        standard_->SetFocus();
        return standard_;
    }
    standard_ = new StandardView(this);
    standard_->BuildSecondWindow();
    standardClosing_ = standard_->ConnectClosing([this] { standard_ = nullptr; });
    standard_->RestoreState();
    if (GetDockEdge() == wxDockingAppBar::kTop && IsDocked()) {
        const wxRect bar = GetAppBar().GetLastRect();
        const wxPoint at = standard_->GetPosition();
        if (at.y < bar.GetBottom() + 1) standard_->Move(at.x, bar.GetBottom() + 1 + kGapBelowBar);
    }
    standard_->Show();
    return standard_;
}

TabControl* AcdView::GetTabControl() {
    return standard_ != nullptr ? standard_->GetTabControl() : nullptr;
}

void AcdView::CloseForExit() {
    if (standard_ != nullptr) {
        standardClosing_.disconnect();
        standard_->CloseForExit();
        standard_ = nullptr;
    }
    wxDockingFrame::CloseForExit();
}

void AcdView::RefreshContactRows() {
    if (standard_ != nullptr) standard_->RefreshContactRows();
}

void AcdView::ShowMissedCalls() { OpenStandardWindow()->ShowMissedCalls(); }

void AcdView::ShowHistoryPage() { OpenStandardWindow()->OpenInbox(); }

void AcdView::GoToContacts() { OpenStandardWindow()->GoToContacts(); }

void AcdView::GoToCalls() { OpenStandardWindow()->GoToCalls(); }

void AcdView::GoToInputField() {
    GoToContacts();
    standard_->GoToInputField();
}

void AcdView::CheckViewMenuItem() {
    wxMenuBar* bar = GetMenuBar();
    if (bar == nullptr) return;
    if (wxMenuItem* item = bar->FindItem(menuid::kAcdView)) item->Check(true);
    wxMenuItem* standardItem = bar->FindItem(menuid::kStandardView);
    // The View menu is rebuilt around its view items; the Dock submenu stays.
    if (standardItem == nullptr || bar->FindItem(menuid::kDock) != nullptr) return;
    wxMenu* viewMenu = standardItem->GetMenu();
    viewMenu->AppendSeparator();
    dockMenu_ = new wxMenu;
    dockMenu_->AppendCheckItem(menuid::kDockTop, _("&Top"));
    dockMenu_->AppendCheckItem(menuid::kDockBottom, _("&Bottom"));
    dockMenu_->AppendCheckItem(menuid::kDockNone, _("&None"));
    viewMenu->Append(menuid::kDock, _("Dock"), dockMenu_);
    const int edge = GetDockEdge();
    if (edge >= wxDockingAppBar::kTop && edge <= kNoEdge)
        dockMenu_->Check(menuid::kDockTop + edge - wxDockingAppBar::kTop, true);
}

void AcdView::OnDockCommand(wxCommandEvent& event) {
    Dock(wxDockingAppBar::kTop + event.GetId() - menuid::kDockTop);
}

void AcdView::Dock(int edge) {
    if (dockMenu_ != nullptr && edge >= wxDockingAppBar::kTop && edge <= kNoEdge) {
        for (int item = menuid::kDockTop; item <= menuid::kDockNone; ++item)
            dockMenu_->Check(item, item == menuid::kDockTop + edge - wxDockingAppBar::kTop);
    }
    if (edge == GetDockEdge()) return;
    if (edge == kNoEdge) {
        Undock();
        return;
    }
    wxDockingFrame::Dock(edge);
    if (IsDocked()) Fit();
}

void AcdView::RestoreState() {
    mdl::IAppSettingsManager& settings = GetViewServices()->GetSettingsManager();
    const int edge = settings.GetInt(kDockKey, wxDockingAppBar::kTop);
    Dock(edge);
    if (edge == kNoEdge) {
        wxDockingFrame::RestoreState();
        return;
    }
    GetAppBar().SetThickness(settings.GetInt(kHeightKey, kDefaultHeight));
}

void AcdView::SaveState() {
    mdl::IAppSettingsManager& settings = GetViewServices()->GetSettingsManager();
    const int edge = GetDockEdge();
    {
        mdl::SettingsChangeSet changes(settings, 1);
        changes.SetInt(kDockKey, edge);
    }
    if (edge == kNoEdge) {
        wxDockingFrame::SaveState();
        return;
    }
    mdl::SettingsChangeSet changes(settings, 1);
    changes.SetInt(kHeightKey, GetAppBar().GetThickness());
}

void AcdView::OnMaximize(wxMaximizeEvent&) {}

}  // namespace gui
