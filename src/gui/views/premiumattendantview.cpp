#include "views/premiumattendantview.h"

#include <wx/menu.h>
#include <wx/sizer.h>

#include "engine/settings/iappsettingsmanager.h"
#include "presence/zirudermanager.h"
#include "presence/ziruderpanel.h"
#include "toolkit/abstractpanel.h"
#include "toolkit/windowfreezer.h"
#include "views/menuids.h"
#include "views/premiumattendantviewtabcontrol.h"
#include "views/premiumattendantviewtabpanel.h"
#include "views/queueinfopanel.h"
#include "views/standardview.h"
#include "views/tabpage.h"
#include "views/viewownpresenceservices.h"

namespace gui {

namespace {

const wxSize kMinSize(370, 500);
const std::wstring kShowQueueKey = L"/general/show-queue-in-standard";

}  // namespace

PremiumAttendantView::PremiumAttendantView() : AbstractView(nullptr, wxVERTICAL, 12, false) {}

PremiumAttendantView::~PremiumAttendantView() = default;

void PremiumAttendantView::BuildLayout() {
    CreateMenuBar();
    CreateToolBar(-1, wxID_ANY, "toolbar");
    AbstractPanel* content = GetContentPanel();
    queuePanel_ = new QueueInfoPanel(content);
    content->GetMainSizer()->Add(queuePanel_, 0, wxEXPAND);
    OnShowQueueSettingChanged();
    queueSetting_ = GetViewServices()->GetSettingsManager().ConnectSettingChanged(
        kShowQueueKey, [this] { OnShowQueueSettingChanged(); });
    const auto registry = mdl::ZiruDerManager::OfApplication();
    new ZiruDerPanel(registry, content, content->GetMainSizer(), wxHORIZONTAL,
                     std::make_unique<ViewOwnPresenceServices>(
                         registry, GetViewServices()->GetSettingsManager()));
    AddSeparatorLine(content, nullptr);
    dialField_ = StandardView::MakeStrip(StandardView::Strip::Dial, *this, *content);
    if (dialField_ != nullptr && dialField_->GetContainingSizer() == nullptr)
        content->GetMainSizer()->Add(dialField_, 0, wxEXPAND);
    tabPanel_ = new PremiumAttendantViewTabPanel(*this, content);
    parts_.SetDialField(dialField_);
    parts_.SetContactList(tabPanel_->GetTabControl()->GetContactsPage());
    SetMinSize(kMinSize);
    if (wxWindow* audio = StandardView::MakeStrip(StandardView::Strip::Audio, *this, *content)) {
        if (audio->GetContainingSizer() == nullptr) content->GetMainSizer()->Add(audio, 0, 0);
    }
}

void PremiumAttendantView::OnShowQueueSettingChanged() {
    const bool show = GetViewServices()->GetSettingsManager().GetBool(kShowQueueKey, false);
    AbstractPanel* content = GetContentPanel();
    WindowFreezer freezer(content);
    content->GetMainSizer()->Show(queuePanel_, show, false);
    content->Layout();
}

TabControl* PremiumAttendantView::GetTabControl() {
    return tabPanel_ != nullptr ? tabPanel_->GetTabControl() : nullptr;
}

void PremiumAttendantView::FocusDialField() {
    if (dialField_ != nullptr) dialField_->SetFocus();
}

void PremiumAttendantView::ShowMissedCalls() {
    auto* tabs = static_cast<PremiumAttendantViewTabControl*>(GetTabControl());
    if (TabPage* log = tabs != nullptr ? tabs->GetLogPage() : nullptr) log->ShowMissedCalls();
}

void PremiumAttendantView::ShowHistoryPage() {
    auto* tabs = static_cast<PremiumAttendantViewTabControl*>(GetTabControl());
    if (TabPage* log = tabs != nullptr ? tabs->GetLogPage() : nullptr) log->ShowInbox();
}

void PremiumAttendantView::CheckViewMenuItem() {
    if (GetMenuBar() == nullptr) return;
    if (wxMenuItem* item = GetMenuBar()->FindItem(menuid::kPremiumAttendantView)) item->Check(true);
}

}  // namespace gui
