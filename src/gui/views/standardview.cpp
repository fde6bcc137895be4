#include "views/standardview.h"

#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/settings/iappsettingsmanager.h"
#include "orliskutils/logstatement.h"
#include "presence/zirudermanager.h"
#include "presence/ziruderpanel.h"
#include "toolkit/abstractpanel.h"
#include "toolkit/windowfreezer.h"
#include "views/menuids.h"
#include "views/queueinfopanel.h"
#include "views/tabcontrol.h"
#include "views/tabpage.h"
#include "views/viewownpresenceservices.h"

namespace gui {

namespace {

orlisk::LogChannel g_standardViewChannel(L"gui");

constexpr int kStandardMinWidth = 370;
constexpr int kStandardMinHeight = 500;
const std::wstring kShowQueueKey = L"/general/show-queue-in-standard";

// The first control below `parent`, in tab order, that takes the keyboard focus; null for none.
wxWindow* FirstFocusable(wxWindow* parent) {
    for (wxWindow* child : parent->GetChildren()) {
        if (!child->IsShown() || !child->IsEnabled()) continue;
        if (wxWindow* inner = FirstFocusable(child)) return inner;
        if (child->AcceptsFocus()) return child;
    }
    return nullptr;
}

std::array<StandardView::PageMaker, 3>& PageMakers() {
    static std::array<StandardView::PageMaker, 3> makers;
    return makers;
}

std::array<StandardView::StripMaker, 3>& StripMakers() {
    static std::array<StandardView::StripMaker, 3> makers;
    return makers;
}

}  // namespace

StandardView::StandardView(wxWindow* parent) : AbstractView(parent, wxVERTICAL, 12, false) {
    Bind(wxEVT_ACTIVATE, &StandardView::OnActivated, this);
}

StandardView::~StandardView() = default;

void StandardView::SetPageMaker(Slot slot, PageMaker maker) {
    PageMakers()[static_cast<size_t>(slot)] = std::move(maker);
}

void StandardView::SetStripMaker(Strip strip, StripMaker maker) {
    StripMakers()[static_cast<size_t>(strip)] = std::move(maker);
}

wxWindow* StandardView::MakeStrip(Strip strip, AbstractView& view, AbstractPanel& parent) {
    const StripMaker& maker = StripMakers()[static_cast<size_t>(strip)];
    return maker ? maker(view, parent) : nullptr;
}

TabPage* StandardView::MakePage(Slot slot, AbstractView& view, TabControl& tabs) {
    const PageMaker& maker = PageMakers()[static_cast<size_t>(slot)];
    return maker ? maker(view, tabs) : nullptr;
}

void StandardView::AddStrip(Strip strip) {
    AbstractPanel* content = GetContentPanel();
    wxWindow* window = MakeStrip(strip, *this, *content);
    strips_[static_cast<size_t>(strip)] = window;
    if (window != nullptr && window->GetContainingSizer() == nullptr)
        content->GetMainSizer()->Add(window, 0, wxEXPAND);
}

void StandardView::FocusDialField() {
    if (wxWindow* field = GetStrip(Strip::Dial)) field->SetFocus();
}

void StandardView::BuildLayout() {
    CreateMenuBar();
    CreateToolBar(-1, wxID_ANY, "toolbar");
    AbstractPanel* content = GetContentPanel();
    queuePanel_ = new QueueInfoPanel(content);
    content->GetSizer()->Add(queuePanel_, 0, wxEXPAND, 0);
    OnShowQueueSettingChanged();
    queueSetting_ = GetViewServices()->GetSettingsManager().ConnectSettingChanged(
        kShowQueueKey, [this] { OnShowQueueSettingChanged(); });
    // Across the whole width, at its own height.
    const auto registry = mdl::ZiruDerManager::OfApplication();
    new ZiruDerPanel(registry, content, content->GetMainSizer(), wxHORIZONTAL,
                     std::make_unique<ViewOwnPresenceServices>(
                         registry, GetViewServices()->GetSettingsManager()));
    AddStrip(Strip::Dial);
    AddSeparatorLine(content, nullptr);
    BuildNotebook();
    AddStrip(Strip::Audio);
}

void StandardView::BuildSecondWindow() {
    AddStrip(Strip::Dial);
    BuildNotebook();
}

void StandardView::BuildNotebook() {
    AbstractPanel* content = GetContentPanel();
    // Grows both ways: the notebook takes the column's remaining height.
    auto* tabPanel = new AbstractPanel(content, wxHORIZONTAL, 12);
    tabPanel->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    tabs_ = new TabControl(tabPanel);
    for (size_t slot = 0; slot < pages_.size(); ++slot)
        pages_[slot] = MakePage(static_cast<Slot>(slot), *this, *tabs_);
    tabs_->AddWidgetTabs();
    parts_.SetDialField(GetStrip(Strip::Dial));
    parts_.SetCallList(GetPage(Slot::Calls));
    parts_.SetContactList(GetPage(Slot::Contacts));
    requests_[0] = ConnectShowContactsRequest([this] { SelectSlot(Slot::Contacts); });
    requests_[1] = ConnectShowCallsRequest([this] { SelectSlot(Slot::Calls); });
    requests_[2] = ConnectShowLogRequest([this] { SelectSlot(Slot::Log); });

    IViewServices& services = *GetViewServices();
    mdl::ILocalCallManager* calls = services.GetLocalCallManager();
    SelectSlot(calls != nullptr && calls->GetCallsCount() > 0 ? Slot::Calls : Slot::Contacts);
    if (calls != nullptr) {
        callWatch_.push_back(calls->ConnectCallCreated([this](const auto&) { OnCallCreated(); }));
        callWatch_.push_back(
            calls->ConnectCallTerminated([this](const auto& call) { OnCallTerminated(call); }));
    }
    callWatch_.push_back(services.ConnectRemoteCallCreated([this] { OnCallCreated(); }));
    callWatch_.push_back(services.ConnectRemoteCallRemoved([this] { ReturnFromCallsTab(); }));
    callWatch_.push_back(services.ConnectCallPlaced([this] { SelectSlot(Slot::Calls); }));
    SetMinSize(wxSize(kStandardMinWidth, kStandardMinHeight));
}

void StandardView::OnShowQueueSettingChanged() {
    const bool show = GetViewServices()->GetSettingsManager().GetBool(kShowQueueKey, false);
    wxWindow* parent = queuePanel_->GetParent();
    WindowFreezer freezer(parent);
    parent->GetSizer()->Show(queuePanel_, show, false);
    parent->GetSizer()->Layout();
    parent->Refresh(true);
    GetContentPanel()->Layout();
}

bool StandardView::Show(bool show) {
    const bool changed = AbstractView::Show(show);
    if (show) TakeInitialFocus();
    return changed;
}

void StandardView::OnActivated(wxActivateEvent& event) {
    event.Skip();
    if (event.GetActive()) TakeInitialFocus();
}

// GTK gives key presses only to the focused widget of the active window: a window without one
// drops them, and the application's key handling (Enter answers a ringing call) never sees them.
void StandardView::TakeInitialFocus() {
    wxWindow* focus = FindFocus();
    // A dialog of the program keeps its focus.
    if (focus != nullptr && wxGetTopLevelParent(focus) != this) return;
    // Later on, a control the user chose keeps it; the first time, GTK's own pick (the page
    // panel itself) gives way to the page's first control.
    if (focus != nullptr && focusChosen_) return;
    focusChosen_ = true;
    TabPage* page = tabs_ != nullptr ? tabs_->GetCurrentTabPage() : nullptr;
    if (wxWindow* control = page != nullptr ? FirstFocusable(page) : nullptr) {
        control->SetFocus();
    } else if (focus == nullptr) {
        AbstractPanel* content = GetContentPanel();
        content->SetCanFocus(true);
        content->SetFocusIgnoringChildren();
    }
}

void StandardView::ShowMissedCalls() {
    if (TabPage* page = GetPage(Slot::Log)) page->ShowMissedCalls();
}

void StandardView::ShowHistoryPage() {
    if (TabPage* page = GetPage(Slot::Log)) page->ShowInbox();
}

void StandardView::SelectSlot(Slot slot) {
    if (TabPage* page = GetPage(slot)) tabs_->SelectPage(page);
}

void StandardView::SwitchToSlot(Slot slot) {
    if (TabPage* page = GetPage(slot)) tabs_->SwitchToPage(page);
}

std::optional<StandardView::Slot> StandardView::SelectedSlot() const {
    const TabPage* current = tabs_->GetCurrentTabPage();
    for (size_t slot = 0; slot < pages_.size(); ++slot) {
        if (current != nullptr && pages_[slot] == current) return static_cast<Slot>(slot);
    }
    return std::nullopt;
}

void StandardView::OnCallCreated() {
    if (!switchedToCalls_) {
        switchedToCalls_ = true;
        // Coming from Calls itself, the end of the calls leads to the contacts.
        const std::optional<Slot> current = SelectedSlot();
        returnTo_ = current == Slot::Calls ? Slot::Contacts : current;
    }
    SwitchToSlot(Slot::Calls);
}

void StandardView::OnCallTerminated(const std::shared_ptr<mdl::ILocalCallChannel>& call) {
    ReturnFromCallsTab();
    ORLISK_LOG(g_standardViewChannel, orlisk::sev::info)
        << L"StandardView::OnCallTerminated: done with channel "
        << (call != nullptr ? call->GetName() : L"");
}

void StandardView::ReturnFromCallsTab() {
    IViewServices& services = *GetViewServices();
    mdl::ILocalCallManager* calls = services.GetLocalCallManager();
    const size_t local = calls != nullptr ? calls->GetCallsCount() : 0;
    if (local + services.GetRemoteCallCount() != 0) return;
    switchedToCalls_ = false;
    // A page the user chose meanwhile stays.
    if (SelectedSlot() == Slot::Calls && returnTo_) SwitchToSlot(*returnTo_);
}

void StandardView::CheckViewMenuItem() {
    if (GetMenuBar() == nullptr) return;
    if (wxMenuItem* item = GetMenuBar()->FindItem(menuid::kStandardView)) item->Check(true);
}

}  // namespace gui
