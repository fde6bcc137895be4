#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/account/appstatemanager.h"
#include "engine/core/contact.h"
#include "engine/core/useraccountevent.h"
#include "engine/messaging/imwimanager.h"
#include "engine/messaging/iqueuemanager.h"
#include "engine/remotesettings/remotesettings.h"
#include "engine/remotesettings/remotesettingsfailure.h"
#include "engine/settings/settingsmanager.h"
#include "support/fakelocalcallmanager.h"
#include "support/tempdir.h"
#include "views/abstractview.h"
#include "views/calloptions.h"
#include "views/iviewservices.h"

namespace viewtest {

// A remote party for the contact list: "Name" <tel:number> or <sip:address>.
class TestContact final : public mdl::Contact {
public:
    explicit TestContact(const std::string& nameAddr);
    mdl::ContactInfo* GetContactInfo(ContactInfoLevel) override { return nullptr; }
};

// The queue statistics a test publishes: each Publish is one document; Replace changes the
// document without telling anyone.
class TestQueueManager final : public mdl::IQueueManager {
public:
    void Publish(std::vector<mdl::QueueInfo> queues, std::wstring timestamp = L"") {
        Replace(std::move(queues), std::move(timestamp));
        updated_();
    }
    void Replace(std::vector<mdl::QueueInfo> queues, std::wstring timestamp = L"") {
        queues_ = std::move(queues);
        timestamp_ = std::move(timestamp);
    }
    const std::vector<mdl::QueueInfo>& GetQueues() const override { return queues_; }
    std::wstring GetTimestamp() const override { return timestamp_; }
    Connection ConnectQueuesUpdated(std::function<void()> slot) override {
        return updated_.connect(std::move(slot));
    }
    Connection ConnectSubscriptionTerminated(std::function<void(long)> slot) override {
        return terminated_.connect(std::move(slot));
    }

private:
    std::vector<mdl::QueueInfo> queues_;
    std::wstring timestamp_;
    boost::signals2::signal<void()> updated_;
    boost::signals2::signal<void(long)> terminated_;
};

// The message-waiting counts a test sets: Publish tells the listeners, Terminate zeroes the
// counts and tells of the end.
class TestMwiManager final : public mdl::IMwiManager {
public:
    void Publish(mdl::MessageCount voice, mdl::MessageCount fax, mdl::MessageCount missed) {
        voice_ = voice;
        fax_ = fax;
        missed_ = missed;
        updated_();
    }
    void Terminate() {
        voice_ = fax_ = missed_ = {};
        terminated_();
    }
    Connection ConnectMessagesUpdated(std::function<void()> slot) override {
        return updated_.connect(std::move(slot));
    }
    Connection ConnectMessagesTerminated(std::function<void()> slot) override {
        return terminated_.connect(std::move(slot));
    }
    void GetVoiceMessages(mdl::MessageCount& count) override { count = voice_; }
    void GetFaxMessages(mdl::MessageCount& count) override { count = fax_; }
    void GetMissedCallsMessages(mdl::MessageCount& count) override { count = missed_; }
    void GetCallRecordingMessages(mdl::MessageCount& count) override { count = {}; }

private:
    mdl::MessageCount voice_, fax_, missed_;
    boost::signals2::signal<void()> updated_, terminated_;
};

// The application around a view, as a test sets it up: the real user settings store in a
// temporary folder, configurations parsed from provisioned documents, and the account's
// events, the presence roles, the calls and the contact list under the test's control. What
// the view asks of other subsystems (browser frames, dialogs, sounds, highlight) is recorded.
// Installed while it lives.
class TestViewServices final : public gui::IViewServices {
public:
    TestViewServices();
    ~TestViewServices() override;

    // Makes the account's next event and tells the listeners.
    void FireAccountEvent(int type);
    // Parses `document` as the account's new configuration and tells the listeners.
    void Provision(const std::string& document);

    mdl::IAppSettingsManager& GetSettingsManager() override { return *settings; }
    std::shared_ptr<const mdl::IRemoteSettings> GetRemoteSettings() override { return remote; }
    std::wstring GetApplicationName() override { return L"Dialcraft"; }
    std::wstring GetHomeUrl() override { return homeUrl; }
    std::wstring GetUserProfileUrl() override { return profileUrl; }
    std::wstring GetHelpUrl() override { return helpUrl; }
    gui::AbstractView* GetMainView() override { return mainView; }
    Connection ConnectAccountEvent(AccountEventSlot slot) override;
    std::shared_ptr<mdl::UserAccountEvent> GetLastAccountEvent() override { return lastEvent; }
    bool IsRegistered() override;
    void SignIn() override { ++signIns; }
    std::wstring GetAccountLocation() override { return location; }
    const mdl::RemoteSettingsFailure* GetConfigurationFailure() override {
        return configurationFailure ? &*configurationFailure : nullptr;
    }
    void StartUpgrade() override { ++upgrades; }
    Connection ConnectRemoteSettingsUpdated(std::function<void()> slot) override;
    std::set<int> GetAvailableViews() override { return views; }
    Connection ConnectFeaturesChanged(std::function<void()> slot) override;
    std::vector<std::pair<std::wstring, std::wstring>> GetPresenceRoles() override { return roles; }
    std::wstring GetPresenceRole() override { return role; }
    void SetPresenceRole(const std::wstring& id) override { published.push_back(id); }
    Connection ConnectRoleChanged(std::function<void(const std::wstring&)> slot) override;
    mdl::CallOptions& GetCallOptions() override { return options; }
    Connection ConnectCallOptionsReset(std::function<void()> slot) override;
    mdl::ILocalCallManager* GetLocalCallManager() override { return localCalls; }
    Connection ConnectCallPlaced(std::function<void()> slot) override {
        return appState.ConnectCallPlaced(std::move(slot));
    }
    size_t GetRemoteCallCount() override { return remoteCalls; }
    Connection ConnectRemoteCallCreated(std::function<void()> slot) override;
    Connection ConnectRemoteCallRemoved(std::function<void()> slot) override;
    mdl::IQueueManager* GetQueueManager() override { return queueManager; }
    // Records the address; the test answers through `getAnswers`, in order.
    std::shared_ptr<void> SendAccountGet(const std::wstring& url,
                                         std::function<void()> succeeded) override;
    void RestartAccountServices() override { ++restarts; }
    bool IsInAttendantQueue() override { return attendantQueue; }
    Connection ConnectQueuesChanged(std::function<void()> slot) override;
    void SetContactHighlight(bool on) override { highlights.push_back(on); }
    void SearchContacts(const std::wstring& text) override { searches.push_back(text); }
    std::wstring GetContactSearchText() override {
        return searches.empty() ? L"" : searches.back();
    }
    std::shared_ptr<mdl::Contact> GetDirectEntry() override { return directEntry; }
    std::vector<std::shared_ptr<mdl::Contact>> GetListContacts() override { return listed; }
    std::vector<std::shared_ptr<mdl::Contact>> GetLocalContacts() override { return local; }
    bool IsContactBusy(mdl::Contact& contact) override { return busy.contains(&contact); }
    void OpenBrowserFrame(const std::wstring& title, const std::wstring& address) override {
        browserFrames.emplace_back(title, address);
    }
    void CloseBrowserFrames() override { ++browserFramesClosed; }
    mdl::callrouting::ICallRoutingManager* GetCallRoutingManager() override { return callRouting; }
    mdl::diversion::IDiversionManager* GetDiversionManager() override { return diversion; }
    mdl::presence::IShortcutManager* GetShortcutManager() override { return shortcuts; }
    mdl::callcontrol::ICallControlManager* GetCallControlManager() override { return callControl; }
    mdl::presence::IPersonalPresenceManager* GetPersonalPresenceManager() override {
        return ownPresence;
    }
    mdl::diversion::IDiversionMappingManager* GetDiversionMappingManager() override {
        return mappings;
    }
    mdl::IContactServices* GetContactServices() override { return contactServices; }
    mdl::presence::IPresenceManager* GetPresenceManager() override { return presenceSchedule; }
    mdl::timezone::ITimeZoneManager* GetTimeZoneManager() override { return timeZones; }
    mdl::IMwiManager* GetMwiManager() override { return mwi; }
    mdl::IContactListManager* GetContactListManager() override { return contactList; }
    std::wstring GetApiTicket(int area) override {
        return area == 1 ? callsTicket : area == 3 ? contactTicket : L"";
    }
    void OpenPreferences() override { dialogs.push_back("preferences"); }
    void OpenSchedulePresence() override { dialogs.push_back("future presence"); }
    void OpenCallDiversion() override { dialogs.push_back("activity diversion"); }
    void OpenPersonalContactEditor() override { dialogs.push_back("personal contact"); }
    gui::IPresenceShortcutDialogManager* GetPresenceShortcutDialogManager() override {
        return shortcutDialogs;
    }
    gui::ISchedulePresenceDialogManager* GetSchedulePresenceDialogManager() override {
        return scheduleDialogs;
    }
    gui::ICallDiversionDialogManager* GetCallDiversionDialogManager() override {
        return diversionDialogs;
    }
    gui::ICallerIdDialogManager* GetCallerIdDialogManager() override { return callerIdDialogs; }
    std::shared_ptr<void> PlaySound(const std::wstring& path) override;

    testsupport::TempDir dir;
    std::unique_ptr<mdl::SettingsManager> settings;
    std::shared_ptr<mdl::RemoteSettings> remote;
    std::shared_ptr<mdl::UserAccountEvent> lastEvent;
    boost::signals2::signal<void(std::shared_ptr<mdl::UserAccountEvent>)> accountEvents;
    boost::signals2::signal<void()> remoteUpdated, featuresChanged, optionsReset, remoteCallCreated,
        remoteCallRemoved;
    boost::signals2::signal<void(const std::wstring&)> roleChanged;
    std::wstring homeUrl, profileUrl, helpUrl;
    // The account's sign-ins and upgrades asked for, its location and configuration failure.
    int signIns = 0;
    int upgrades = 0;
    std::wstring location = L"Unknown";
    std::optional<mdl::RemoteSettingsFailure> configurationFailure;
    gui::AbstractView* mainView = nullptr;
    std::set<int> views;
    std::vector<std::pair<std::wstring, std::wstring>> roles;
    std::wstring role;
    std::vector<std::wstring> published;
    mdl::CallOptions options;
    testsupport::FakeLocalCallManager calls;
    // The calls the view follows: `calls` unless the test gives a real manager.
    mdl::ILocalCallManager* localCalls = &calls;
    mdl::AppStateManager appState;
    size_t remoteCalls = 0;
    bool attendantQueue = false;
    std::vector<bool> highlights;
    std::vector<std::wstring> searches;
    std::shared_ptr<mdl::Contact> directEntry;
    std::vector<std::shared_ptr<mdl::Contact>> listed, local;
    std::set<const mdl::Contact*> busy;
    std::vector<std::pair<std::wstring, std::wstring>> browserFrames;
    int browserFramesClosed = 0;
    // The account's data managers the test gives (none by default) and its calls ticket.
    mdl::callrouting::ICallRoutingManager* callRouting = nullptr;
    mdl::diversion::IDiversionManager* diversion = nullptr;
    mdl::presence::IShortcutManager* shortcuts = nullptr;
    mdl::callcontrol::ICallControlManager* callControl = nullptr;
    mdl::presence::IPersonalPresenceManager* ownPresence = nullptr;
    mdl::diversion::IDiversionMappingManager* mappings = nullptr;
    mdl::IContactServices* contactServices = nullptr;
    mdl::presence::IPresenceManager* presenceSchedule = nullptr;
    mdl::timezone::ITimeZoneManager* timeZones = nullptr;
    mdl::IMwiManager* mwi = nullptr;
    mdl::IContactListManager* contactList = nullptr;
    std::wstring callsTicket, contactTicket;
    // The presence dialog managers the test gives (none by default).
    gui::IPresenceShortcutDialogManager* shortcutDialogs = nullptr;
    gui::ISchedulePresenceDialogManager* scheduleDialogs = nullptr;
    gui::ICallDiversionDialogManager* diversionDialogs = nullptr;
    gui::ICallerIdDialogManager* callerIdDialogs = nullptr;
    TestQueueManager queues;
    // The queue statistics the view follows: `queues` unless the test gives a real manager.
    mdl::IQueueManager* queueManager = &queues;
    // The GETs sent, and for each a way to answer it 2xx that does nothing once it is cancelled.
    std::vector<std::wstring> gets;
    std::vector<std::function<void()>> getAnswers;
    int restarts = 0;
    std::vector<std::string> dialogs;
    // The sound files played, by file name; `soundFails` makes playing throw.
    std::vector<std::wstring> sounds;
    bool soundFails = false;
    // How many of the played sounds still play (their player not deleted).
    std::shared_ptr<int> playing = std::make_shared<int>(0);

private:
    gui::IViewServices* previous_;
};

// A view as the derived views make one: the menu bar, optionally the toolbar, a content panel
// and answers the test chooses for the rows and contacts.
class TestView final : public gui::AbstractView {
public:
    TestView(bool attendantMenu, bool toolbar);

    void BuildLayout() override;
    std::wstring GetViewName() const override { return L"Standard"; }
    gui::TabControl* GetTabControl() override { return nullptr; }
    void ClearDialField() override {}
    void FocusDialField() override { ++dialFieldFocused; }
    std::shared_ptr<mdl::ILocalCallChannel> GetSelectedLocalCall() override { return selected; }
    std::shared_ptr<mdl::ILocalCallChannel> GetCurrentLocalCall() override { return current; }
    std::weak_ptr<mdl::Contact> GetCurrentContact() override { return currentContact; }
    std::weak_ptr<mdl::Contact> GetSelectedContact() override { return currentContact; }
    void RefreshContactRows() override {}
    void ShowMissedCalls() override { ++missedShown; }
    void ShowHistoryPage() override { ++historyShown; }
    void CheckViewMenuItem() override;

    std::shared_ptr<mdl::ILocalCallChannel> selected, current;
    std::shared_ptr<mdl::Contact> currentContact;
    int dialFieldFocused = 0;
    int historyShown = 0;
    int missedShown = 0;

private:
    bool toolbar_;
};

// A provisioned configuration document with `roles` roles, `places` answer places and the
// given service addresses (element name to address) and features.
std::string ConfigurationDocument(int roles, int places,
                                  const std::vector<std::pair<std::string, std::string>>& urls,
                                  const std::vector<std::string>& features = {});

}  // namespace viewtest
