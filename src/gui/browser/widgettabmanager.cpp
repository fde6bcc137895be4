#include "browser/widgettabmanager.h"

#include <any>
#include <map>

#include <wx/app.h>
#include <wx/thread.h>
#include <wx/wupdlock.h>

#include "browser/cefappimpl.h"
#include "browser/collaborationmanager.h"
#include "browser/collaborationtabpage.h"
#include "browser/kolvexmanager.h"
#include "browser/kolvextabpage.h"
#include "browser/widgettabpage.h"
#include "browser/widgettabpagemanager.h"
#include "browser/widgettabplan.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/notificationbase.h"
#include "engine/core/notificationcentre.h"
#include "engine/core/signoutreason.h"
#include "engine/core/useraccountevent.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "views/tabcontrol.h"

namespace gui {

namespace {

orlisk::LogChannel g_widgetTabsChannel(L"WIDGETTABMANAGER");

const std::wstring kChatsPage = L"_MoxtraCollab";
const std::wstring kKolvexPage = L"_MoxtraKolvex";

bool HasLocalServer() { return InitializeCef()->GetBridgeSettings().localApiPort != 0; }

int SignOutReasonOf(const mdl::UserAccountEvent& event) {
    return event.details != nullptr ? event.details->leaveReason : -1;
}

}  // namespace

WidgetTabManager::WidgetTabManager(TabControl& tabs, WidgetTabServices services)
    : tabs_(tabs),
      services_(std::move(services)),
      self_(std::make_shared<WidgetTabManager*>(this)) {
    IViewServices* view = GetViewServices();
    settings_ = view->GetRemoteSettings();
    CreatePages();
    remoteSettings_ = view->ConnectRemoteSettingsUpdated([this] { OnSettingsChanged(); });
    accountEvents_ =
        view->ConnectAccountEvent([this](std::shared_ptr<mdl::UserAccountEvent> event) {
            if (event != nullptr) OnUserAccountEvent(*event);
        });
}

WidgetTabManager::~WidgetTabManager() {
    *self_ = nullptr;
    RemovePages();
}

bool WidgetTabManager::UsesExternalKolvexUrl() const {
    return WidgetTabPlan::UsesExternalKolvexUrl(*settings_);
}

void WidgetTabManager::CreatePages() {
    if (created_) return;
    notifications_ = mdl::NotificationCentre::Instance()->Connect(
        [self = std::weak_ptr<WidgetTabManager*>(self_)](
            std::shared_ptr<mdl::NotificationBase> notification) {
            if (wxIsMainThread()) {
                if (auto alive = self.lock(); alive && *alive)
                    (*alive)->OnNotification(notification);
                return;
            }
            // The tabs are windows: another thread's notice is handled on the GUI thread.
            wxTheApp->CallAfter([self, notification] {
                if (auto alive = self.lock(); alive && *alive)
                    (*alive)->OnNotification(notification);
            });
        });
    wxWindow* parent = tabs_.GetParent();
    wxWindowUpdateLocker freeze(parent);
    const WidgetTabPlan plan = WidgetTabPlan::For(*settings_, HasLocalServer());
    if (plan.chats) {
        auto* page = new CollaborationTabPage(&tabs_, L"", kChatsPage, services_.windowFactory);
        pages_.push_back(page);
        collaboration_ =
            std::make_unique<CollaborationManager>(this, page, L"timeline.html", services_);
        collaboration_->Start();
    }
    if (plan.kolvex) {
        auto* page = new KolvexTabPage(&tabs_, L"", kKolvexPage, services_.windowFactory);
        pages_.push_back(page);
        kolvex_ = std::make_unique<KolvexManager>(this, page, services_);
        kolvex_->Start();
    }
    for (const std::wstring& address : plan.widgets) {
        auto* page = new WidgetTabPage(&tabs_, L"", L"", address, address, services_.windowFactory);
        pages_.push_back(page);
        auto manager = std::make_unique<WidgetTabPageManager>(this, page);
        manager->Start();
        widgetManagers_.push_back(std::move(manager));
    }
    parent->Refresh();
    created_ = true;
    ORLISK_LOG(g_widgetTabsChannel, orlisk::sev::info)
        << L"WidgetTabManager::CreatePages: " << pages_.size() << L" web tabs";
}

void WidgetTabManager::RemovePages() {
    if (!created_) return;
    notifications_.disconnect();
    if (collaboration_) collaboration_->Stop();
    collaboration_.reset();
    if (kolvex_) kolvex_->Stop();
    kolvex_.reset();
    for (const auto& manager : widgetManagers_) manager->Stop();
    widgetManagers_.clear();
    for (WidgetTabPage* page : pages_) {
        const size_t index = tabs_.IndexOfPage(page);
        if (index != static_cast<size_t>(-1)) tabs_.DeletePage(index);
    }
    pages_.clear();
    created_ = false;
    ORLISK_LOG(g_widgetTabsChannel, orlisk::sev::info) << L"WidgetTabManager::RemovePages: done";
}

TabPage* WidgetTabManager::FindTabPage(const std::wstring& pageName) const {
    for (WidgetTabPage* page : pages_)
        if (page->GetPageName() == pageName) return page;
    return nullptr;
}

void WidgetTabManager::ActivateTab(const std::wstring& pageName) {
    if (TabPage* page = FindTabPage(pageName)) tabs_.SelectPage(page);
}

void WidgetTabManager::RunInTab(const std::wstring& pageName, const std::wstring& script) {
    auto* page = dynamic_cast<WidgetTabPage*>(FindTabPage(pageName));
    if (page == nullptr) return;
    tabs_.SelectPage(page);
    page->ExecuteScript(script);
}

void WidgetTabManager::OpenConversationWith(const std::wstring& address) {
    if (collaboration_) collaboration_->OpenConversationWith(address);
}

void WidgetTabManager::OnSettingsChanged() {
    const auto old = settings_;
    settings_ = GetViewServices()->GetRemoteSettings();
    OnRemoteSettingsUpdated(*old, *settings_);
}

void WidgetTabManager::OnRemoteSettingsUpdated(const mdl::IRemoteSettings& old,
                                               const mdl::IRemoteSettings& now) {
    const auto featureChanged = [&](const wchar_t* name) {
        return old.IsFeatureEnabled(name) != now.IsFeatureEnabled(name);
    };
    if (created_ && old.GetWidgets() == now.GetWidgets() && !featureChanged(L"collaboration") &&
        !featureChanged(L"kolvexCollaboration"))
        return;
    RemovePages();
    CreatePages();
}

void WidgetTabManager::OnUserAccountEvent(const mdl::UserAccountEvent& event) {
    const int reason = SignOutReasonOf(event);
    const auto is = [reason](mdl::SignOutReason r) { return reason == static_cast<int>(r); };
    switch (event.type) {
        case mdl::UserAccountEvent::kCreated: RemovePages(); break;
        case mdl::UserAccountEvent::kIdle:
            if (is(mdl::SignOutReason::kUserDisabled) || is(mdl::SignOutReason::kPasswordExpired) ||
                is(mdl::SignOutReason::kUserRequest))
                RemovePages();
            break;
        case mdl::UserAccountEvent::kUnregistered:
            if (is(mdl::SignOutReason::kUserRequest)) RemovePages();
            break;
        default: break;
    }
}

void WidgetTabManager::OnNotification(const std::shared_ptr<mdl::NotificationBase>& notification) {
    if (notification == nullptr || notification->GetName() != L"COLLAB_ACTIVATE_TAB") return;
    using Values = std::map<std::wstring, std::wstring>;
    const auto* values = std::any_cast<Values>(&notification->GetValue());
    if (values == nullptr) return;
    const auto value = [values](const wchar_t* key) {
        const auto found = values->find(key);
        return found != values->end() ? found->second : std::wstring();
    };
    const std::wstring tab = value(L"tabId");
    ActivateTab(tab);
    auto* page = dynamic_cast<WidgetTabPage*>(FindTabPage(tab));
    if (page == nullptr) return;
    // The conversation's id is page data: it enters the script only as a JSON string.
    page->ExecuteScript(
        L"startTimelineUsingService(" +
        orlisk::Utf8ToWideString(orlisk::JsonQuote(orlisk::ToNarrowString(value(L"binderId")))) +
        L");");
}

}  // namespace gui
