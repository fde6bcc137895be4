#include "views/premiumattendantviewtabcontrol.h"

#include "engine/contacts/icontactlistmanager.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/settings/iappsettingsmanager.h"
#include "views/abstractview.h"
#include "views/standardview.h"
#include "views/tabpage.h"

namespace gui {

namespace {

PremiumAttendantViewTabControl::PageMaker& Maker() {
    static PremiumAttendantViewTabControl::PageMaker maker;
    return maker;
}

}  // namespace

PremiumAttendantViewTabControl::PremiumAttendantViewTabControl(AbstractView& view,
                                                               AbstractPanel* owner)
    : TabControl(owner),
      premium_(Maker() ? Maker()(*this) : nullptr),
      contacts_(StandardView::MakePage(StandardView::Slot::Contacts, view, *this)),
      log_(StandardView::MakePage(StandardView::Slot::Log, view, *this)) {
    AddWidgetTabs();
    Select(premium_);
    IViewServices& services = *GetViewServices();
    if (mdl::ILocalCallManager* calls = services.GetLocalCallManager()) {
        watches_.push_back(calls->ConnectCallCreated([this](const auto&) { OnCallCreated(); }));
        watches_.push_back(
            calls->ConnectCallTerminated([this](const auto&) { ReturnFromCallPage(); }));
    }
    watches_.push_back(services.ConnectCallPlaced([this] { Select(premium_); }));
    if (mdl::IContactListManager* contacts = services.GetContactListManager())
        watches_.push_back(contacts->ConnectSearchStarted([this] { OnSearchStarted(); }));
    watches_.push_back(services.ConnectRemoteCallCreated([this] { OnCallCreated(); }));
    watches_.push_back(services.ConnectRemoteCallRemoved([this] { ReturnFromCallPage(); }));
    requests_.emplace_back(view.ConnectShowContactsRequest([this] { Select(contacts_); }));
    requests_.emplace_back(view.ConnectShowCallsRequest([this] { Select(premium_); }));
    requests_.emplace_back(view.ConnectShowLogRequest([this] { Select(log_); }));
}

PremiumAttendantViewTabControl::~PremiumAttendantViewTabControl() = default;

void PremiumAttendantViewTabControl::SetPageMaker(PageMaker maker) { Maker() = std::move(maker); }

void PremiumAttendantViewTabControl::Select(TabPage* page) {
    if (page != nullptr) SelectPage(page);
}

void PremiumAttendantViewTabControl::OnCallCreated() {
    if (!switched_) {
        switched_ = true;
        // The contacts page is where the user goes during a call, never where the end leads.
        TabPage* current = GetCurrentTabPage();
        returnTo_ = current == contacts_ ? premium_ : current;
    }
    SwitchToPage(premium_);
}

void PremiumAttendantViewTabControl::ReturnFromCallPage() {
    IViewServices& services = *GetViewServices();
    mdl::ILocalCallManager* calls = services.GetLocalCallManager();
    const size_t local = calls != nullptr ? calls->GetCallsCount() : 0;
    if (local + services.GetRemoteCallCount() != 0) return;
    switched_ = false;
    // A web or history page the user chose meanwhile stays.
    if (contacts_ != nullptr && GetCurrentTabPage() == contacts_) SwitchToPage(returnTo_);
}

void PremiumAttendantViewTabControl::OnSearchStarted() {
    IViewServices& services = *GetViewServices();
    if (services.GetSettingsManager().GetLogApi2(false)) {
        if (AbstractView* main = services.GetMainView()) main->ShowContacts(false);
    } else if (log_ == nullptr || GetCurrentTabPage() != log_) {
        Select(contacts_);
    }
}

}  // namespace gui
