#include "views/attendantview.h"

#include <wx/menu.h>
#include <wx/sizer.h>

#include "engine/core/iremotesettings.h"
#include "engine/core/settingschangeset.h"
#include "engine/settings/iappsettingsmanager.h"
#include "presence/zirudermanager.h"
#include "presence/ziruderpanel.h"
#include "toolkit/abstractpanel.h"
#include "toolkit/splitterwindow.h"
#include "views/attendantviewtabcontrol.h"
#include "views/attendantviewtabpanel.h"
#include "views/icallselection.h"
#include "views/menuids.h"
#include "views/menukeyboardhelper.h"
#include "views/queueinfopanel.h"
#include "views/standardview.h"
#include "views/tabpage.h"
#include "views/viewownpresenceservices.h"

namespace gui {

namespace {

// The splitter's minimum pane width and the sash's default place.
constexpr int kPaneWidth = 460;
constexpr int kCallListMinWidth = 440;
constexpr int kCollaborationWidth = 1050;
const wxSize kMinSize(750, 500);
const std::wstring kSashKey = L"/view/Attendant/sash";

}  // namespace

AttendantView::AttendantView(boost::weak_ptr<mdl::IZiruDerManager> cards)
    : AbstractView(nullptr, wxVERTICAL, 12, true),
      cards_(cards.expired() ? mdl::ZiruDerManager::OfApplication() : std::move(cards)) {}

AttendantView::~AttendantView() = default;

void AttendantView::BuildLayout() {
    CreateMenuBar();
    AbstractPanel* content = GetContentPanel();
    auto* column = new wxBoxSizer(wxVERTICAL);
    content->GetMainSizer()->Add(column, 1, wxEXPAND, 0);
    column->Add(new QueueInfoPanel(content), 0, wxEXPAND);
    new ZiruDerPanel(
        cards_, content, column, wxHORIZONTAL,
        std::make_unique<ViewOwnPresenceServices>(cards_, GetViewServices()->GetSettingsManager()));
    splitter_ = new SplitterWindow(content, kPaneWidth, GetViewName());
    column->Add(splitter_, 1, wxEXPAND | wxALL, 5);

    AbstractPanel* left = splitter_->GetLeftPanel();
    auto* calls = new wxBoxSizer(wxVERTICAL);
    left->GetMainSizer()->Add(calls, 1, wxEXPAND | wxLEFT, 10);
    calls->AddSpacer(10);
    AddSeparatorLine(left, calls);
    wxWindow* list = StandardView::MakeStrip(StandardView::Strip::CallList, *this, *left);
    if (list != nullptr) {
        if (list->GetContainingSizer() != nullptr) list->GetContainingSizer()->Detach(list);
        calls->Add(list, 1, wxEXPAND);
        list->SetMinSize(wxSize(kCallListMinWidth, -1));
        parts_.SetCallList(list);
    }
    calls->AddSpacer(1);

    AbstractPanel* right = splitter_->GetRightPanel();
    auto* notebook = new wxBoxSizer(wxVERTICAL);
    right->GetMainSizer()->Add(notebook, 1, wxEXPAND);
    dialField_ = StandardView::MakeStrip(StandardView::Strip::Dial, *this, *right);
    if (dialField_ != nullptr) {
        if (dialField_->GetContainingSizer() != nullptr)
            dialField_->GetContainingSizer()->Detach(dialField_);
        notebook->Add(dialField_, 0, wxEXPAND);
    }
    notebook->AddSpacer(10);
    tabPanel_ = new AttendantViewTabPanel(*this, right, notebook);
    parts_.SetDialField(dialField_);
    parts_.SetContactList(tabPanel_->GetTabControl()->GetContactsPage());

    transfers_ = std::make_unique<MenuKeyboardHelper>(*this);
    SetMinSize(kMinSize);
    ApplyCollaborationWidth();
    if (auto* selection = dynamic_cast<ICallSelection*>(list))
        callRow_ = selection->ConnectCurrentCallChanged([this] { RefreshContactRows(); });
    RefreshContactRows();
    if (wxWindow* audio = StandardView::MakeStrip(StandardView::Strip::Audio, *this, *content)) {
        if (audio->GetContainingSizer() == nullptr) content->GetMainSizer()->Add(audio, 0, 0);
    }
}

TabControl* AttendantView::GetTabControl() {
    return tabPanel_ != nullptr ? tabPanel_->GetTabControl() : nullptr;
}

void AttendantView::FocusDialField() {
    if (dialField_ != nullptr) dialField_->SetFocus();
}

void AttendantView::OnRemoteSettingsUpdated() {
    AbstractView::OnRemoteSettingsUpdated();
    ApplyCollaborationWidth();
}

void AttendantView::ApplyCollaborationWidth() {
    const auto settings = GetViewServices()->GetRemoteSettings();
    if (settings->IsFeatureEnabled(L"kolvexCollaboration") ||
        settings->IsFeatureEnabled(L"collaboration"))
        SetMinimumWidth(kCollaborationWidth);
}

void AttendantView::ShowMissedCalls() {
    auto* tabs = static_cast<AttendantViewTabControl*>(GetTabControl());
    if (TabPage* log = tabs != nullptr ? tabs->GetLogPage() : nullptr) log->ShowMissedCalls();
}

void AttendantView::ShowHistoryPage() {
    auto* tabs = static_cast<AttendantViewTabControl*>(GetTabControl());
    if (TabPage* log = tabs != nullptr ? tabs->GetLogPage() : nullptr) log->ShowInbox();
}

void AttendantView::CheckViewMenuItem() {
    if (GetMenuBar() == nullptr) return;
    if (wxMenuItem* item = GetMenuBar()->FindItem(menuid::kAttendantView)) item->Check(true);
}

void AttendantView::RestoreState() {
    AbstractView::RestoreState();
    SetSashPosition(GetViewServices()->GetSettingsManager().GetInt(kSashKey, -1));
}

void AttendantView::SaveState() {
    AbstractView::SaveState();
    if (splitter_ != nullptr) {
        mdl::SettingsChangeSet(GetViewServices()->GetSettingsManager(), 1)
            .SetInt(kSashKey, splitter_->GetSashPosition());
    }
}

void AttendantView::SetSashPosition(int position) {
    if (splitter_ != nullptr) splitter_->SetSashPosition(position == -1 ? kPaneWidth : position);
}

}  // namespace gui
