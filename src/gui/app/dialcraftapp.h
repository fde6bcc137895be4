#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>

#include "app/iappinformation.h"
#include "app/softwareupdate.h"
#include "appservices/iappservices.h"
#include "appservices/inotificationmanager.h"
#include "calls/callcontrolstatusmenu.h"
#include "calls/calllistwindow.h"
#include "calls/callmanager.h"
#include "contacts/contactlistwindow.h"
#include "engine/core/answerplaceinfo.h"
#include "engine/core/icallcontrolmanager.h"
#include "engine/core/iremotesettingsmanager.h"

class AnswerWithEnter;
class DiagnosticsCollection;
class IRemoteHandler;
class AppGuiServices;
class AppViewServices;
class AppSettings;
class ExitSequence;
class SingleInstanceClient;
class SingleInstanceServer;
class wxCmdLineParser;

namespace gui {
class AbstractView;
class ActivationDialog;
class ContactPresenceDialogs;
class F8DialHook;
class HelpManager;
class ICallDiversionDialogManager;
class ISchedulePresenceDialogManager;
class ICallerIdDialogManager;
class IPresenceShortcutDialogManager;
class IOwnPresenceServices;
class ImFrameManager;
class InfoMessageManager;
class SmsFrameManager;
struct PreferenceServices;
class MuteStateResetter;
class PersonalContactFrameManager;
class RemotePersonalCallHandler;
class TaskBarIconManager;
}  // namespace gui
namespace orlisk {
class IEventLoop;
}
namespace localmachine {
class LoadLibraryHook;
}
namespace mdl {
class AlertHandler;
class AsyncExec;
class AudioManager;
class CallManager;
class ContactSearch;
class ExternalApplicationLauncher;
class HeadsetIntegration;
class IContactLookup;
class IContactSearch;
class ISecurity;
class Engine;
class FeatureManager;
class SettingsManager;
class UserAccount;
class ZiruDerManager;
}  // namespace mdl

// The application object: owns every application-wide service for the life of the process and
// runs start-up (command line, single instance, settings, engine, account, sign-in) and the exit
// (ExitSequence). Created by the toolkit's entry; GUI thread, whose GLib loop is the engine's.
class DialcraftApp final : public wxApp,
                           public mdl::IAppServices,
                           public mdl::IAppInformation,
                           public mdl::INotificationManager {
public:
    DialcraftApp();
    ~DialcraftApp() override;

    bool Initialize(int& argc, wxChar** argv) override;
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    // Enter answers a ringing call; other keys and mouse buttons keep it from doing so.
    int FilterEvent(wxEvent& event) override;
    bool OnExceptionInMainLoop() override;
    void ExitMainLoop() override;
    void OnAssertFailure(const wxChar* file, int line, const wxChar* function,
                         const wxChar* condition, const wxChar* message) override;

    // A "callto:", "tel:" or "orlisk:" address from the command line or a later start.
    void HandleUri(const std::wstring& text);
    // The number held while the account could not place it; empty when none.
    const std::wstring& PendingCall() const { return pendingCall_; }

    // mdl::IAppServices
    mdl::IEngine* GetEngine() override;
    std::shared_ptr<mdl::IUserAccount> GetUserAccount() override;
    mdl::ILocalCallManager* GetLocalCallManager() override;
    mdl::ISettingsManager* GetSettingsManager() override;
    mdl::IRemoteSettings* GetRemoteSettings() override;
    mdl::IAppInformation* GetAppInformation() override { return this; }
    mdl::IFeatureManager* GetFeatureManager() override;
    mdl::IRemoteSettingsManager* GetRemoteSettingsManager() override;
    mdl::INotificationManager* GetNotificationManager() override { return this; }
    boost::weak_ptr<mdl::IZiruDerManager> GetZiruDerManager() override;
    mdl::ICallManager* GetCallManager() override;
    mdl::IMyCallManager* GetMyCallsManager() override;
    gui::InfoMessageManager* GetInfoMessageManager() override { return infoMessages_.get(); }
    mdl::ICommHistoryManager* GetCommHistoryManager() override;
    mdl::IVcardCache* GetVcardCache() override;
    AppSettings* GetAppSettings() override { return appSettings_.get(); }
    void ReportLoggingError(const std::string& message) override;
    void RequestExit() override;
    // The help address of the application settings in the browser, else the offline help.
    void ShowHelp();
    bool IsGipsDebugEnabled() const override { return gipsDebug_; }
    bool IsCoreAudioForced() const override { return forceCoreAudio_; }
    bool IsWaveForced() const override { return forceWave_; }

    // mdl::IAppInformation
    const std::wstring& GetApplicationName() const override { return applicationName_; }
    const std::wstring& GetVendorName() const override { return vendorName_; }

    // mdl::INotificationManager
    void ShowNotification(const std::wstring& text) override;

private:
    // Start-up and the way out (dialcraftapp.cpp).
    void CreateEngine();
    // --lab: the lab's server, trust and demo credentials; false (told) when the file is unusable.
    bool ApplyLab();
    // --server: an https address, stored; a new one asks for a new sign-in.
    bool ApplyServerAddress();
    bool Start(bool background);
    // The sign-in dialog, modal; true once it signed the account in or stored what to sign in
    // with.
    bool RunSignInDialog();
    void ShowError(const std::wstring& text);
    // The main window; null before the view starts and once it has closed.
    gui::AbstractView* MainView() const;
    // The account's provisioned configuration; null before the first download.
    std::shared_ptr<const mdl::IRemoteSettings> CurrentRemoteSettings();
    void OnShowMainWindow(wxCommandEvent& event);
    void OnExitCommand(wxCommandEvent& event);
    void OnHelpCommand(wxCommandEvent& event);
    void OnAboutCommand(wxCommandEvent& event);
    // Signs out, forgets the stored secrets and asks for a new sign-in; a cancelled dialog exits.
    void OnReactivateCommand(wxCommandEvent& event);
    void OnViewCommand(wxCommandEvent& event);

    // Links from outside (linkswiring.cpp).
    bool CheckSingleInstance();
    void OnSecondStart(const std::wstring& request);
    // The callto:/tel: handler (while the user wants it) and F8 dialling.
    void StartDesktopIntegration();
    // The object the mail add-in reaches the program through, on the session bus.
    void StartRemoteHandler();
    void PlaceCall(const std::wstring& dialString);
    void HoldPendingCall(const std::wstring& dialString);
    // Asks the user whether a link may choose the activation host.
    bool ConfirmActivationHost(const std::wstring& host);

    // The embedded browser (browserwiring.cpp).
    // Page language, the lab CA, and what the pages' bridge carries.
    void SetUpBrowser();
    // The pages' bridge from the settings and the current configuration.
    void UpdateBrowserBridge();
    // The premium attendant's page and the notebooks' web tabs, from the browser module.
    void SetWebPageMakers();

    // Calls (callswiring.cpp).
    // Where dialled calls run and what resets their microphone, for the account just made.
    void CreateCallServices();
    // What a call coordinator needs of the account and the application.
    mdl::CallManager::Services CallManagerServices();
    // What the call list of `view` needs of the account and the application.
    gui::CallListWindow::Services CallListServices(const gui::AbstractView& view);
    // The call rows' e-mail and SMS about a diverted call, through the call-information messages.
    gui::LocalCallListItem::Services::CallInformation CallInformationServices();
    // What the call-with menu needs of the account and the application.
    gui::CallControlStatusMenu::Services CallWithServices();
    // The account's client of the server's call control; null while there is none.
    mdl::callcontrol::ICallControlManager* CallControl() const;
    // The provisioned answer places; none before the first download.
    std::vector<mdl::AnswerPlaceInfo> AnswerPlaces();
    // The devices call control last reported registered; none without call control.
    mdl::callcontrol::ICallControlManager::Devices RegisteredDevices() const;
    // The keypad, the search-or-dial field and the audio strip of the standard view.
    void SetCallStripMakers();

    // Chat (chatwiring.cpp): the chat window manager over the account's instant-message service.
    void CreateChatServices();

    // Contacts (contactswiring.cpp).
    // The standard view's contacts tab over the account's contact list.
    void SetContactsPageMaker();
    // The contact rows' e-mail and SMS about the current call.
    gui::ContactListWindow::Services::CallInformation ContactCallInformationServices();
    // A search of the mail client's contacts, the one local contact source.
    std::function<std::unique_ptr<mdl::ContactSearch>()> MakeContactSearch() const;
    // The same search for the numbers of calls and logged calls.
    std::function<std::unique_ptr<mdl::IContactSearch>()> MakeContactNumberSearch() const;
    // The same search as a lookup.
    std::function<std::unique_ptr<mdl::IContactLookup>()> MakeContactLookup() const;
    // The account's current ticket for the server's contact services.
    std::wstring ContactTicket();

    // The log tab (historywiring.cpp): the communication history, else the call event log.
    void SetLogPageMaker();

    // The views (viewswiring.cpp).
    // The feature manager and the services of its views, once the account exists.
    void CreateViews();
    // The own presence's services and the dialogs of its card and of the contact rows.
    void CreatePresenceDialogs();
    // What the Options dialog reaches of this program.
    void CreatePreferenceServices();

    // The notification area (traywiring.cpp).
    // The icon, following the account, the calls and the microphone.
    void CreateTray();
    // The software update notices on the tray icon, their download page in the browser.
    mdl::SoftwareUpdate::Services UpdateServices();

    // Diagnostics (diagnosticswiring.cpp).
    // The Help menu's diagnostics, legal and privacy commands.
    void CreateDiagnostics();
    void OnDiagnosticsCommand(wxCommandEvent& event);
    // Tells the user where the report of the last crash went, once; keeps the folder small.
    void ReportEarlierCrash();

    // Integrations (integrationswiring.cpp).
    // The local RPC server, some time after start so it never slows the start down; failures
    // are logged and the program goes on without it.
    void StartIntegrations();
    void StopIntegrations();

    // Members are destroyed in the reverse order of their declaration, so each is declared after
    // what it reaches and goes before it: the entry points from outside and the windows with their
    // services first, then the account, the engine, the GLib loop they all run on, the settings,
    // and the status cards last.

    // First so that it outlives every window and card that reaches it.
    boost::shared_ptr<mdl::ZiruDerManager> ziruDerManager_;
    std::shared_ptr<AppSettings> appSettings_;
    std::unique_ptr<localmachine::LoadLibraryHook> loadLibraryHook_;
    std::vector<std::wstring> arguments_;
    std::vector<wxChar*> argumentPointers_;

    // From the command line.
    bool background_ = false;
    bool configurationOnly_ = false;
    // The command line's callto and tel addresses, in the order given.
    std::vector<std::wstring> linkRequests_;
    // The start handed its request to the running instance and ends.
    bool handedOver_ = false;
    bool noSingleInstanceCheck_ = false;
    bool noGui_ = false;
    bool noSplash_ = false;
    bool gipsDebug_ = false;
    bool forceCoreAudio_ = false;
    bool forceWave_ = false;
    bool resiprocateInfo_ = false;
    bool resiprocateDebug_ = false;
    bool disableJabra_ = false;
    bool disablePlantronics_ = false;
    std::uint16_t rpcPort_ = 0;
    std::filesystem::path logFolder_;
    std::filesystem::path labFile_;
    std::wstring serverAddress_;

    std::wstring pendingCall_;
    std::shared_ptr<mdl::ISecurity> security_;
    std::wstring applicationName_;
    std::wstring vendorName_;
    std::filesystem::path labCaFile_;
    bool labSignsIn_ = false;  // the lab named a demo user to sign in with
    // Stopped with the other integrations when the main loop ends.
    std::shared_ptr<mdl::HeadsetIntegration> headsets_;
    gui::ActivationDialog* signInDialog_ = nullptr;  // while it runs
    // xdg-mime runs off the GUI thread; joined once everything below has gone.
    std::jthread linkRegistration_;
    mdl::IRemoteSettingsManager::Connection bridgeUpdates_;

    // The account and the engine run timers on the loop: everything below goes before it.
    std::unique_ptr<orlisk::IEventLoop> loop_;
    std::shared_ptr<mdl::SettingsManager> settings_;
    // Its resource loader gives the alerts their sounds.
    std::unique_ptr<AppGuiServices> guiServices_;
    std::unique_ptr<SingleInstanceClient> instanceClient_;
    std::unique_ptr<SingleInstanceServer> instanceServer_;
    std::unique_ptr<mdl::AsyncExec> loggingError_;
    std::unique_ptr<mdl::AsyncExec> pendingCallExpiry_;
    // Before the engine: its calls ring through the alert handler on these devices.
    std::unique_ptr<mdl::AudioManager> audio_;
    std::shared_ptr<mdl::AlertHandler> alerts_;
    std::shared_ptr<mdl::Engine> engine_;
    // Everything below reaches the account: it goes after them.
    std::shared_ptr<mdl::UserAccount> account_;
    // Opens the user's external applications for incoming calls of the signed-in account.
    std::unique_ptr<mdl::ExternalApplicationLauncher> launcher_;
    std::unique_ptr<mdl::CallManager> callManager_;
    std::unique_ptr<gui::SmsFrameManager> smsWindows_;
    std::unique_ptr<gui::InfoMessageManager> infoMessages_;
    std::unique_ptr<gui::ImFrameManager> chats_;
    std::unique_ptr<gui::MuteStateResetter> muteResetter_;
    std::unique_ptr<gui::RemotePersonalCallHandler> ownDeviceCards_;
    std::shared_ptr<boost::signals2::scoped_connection> sessionEnd_;
    // The view and what its windows reach go before the calls and chats they show.
    std::unique_ptr<mdl::FeatureManager> features_;
    std::unique_ptr<gui::TaskBarIconManager> tray_;
    // The view services hand the Options dialog these.
    std::unique_ptr<gui::PreferenceServices> preferenceServices_;
    std::unique_ptr<AppViewServices> viewServices_;
    std::unique_ptr<gui::PersonalContactFrameManager> personalContacts_;
    // The presence dialogs below work through the own presence's services.
    std::unique_ptr<gui::IOwnPresenceServices> ownPresenceServices_;
    std::unique_ptr<gui::ISchedulePresenceDialogManager> scheduleDialogs_;
    std::unique_ptr<gui::ContactPresenceDialogs> contactPresenceDialogs_;
    std::unique_ptr<gui::IPresenceShortcutDialogManager> shortcutDialogs_;
    std::unique_ptr<gui::ICallerIdDialogManager> callerIdDialogs_;
    std::unique_ptr<gui::ICallDiversionDialogManager> callDiversionDialogs_;
    // Its hooks close the view and the tray.
    std::unique_ptr<ExitSequence> exit_;
    std::unique_ptr<AnswerWithEnter> answerer_;
    std::unique_ptr<DiagnosticsCollection> diagnostics_;
    std::unique_ptr<gui::HelpManager> help_;
    // The entry points from outside go first: none may reach a manager that has gone.
    std::unique_ptr<IRemoteHandler> remoteHandler_;
    std::unique_ptr<gui::F8DialHook> f8Dial_;
    std::unique_ptr<mdl::AsyncExec> integrationsStart_;

    wxDECLARE_EVENT_TABLE();
};
