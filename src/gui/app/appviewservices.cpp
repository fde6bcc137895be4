/*
 * Gives the main views one front to the account, the settings and the feature manager, and
 * installs itself as the current view services for as long as it lives. Most getters ask the
 * account again on each call and answer null, empty or a default when the account lacks that
 * service. Settings updates, role changes and remote calls are relayed through signals of this
 * object, which the constructor hooks to their sources, while other events connect straight to the
 * source. Opening a dialog or page either delegates to its owner or logs that it is unavailable.
 * Web pages share one lazily made browser registry.
 */
#include "app/appviewservices.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <wx/intl.h>

#include "app/ifeaturemanager.h"
#include "browser/browsermodule.h"
#include "calls/icallmanager.h"
#include "contacts/contactstatusmenu.h"
#include "contacts/personalcontactframe.h"
#include "engine/account/useraccount.h"
#include "engine/contacts/directentrylistcontact.h"
#include "engine/contacts/icontactlistmanager.h"
#include "engine/contacts/icontactlookup.h"
#include "engine/contacts/locallistcontact.h"
#include "engine/contacts/remotelistcontact.h"
#include "engine/core/ipersonalpresencemanager.h"
#include "engine/core/iremotecallmanager.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/useraccountevent.h"
#include "engine/http/httprequest.h"
#include "engine/http/urlmasking.h"
#include "engine/messaging/iqueuemanager.h"
#include "engine/remotesettings/remotesettings.h"
#include "engine/rest/iuserticketmanager.h"
#include "engine/settings/appsettings.h"
#include "engine/settings/iappsettingsmanager.h"
#include "orliskutils/logstatement.h"
#include "platform/audio/waveplayer.h"
#include "preferences/preferencedialog.h"
#include "presence/icalldiversiondialogmanager.h"
#include "presence/ischedulepresencedialogmanager.h"
#include "sip_manager/ua/dialogs.h"
#include "views/abstractview.h"

namespace {

orlisk::LogChannel g_viewServicesChannel(L"gui");
// The wave player's index of the system's default output device.
constexpr std::uint32_t kDefaultOutputDevice = 0xFFFFFFFF;

}  // namespace

// Installation happens in the initialiser list, so this object is already the current view
// services while the body hooks up the account. The services it replaces are kept in previous_ for
// the destructor to put back.
AppViewServices::AppViewServices(Sources sources)
    : sources_(sources), previous_(gui::SetViewServices(this)) {
    // The update's arguments are dropped: listeners get a bare notice and read the new state
    // through GetRemoteSettings. Without a settings manager the relay signal still accepts slots
    // but stays silent.
    if (mdl::IRemoteSettingsManager* remote = sources_.account.GetRemoteSettingsManager()) {
        configuration_ =
            remote->ConnectUpdated([this](const mdl::IRemoteSettings&, const mdl::IRemoteSettings&,
                                          mdl::RemoteSettingsAction*) { remoteUpdated_(); });
    }
    if (mdl::presence::IPersonalPresenceManager* own =
            sources_.account.GetPersonalPresenceManager()) {
        // The current role is stored before the signal is connected. Otherwise role_ would still
        // be empty at the first presence change, and an unchanged role would be announced as new.
        role_ = own->GetRole();
        ownPresence_ = own->ConnectPresenceChanged([this] { OnOwnPresenceChanged(); });
    }
    // Both relays pass on only that something changed, and views then ask GetRemoteCallCount. The
    // thread checks hold the account to raising these signals on the thread this object belongs
    // to, because the slots behind them touch the user interface.
    if (mdl::IRemoteCallManager* remoteCalls = sources_.account.GetRemoteCallManager()) {
        remoteCallCreation_ = remoteCalls->ConnectOnRemoteCallCreated([this](const auto&) {
            ORLISK_DCHECK_RUN_ON(threadChecker_);
            remoteCallCreated_();
        });
        remoteCallRemoval_ = remoteCalls->ConnectOnRemoteCallTerminated([this](const auto&) {
            ORLISK_DCHECK_RUN_ON(threadChecker_);
            remoteCallRemoved_();
        });
    }
}

AppViewServices::~AppViewServices() {
    // The browser goes first because its callbacks capture this object and read the main view, the
    // settings and sources_. It must be gone while all of these still work and before the previous
    // services are back in place.
    browser_.reset();
    // Restoring the predecessor only works out when nested instances are destroyed in the reverse
    // order of their creation. Were an older one to go first, the younger would later reinstall a
    // dead pointer.
    gui::SetViewServices(previous_);
}

// Ties a slot's life to the returned handle: the scoped connection disconnects when the last copy
// of the shared pointer goes. A caller that ignores the result is therefore disconnected at once.
gui::IViewServices::Connection AppViewServices::Keep(boost::signals2::connection connection) {
    return std::make_shared<boost::signals2::scoped_connection>(std::move(connection));
}

// Shared ending for requests whose service does not run here. It only writes to the log, so the
// user sees nothing happen and the caller is not told.
void AppViewServices::Unavailable(const char* what) const {
    ORLISK_LOG(g_viewServicesChannel, orlisk::sev::info)
        << L"Not available in this program: " << what;
}

mdl::IAppSettingsManager& AppViewServices::GetSettingsManager() { return sources_.settings; }

mdl::callcontrol::ICallControlManager* AppViewServices::GetCallControlManager() {
    return sources_.account.GetCallControlManager();
}

std::shared_ptr<const mdl::IRemoteSettings> AppViewServices::GetRemoteSettings() {
    mdl::IRemoteSettingsManager* remote = sources_.account.GetRemoteSettingsManager();
    std::shared_ptr<const mdl::IRemoteSettings> current =
        remote ? remote->GetRemoteSettings() : nullptr;
    return current ? current : std::make_shared<mdl::RemoteSettings>();
}

std::wstring AppViewServices::GetApplicationName() {
    return sources_.appSettings.GetApplicationName();
}

std::wstring AppViewServices::GetHomeUrl() { return sources_.appSettings.GetHomeUrl(); }

std::wstring AppViewServices::GetUserProfileUrl() {
    return sources_.appSettings.GetUserProfileUrl();
}

std::wstring AppViewServices::GetHelpUrl() { return sources_.appSettings.GetHelpUrl(); }

gui::AbstractView* AppViewServices::GetMainView() { return sources_.features.GetView(); }

// The account already hands out a handle of the right type, so the slot goes straight to it and
// needs neither a relay signal nor Keep.
gui::IViewServices::Connection AppViewServices::ConnectAccountEvent(AccountEventSlot slot) {
    return sources_.account.ConnectOnEvent(std::move(slot));
}

std::shared_ptr<mdl::UserAccountEvent> AppViewServices::GetLastAccountEvent() {
    return sources_.account.GetLastEvent();
}

// Judged from the latest event alone: no event yet means not registered, and so does an event of
// another type that arrives after a registration.
bool AppViewServices::IsRegistered() {
    const auto event = sources_.account.GetLastEvent();
    return event && event->type == mdl::UserAccountEvent::kRegistered;
}

void AppViewServices::SignIn() { sources_.account.SignIn(); }

std::wstring AppViewServices::GetAccountLocation() { return sources_.account.GetLocation(); }

// Null has two meanings here: there is no settings manager, or the manager has no failure to
// report. The pointer is borrowed from the manager, so callers must not delete it.
const mdl::RemoteSettingsFailure* AppViewServices::GetConfigurationFailure() {
    const mdl::IRemoteSettingsManager* remote = sources_.account.GetRemoteSettingsManager();
    return remote != nullptr ? remote->GetFailure() : nullptr;
}

void AppViewServices::StartUpgrade() { sources_.features.StartUpgrade(); }

gui::IViewServices::Connection AppViewServices::ConnectRemoteSettingsUpdated(
    std::function<void()> slot) {
    return Keep(remoteUpdated_.connect(std::move(slot)));
}

// Going through a set sorts the ids and drops repeats, so a list of 3, 1, 3 comes out as 1, 3. The
// feature manager's own order is lost.
std::set<int> AppViewServices::GetAvailableViews() {
    const std::vector<int> views = sources_.features.GetAvailableViews();
    return {views.begin(), views.end()};
}

gui::IViewServices::Connection AppViewServices::ConnectFeaturesChanged(std::function<void()> slot) {
    return sources_.features.ConnectAvailableViewsChanged(std::move(slot));
}

std::vector<std::pair<std::wstring, std::wstring>> AppViewServices::GetPresenceRoles() {
    std::vector<std::pair<std::wstring, std::wstring>> roles;
    for (const mdl::RoleInfo& role : GetRemoteSettings()->GetRoles())
        roles.emplace_back(role.id, role.name);
    return roles;
}

std::wstring AppViewServices::GetPresenceRole() {
    const mdl::presence::IPersonalPresenceManager* own =
        sources_.account.GetPersonalPresenceManager();
    return own != nullptr ? own->GetRole() : L"";
}

// Role listeners are not told from here. They hear of the new role through OnOwnPresenceChanged,
// once the presence manager reports the change.
void AppViewServices::SetPresenceRole(const std::wstring& id) {
    if (mdl::presence::IPersonalPresenceManager* own =
            sources_.account.GetPersonalPresenceManager()) {
        own->SetRole(id);
    } else {
        Unavailable("presence role");
    }
}

// Runs for every change of the own presence and filters out those that leave the role alone. With
// role_ at "desk", a change that still reads "desk" ends here, while one that reads "mobile" is
// stored and announced once.
void AppViewServices::OnOwnPresenceChanged() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    std::wstring role = GetPresenceRole();
    if (role == role_) return;
    // Stored before the signal is raised, so that a listener which sets off another presence
    // change is compared with the new role and does not cause the same announcement again.
    role_ = std::move(role);
    roleChanged_(role_);
}

gui::IViewServices::Connection AppViewServices::ConnectRoleChanged(
    std::function<void(const std::wstring&)> slot) {
    return Keep(roleChanged_.connect(std::move(slot)));
}

// The pointer is dereferenced unchecked, so the call manager must have options whenever a view
// asks. The reference gives access to the manager's object, and edits made through it are not
// confined to the view.
mdl::CallOptions& AppViewServices::GetCallOptions() { return *sources_.calls.GetCallOptions(); }

gui::IViewServices::Connection AppViewServices::ConnectCallOptionsReset(
    std::function<void()> slot) {
    return sources_.calls.ConnectOptionsReset(std::move(slot));
}

mdl::ILocalCallManager* AppViewServices::GetLocalCallManager() {
    return sources_.account.GetLocalCallManager();
}

std::wstring AppViewServices::GetApiTicket(int area) {
    return sources_.account.GetTicketManager().GetTicket(area);
}

gui::IViewServices::Connection AppViewServices::ConnectCallPlaced(std::function<void()> slot) {
    return sources_.account.GetAppStateManager().ConnectCallPlaced(std::move(slot));
}

size_t AppViewServices::GetRemoteCallCount() {
    const mdl::IRemoteCallManager* remoteCalls = sources_.account.GetRemoteCallManager();
    return remoteCalls != nullptr ? remoteCalls->GetRemoteCalls().size() : 0;
}

gui::IViewServices::Connection AppViewServices::ConnectRemoteCallCreated(
    std::function<void()> slot) {
    return Keep(remoteCallCreated_.connect(std::move(slot)));
}

gui::IViewServices::Connection AppViewServices::ConnectRemoteCallRemoved(
    std::function<void()> slot) {
    return Keep(remoteCallRemoved_.connect(std::move(slot)));
}

// Connects directly to the queue manager, so without one the handle is null and the slot is not
// remembered. A caller that came too early has to connect again, unlike with the relayed signals,
// which accept slots at any time.
gui::IViewServices::Connection AppViewServices::ConnectQueuesChanged(std::function<void()> slot) {
    mdl::IQueueManager* queues = GetQueueManager();
    return queues != nullptr ? Keep(queues->ConnectQueuesUpdated(std::move(slot))) : nullptr;
}

mdl::IQueueManager* AppViewServices::GetQueueManager() {
    return sources_.account.GetQueueManager();
}

// One matching queue is enough. The role is compared exactly, so "Attendant" with a capital letter
// would not count, and having no queue manager or no queues gives false.
bool AppViewServices::IsInAttendantQueue() {
    const mdl::IQueueManager* queues = GetQueueManager();
    if (queues == nullptr) return false;
    return std::ranges::any_of(queues->GetQueues(), [](const mdl::QueueInfo& queue) {
        return queue.role == L"attendant";
    });
}

// Starts the request and returns it as an opaque handle, since this object keeps no reference of
// its own. Only success reaches the caller; a failure is logged and succeeded is not called. The
// callback must not be empty, because it is invoked without a check.
std::shared_ptr<void> AppViewServices::SendAccountGet(const std::wstring& url,
                                                      std::function<void()> succeeded) {
    auto request = std::make_shared<mdl::HttpRequest<mdl::StoreMemPolicy>>(
        sources_.account, url, [succeeded](long) { succeeded(); },
        [masked = mdl::MaskUrlSecrets(url)](int transferCode, long status) {
            ORLISK_LOG(g_viewServicesChannel, orlisk::sev::warning)
                << L"AppViewServices::SendAccountGet: " << masked << L" failed: transfer "
                << transferCode << L", status " << status;
        });
    request->Get();
    return request;
}

mdl::presence::IPersonalPresenceManager* AppViewServices::GetPersonalPresenceManager() {
    return sources_.account.GetPersonalPresenceManager();
}

mdl::IMwiManager* AppViewServices::GetMwiManager() { return sources_.account.GetMwiManager(); }

mdl::IContactListManager* AppViewServices::GetContactListManager() {
    return sources_.account.GetContactListManager();
}

mdl::IContactServices* AppViewServices::GetContactServices() {
    return sources_.account.GetContactServices();
}

mdl::callrouting::ICallRoutingManager* AppViewServices::GetCallRoutingManager() {
    return sources_.account.GetCallRoutingManager();
}

mdl::diversion::IDiversionManager* AppViewServices::GetDiversionManager() {
    return sources_.account.GetDiversionManager();
}

mdl::diversion::IDiversionMappingManager* AppViewServices::GetDiversionMappingManager() {
    return sources_.account.GetDiversionMappingManager();
}

mdl::presence::IPresenceManager* AppViewServices::GetPresenceManager() {
    return sources_.account.GetPresenceManager();
}

mdl::timezone::ITimeZoneManager* AppViewServices::GetTimeZoneManager() {
    return sources_.account.GetTimeZoneManager();
}

mdl::presence::IShortcutManager* AppViewServices::GetShortcutManager() {
    return sources_.account.GetShortcutManager();
}

gui::ICallDiversionDialogManager* AppViewServices::GetCallDiversionDialogManager() {
    return sources_.callDiversionDialogs;
}

gui::ICallerIdDialogManager* AppViewServices::GetCallerIdDialogManager() {
    return sources_.callerIdDialogs;
}

void AppViewServices::RestartAccountServices() { sources_.account.OnServiceNodeRestart(); }

// Without a contact list the request is dropped silently, with no log entry; SearchContacts
// behaves the same way.
void AppViewServices::SetContactHighlight(bool on) {
    if (mdl::IContactListManager* contacts = sources_.account.GetContactListManager())
        contacts->SetHighlight(on);
}

void AppViewServices::SearchContacts(const std::wstring& text) {
    if (mdl::IContactListManager* contacts = sources_.account.GetContactListManager())
        contacts->Search(text);
}

std::wstring AppViewServices::GetContactSearchText() {
    const mdl::IContactListManager* contacts = sources_.account.GetContactListManager();
    return contacts != nullptr ? contacts->GetSearchText() : L"";
}

std::shared_ptr<mdl::Contact> AppViewServices::GetDirectEntry() {
    const mdl::IContactListManager* contacts = sources_.account.GetContactListManager();
    return contacts != nullptr ? contacts->GetDirectEntryContact() : nullptr;
}

// Builds a new vector because a vector of derived contact pointers does not convert to one of base
// pointers. The caller gets a snapshot of the list whose contacts are shared, not copied.
std::vector<std::shared_ptr<mdl::Contact>> AppViewServices::GetListContacts() {
    const mdl::IContactListManager* contacts = sources_.account.GetContactListManager();
    if (contacts == nullptr) return {};
    const auto listed = contacts->GetRemoteContacts();
    return {listed.begin(), listed.end()};
}

std::vector<std::shared_ptr<mdl::Contact>> AppViewServices::GetLocalContacts() {
    const mdl::IContactListManager* contacts = sources_.account.GetContactListManager();
    if (contacts == nullptr) return {};
    const auto local = contacts->GetLocalContacts();
    return {local.begin(), local.end()};
}

// The contact holds its dialogs weakly, so they are locked for the length of the check. Dialogs
// that are already gone count as not busy, and a single dialog in whatever state counts as busy.
bool AppViewServices::IsContactBusy(mdl::Contact& contact) {
    const auto dialogs = contact.GetDialogs().lock();
    return dialogs != nullptr && !dialogs->GetDialogs().empty();
}

void AppViewServices::OpenBrowserFrame(const std::wstring& title, const std::wstring& address) {
    ORLISK_LOG(g_viewServicesChannel, orlisk::sev::info)
        << L"Opening " << title << L" in a browser frame";
    // Made on the first page and reused for later ones. When the module is missing, browser_ stays
    // empty, so the next call tries again.
    if (!browser_) {
        gui::IBrowserModule* module = gui::BrowserModule::Get();
        if (module == nullptr) {
            ORLISK_LOG(g_viewServicesChannel, orlisk::sev::warning)
                << L"No browser frame for " << title << L": web pages are unavailable";
            return;
        }
        // The callbacks capture this object, which is sound because browser_ is owned here and
        // reset first in the destructor. They look up the parent window and the sign-in when
        // called, so a changed account or password is picked up without a new registry.
        browser_ = module->MakeServicesBrowser(gui::IServicesBrowser::Services{
            .parent = [this]() -> wxWindow* { return GetMainView(); },
            .credentials =
                [this] {
                    // Without a provisioned domain the name still reads as an address.
                    const auto remote = GetRemoteSettings();
                    return std::pair(remote->GetUserId(L"unknown") + L"@" +
                                         remote->GetDomain(L"unknown.invalid"),
                                     sources_.settings.GetString(L"/server/user-pwd", L""));
                }});
    }
    browser_->OpenServiceUrl(title, address);
}

// The frames close before the sign-ins are forgotten, so no page opened through the registry is
// left to use them in between.
void AppViewServices::CloseBrowserFrames() {
    // The registry closes its frames as it goes; the next page opens in a fresh one and signs in
    // anew, not with the sign-in the embedded browser kept from the last user.
    browser_.reset();
    // Only the module's pages can have been answered a sign-in.
    if (gui::IBrowserModule* module = gui::BrowserModule::IfLoaded()) module->ForgetPageSignIns();
}

// Needs both a main view to belong to and the dialog's services; if either is missing the request
// is only logged.
void AppViewServices::OpenPreferences() {
    gui::AbstractView* view = GetMainView();
    if (view == nullptr || sources_.preferences == nullptr) {
        Unavailable("preferences");
        return;
    }
    gui::PreferenceDialog::OpenOrRaise(view, *sources_.preferences);
}

void AppViewServices::OpenSchedulePresence() {
    if (sources_.scheduleDialogs != nullptr) {
        sources_.scheduleDialogs->ShowOwnSchedule();
    } else {
        Unavailable("presence schedule");
    }
}

void AppViewServices::OpenCallDiversion() {
    if (sources_.callDiversionDialogs != nullptr) {
        sources_.callDiversionDialogs->ShowDialog();
    } else {
        Unavailable("call diversion");
    }
}

void AppViewServices::OpenPersonalContactEditor() {
    mdl::contact::IContactManager* contacts = sources_.account.GetContactManager();
    if (contacts == nullptr) {
        Unavailable("personal contact editor");
        return;
    }
    // Nothing keeps this pointer: wxWidgets destroys top-level windows itself after they close, so
    // the frame must be created with new and not put into a smart pointer. Each call opens another
    // editor.
    auto* editor = new gui::PersonalContactFrame(
        gui::PersonalContactFrame::Services{contacts, &sources_.account.GetTicketManager(),
                                            sources_.makeContactLookup},
        nullptr, gui::ContactStatus::None, nullptr, wxID_ANY, _("Add contact"));
    editor->Show();
}

// The player goes to the caller as an opaque handle, and no reference to it stays here.
std::shared_ptr<void> AppViewServices::PlaySound(const std::wstring& path) {
    return wave::CreateWavePlayer(path, kDefaultOutputDevice, false);
}
