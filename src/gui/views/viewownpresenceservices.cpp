#include "views/viewownpresenceservices.h"

#include "engine/core/useraccountevent.h"
#include "engine/settings/iappsettingsmanager.h"
#include "views/abstractview.h"
#include "views/iviewservices.h"

namespace gui {

ViewOwnPresenceServices::ViewOwnPresenceServices(boost::weak_ptr<mdl::IZiruDerManager> registry,
                                                 mdl::IAppSettingsManager& settings)
    : registry_(std::move(registry)), settings_(settings) {}

std::shared_ptr<const mdl::IRemoteSettings> ViewOwnPresenceServices::GetRemoteSettings() {
    return GetViewServices()->GetRemoteSettings();
}

std::wstring ViewOwnPresenceServices::GetServerAddress() {
    return GetViewServices()->GetSettingsManager().GetString(L"/server/address", L"");
}

std::wstring ViewOwnPresenceServices::GetUserName() {
    return GetViewServices()->GetSettingsManager().GetString(L"/server/user-name", L"");
}

bool ViewOwnPresenceServices::IsPresenceApiEnabled() {
    return GetViewServices()->GetSettingsManager().GetPresenceApi(false);
}

std::wstring ViewOwnPresenceServices::GetApiTicket(int area) {
    return GetViewServices()->GetApiTicket(area);
}

bool ViewOwnPresenceServices::IsRegistered() { return GetViewServices()->IsRegistered(); }

IOwnPresenceServices::Connection ViewOwnPresenceServices::ConnectAccountEvent(
    std::function<void()> slot) {
    return GetViewServices()->ConnectAccountEvent(
        [slot = std::move(slot)](std::shared_ptr<mdl::UserAccountEvent>) { slot(); });
}

IOwnPresenceServices::Connection ViewOwnPresenceServices::ConnectRemoteSettingsUpdated(
    std::function<void()> slot) {
    return GetViewServices()->ConnectRemoteSettingsUpdated(std::move(slot));
}

IOwnPresenceServices::Connection ViewOwnPresenceServices::ConnectSettingChanged(
    const std::wstring& key, std::function<void()> slot) {
    return settings_.ConnectSettingChanged(key, std::move(slot));
}

void ViewOwnPresenceServices::ShowNotification(const std::wstring& text) {
    if (AbstractView* view = GetViewServices()->GetMainView()) view->ShowNotification(text);
}

mdl::presence::IPersonalPresenceManager* ViewOwnPresenceServices::GetPersonalPresenceManager() {
    return GetViewServices()->GetPersonalPresenceManager();
}

mdl::IContactServices* ViewOwnPresenceServices::GetContactServices() {
    return GetViewServices()->GetContactServices();
}

mdl::presence::IShortcutManager* ViewOwnPresenceServices::GetShortcutManager() {
    return GetViewServices()->GetShortcutManager();
}

mdl::diversion::IDiversionManager* ViewOwnPresenceServices::GetDiversionManager() {
    return GetViewServices()->GetDiversionManager();
}

mdl::diversion::IDiversionMappingManager* ViewOwnPresenceServices::GetDiversionMappingManager() {
    return GetViewServices()->GetDiversionMappingManager();
}

mdl::callrouting::ICallRoutingManager* ViewOwnPresenceServices::GetCallRoutingManager() {
    return GetViewServices()->GetCallRoutingManager();
}

mdl::presence::IPresenceManager* ViewOwnPresenceServices::GetPresenceManager() {
    return GetViewServices()->GetPresenceManager();
}

mdl::timezone::ITimeZoneManager* ViewOwnPresenceServices::GetTimeZoneManager() {
    return GetViewServices()->GetTimeZoneManager();
}

IPresenceShortcutDialogManager* ViewOwnPresenceServices::GetPresenceShortcutDialogManager() {
    return GetViewServices()->GetPresenceShortcutDialogManager();
}

ISchedulePresenceDialogManager* ViewOwnPresenceServices::GetSchedulePresenceDialogManager() {
    return GetViewServices()->GetSchedulePresenceDialogManager();
}

ICallDiversionDialogManager* ViewOwnPresenceServices::GetCallDiversionDialogManager() {
    return GetViewServices()->GetCallDiversionDialogManager();
}

ICallerIdDialogManager* ViewOwnPresenceServices::GetCallerIdDialogManager() {
    return GetViewServices()->GetCallerIdDialogManager();
}

}  // namespace gui
