#include "app/dialcraftapp.h"

#include <algorithm>
#include <clocale>
#include <exception>
#include <stdexcept>

#include <wx/cmdline.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>
#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>

#include "app/answerwithenter.h"
#include "app/appguiservices.h"
#include "app/appviewservices.h"
#include "app/bridgeorigins.h"
#include "app/commandlineoptions.h"
#include "app/diagnosticscollection.h"
#include "app/exitsequence.h"
#include "app/featuremanager.h"
#include "app/labreadyfile.h"
#include "app/logfolder.h"
#include "app/logtoboost.h"
#include "app/remotehandler.h"
#include "app/rewritearguments.h"
#include "app/runtimefolder.h"
#include "app/singleinstanceclient.h"
#include "app/singleinstanceserver.h"
#include "app/splashscreen.h"
#include "app/startupsettings.h"
#include "app/urirequest.h"
#include "browser/browsermodule.h"
#include "browser/deferredwidgettabs.h"
#include "calls/alerthandler.h"
#include "calls/audiocontrolpanel.h"
#include "calls/calllistpanel.h"
#include "calls/callmanager.h"
#include "calls/callstabpage.h"
#include "calls/dialcontrolpanel.h"
#include "calls/dialpadview.h"
#include "calls/mutestateresetter.h"
#include "calls/remotepersonalcallhandler.h"
#include "calls/targetinfopanel.h"
#include "chat/imframemanager.h"
#include "chat/infomessagemanager.h"
#include "chat/smsframemanager.h"
#include "contacts/contactpresencedialogs.h"
#include "contacts/contactstabpage.h"
#include "contacts/personalcontactframemanager.h"
#include "desktop/autostartexception.h"
#include "desktop/autostartmanager.h"
#include "desktop/browserlauncher.h"
#include "desktop/calltomanager.h"
#include "desktop/f8dialhook.h"
#include "desktop/helpmanager.h"
#include "desktop/loadlibraryhook.h"
#include "desktop/timelocale.h"
#include "dialcraftversion.h"
#include "engine/account/useraccount.h"
#include "engine/contacts/contactnumbersearch.h"
#include "engine/contacts/contactsearch.h"
#include "engine/contacts/outlookcontactstore.h"
#include "engine/core/addressutils.h"
#include "engine/core/engineversion.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/imycallmanager.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/ivcardcache.h"
#include "engine/core/settingschangeset.h"
#include "engine/core/useraccountevent.h"
#include "engine/engine.h"
#include "engine/http/httpmanager.h"
#include "engine/http/serverorigin.h"
#include "engine/http/urlorigin.h"
#include "engine/media/audiomanager.h"
#include "engine/messaging/iimmanager.h"
#include "engine/remotecalls/callcontrolmanager.h"
#include "engine/rest/iuserticketmanager.h"
#include "engine/settings/appsettings.h"
#include "engine/settings/securekeys.h"
#include "engine/settings/settingsmanager.h"
#include "engine/webserver/ihttpserver.h"
#include "headsetmanager/headsetintegration.h"
#include "history/commhistorylistitem.h"
#include "history/commhistorylogtabpage.h"
#include "history/logtabpage.h"
#include "orliskutils/logging.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/validators.h"
#include "platform/asyncexec.h"
#include "platform/com/registrystore.h"
#include "platform/crashfilter.h"
#include "platform/crashreportfolder.h"
#include "platform/guiloop.h"
#include "platform/ipowermonitor.h"
#include "platform/isecurity.h"
#include "platform/keyfilesecurity.h"
#include "platform/localapikey.h"
#include "preferences/externalapplicationframe.h"
#include "preferences/externalapplicationlauncher.h"
#include "preferences/keyboardbindingframe.h"
#include "preferences/preferenceservices.h"
#include "presence/calldiversiondialogmanager.h"
#include "presence/calleriddialogmanager.h"
#include "presence/presenceshortcutdialogmanager.h"
#include "presence/schedulepresencedialogmanager.h"
#include "presence/zirudermanager.h"
#include "rpc/server/rpcserver.h"
#include "signin/activationdialog.h"
#include "sipstack/message/nameaddr.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/messagedialog.h"
#include "views/aboutdialog.h"
#include "views/acdview.h"
#include "views/attendantview.h"
#include "views/menuids.h"
#include "views/premiumattendantview.h"
#include "views/premiumattendantviewtabcontrol.h"
#include "views/standardview.h"
#include "views/tabcontrol.h"
#include "views/taskbariconmanager.h"
#include "views/viewownpresenceservices.h"

namespace {

// Where the mail client's add-in is found and switched on: the registry the mail client loads
// its add-ins from.
mdl::OutlookContactStore::Options ContactStoreOptions(const std::wstring& applicationName) {
    mdl::OutlookContactStore::Options store;
    store.applicationName = applicationName;
    store.registryFile = com::RegistryStore::DefaultPath();
    return store;
}

orlisk::LogChannel general(L"general");
orlisk::LogChannel guiChannel(L"gui");

constexpr int kPendingCallMs = 90000;
constexpr int kSplashMs = 3000;
constexpr int kIntegrationsDelayMs = 2000;
// The local web API listens from here upwards.
constexpr int kWebServerPort = 51999;
constexpr const wchar_t* kSocketName = L"instance.sock";

// The registered state of the account's events.
constexpr int kRegisteredEvent = 2;

// "--callto=123" means "callto:123"; a value that names its scheme stays as it is.
std::wstring WithScheme(const std::wstring& scheme, const std::wstring& value) {
    if (value.starts_with(L"callto:") || value.starts_with(L"tel:")) return value;
    return scheme + L":" + value;
}

std::filesystem::path InstanceSocket() { return RuntimeFolder() / kSocketName; }

// Where the premium attendant view's web page is served when the command line names none.
const std::wstring kPremiumAttendantPage = L"http://localhost:3000/";

}  // namespace

wxBEGIN_EVENT_TABLE(DialcraftApp, wxApp)
    EVT_MENU(gui::menuid::kShowMainWindow, DialcraftApp::OnShowMainWindow)
    EVT_MENU(wxID_EXIT, DialcraftApp::OnExitCommand)
    EVT_MENU(gui::menuid::kHelp, DialcraftApp::OnHelpCommand)
    EVT_MENU(gui::menuid::kAbout, DialcraftApp::OnAboutCommand)
    EVT_MENU_RANGE(gui::menuid::kStandardView, gui::menuid::kPremiumAttendantView,
                   DialcraftApp::OnViewCommand)
    EVT_MENU(gui::menuid::kSignInAgain, DialcraftApp::OnReactivateCommand)
    EVT_MENU_RANGE(gui::menuid::kCollectDiagnostics, gui::menuid::kPrivacy,
                   DialcraftApp::OnDiagnosticsCommand)
wxEND_EVENT_TABLE();

DialcraftApp::DialcraftApp() = default;

DialcraftApp::~DialcraftApp() {
    // The account and the engine run timers on the loop: they go before it.
    integrationsStart_.reset();
    f8Dial_.reset();
    remoteHandler_.reset();
    help_.reset();
    diagnostics_.reset();
    answerer_.reset();
    exit_.reset();
    callDiversionDialogs_.reset();
    callerIdDialogs_.reset();
    shortcutDialogs_.reset();
    contactPresenceDialogs_.reset();
    scheduleDialogs_.reset();
    ownPresenceServices_.reset();
    viewServices_.reset();
    features_.reset();
    sessionEnd_.reset();
    ownDeviceCards_.reset();
    muteResetter_.reset();
    chats_.reset();
    infoMessages_.reset();
    smsWindows_.reset();
    callManager_.reset();
    launcher_.reset();
    account_.reset();
    engine_.reset();
    alerts_.reset();
    audio_.reset();
    pendingCallExpiry_.reset();
    loggingError_.reset();
    instanceServer_.reset();
    instanceClient_.reset();
    guiServices_.reset();
    settings_.reset();
    loop_.reset();
}

bool DialcraftApp::Initialize(int& argc, wxChar** argv) {
    // The toolkit's messages go to the log from the start: none may open a window of its own,
    // not even while the program ends.
    delete wxLog::SetActiveTarget(new LogToBoost);
    const AppSettings::Options appSettingsOptions = AppSettings::DefaultOptions();
    // The command line may write the user's application settings before anything else made
    // their private folder.
    std::error_code ignored;
    if (std::filesystem::create_directories(appSettingsOptions.userFile.parent_path(), ignored))
        std::filesystem::permissions(appSettingsOptions.userFile.parent_path(),
                                     std::filesystem::perms::owner_all, ignored);
    appSettings_ = std::make_shared<AppSettings>(appSettingsOptions);
    CrashFilter::SetProgramName(orlisk::ToNarrowString(appSettings_->GetApplicationName()));
    loadLibraryHook_ = localmachine::LoadLibraryHook::Create(*appSettings_);
    arguments_ = RewriteArguments(std::vector<std::wstring>(argv, argv + argc));
    argumentPointers_.clear();
    for (std::wstring& argument : arguments_) argumentPointers_.push_back(argument.data());
    argumentPointers_.push_back(nullptr);
    int count = static_cast<int>(arguments_.size());
    return wxApp::Initialize(count, argumentPointers_.data());
}

void DialcraftApp::OnInitCmdLine(wxCmdLineParser& parser) {
    wxApp::OnInitCmdLine(parser);
    parser.SetDesc(CommandLineOptions());
}

bool DialcraftApp::OnCmdLineParsed(wxCmdLineParser& parser) {
    if (!wxApp::OnCmdLineParsed(parser)) return false;
    if (parser.Found("dontstart")) return false;
    noSingleInstanceCheck_ = parser.Found("nosingleinstancecheck");
    background_ = parser.Found("background");
    wxString value;
    if (parser.Found("configserver", &value)) {
        appSettings_->SetConfigurationAddress(value.ToStdWstring());
        configurationOnly_ = true;
    }
    if (parser.Found("applicationname", &value))
        appSettings_->SetApplicationName(value.ToStdWstring());
    if (parser.Found("vendorname", &value)) appSettings_->SetVendorName(value.ToStdWstring());
    if (parser.Found("activationhost", &value))
        appSettings_->SetActivationHost(value.ToStdWstring());
    if (parser.Found("useactivation", &value)) appSettings_->SetUseActivation(value.ToStdWstring());
    if (parser.Found("orliskurl", &value)) HandleUri(value.ToStdWstring());
    if (parser.Found("forceapplicationname", &value))
        appSettings_->SetApplicationNameOverride(value.ToStdWstring());
    noGui_ = parser.Found("nogui");
    noSplash_ = parser.Found("nosplash");
    if (parser.Found("log", &value)) {
        if (std::filesystem::is_directory(value.ToStdWstring()))
            logFolder_ = value.ToStdWstring();
        else
            wxMessageBox(wxString::Format("Unable to create log file in folder %s", value),
                         "Dialcraft", wxOK);
    }
    long port = 0;
    if (parser.Found("rpcport", &port)) rpcPort_ = static_cast<std::uint16_t>(port & 0xffff);
    gipsDebug_ = parser.Found("gipsdebug");
    resiprocateInfo_ = parser.Found("resiprocateinfo");
    resiprocateDebug_ = parser.Found("resiprocatedebug");
    // Judged once it is known which instance handles them: a running one is handed the
    // addresses themselves, so that what it refuses is said in its own window.
    if (parser.Found("callto", &value))
        linkRequests_.push_back(WithScheme(L"callto", value.ToStdWstring()));
    if (parser.Found("tel", &value))
        linkRequests_.push_back(WithScheme(L"tel", value.ToStdWstring()));
    forceCoreAudio_ = parser.Found("forcecoreaudio");
    forceWave_ = parser.Found("forcewave");
    disableJabra_ = parser.Found("disablejabra");
    disablePlantronics_ = parser.Found("disableplantronics");
    if (parser.Found("lab", &value)) labFile_ = value.ToStdWstring();
    if (parser.Found("server", &value)) serverAddress_ = value.ToStdWstring();
    appSettings_->SetPremiumAttendantUrl(parser.Found("paurl", &value) ? value.ToStdWstring()
                                                                       : kPremiumAttendantPage);
    return true;
}

bool DialcraftApp::OnInit() {
    // Before any window and before the engine's threads: the C library's locale is process-wide.
    if (gui::UseUserTimeLocale())
        ORLISK_LOG(general, orlisk::sev::info)
            << L"DialcraftApp::OnInit: dates and times follow "
            << orlisk::Utf8ToWideString(std::setlocale(LC_TIME, nullptr));
    else
        ORLISK_LOG(general, orlisk::sev::warning)
            << L"DialcraftApp::OnInit: the locale LC_TIME names is not on this machine; dates and "
               L"times keep the C form";
    wxUpdateUIEvent::SetUpdateInterval(-1);
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
    wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
    // The engine's timers and posts run on the GUI thread's GLib context, which wxGTK iterates;
    // the command line may already arm one (a held call).
    loop_ = orlisk::CreateGuiLoop();
    // The toolkit's entry hands the parser the arguments as main() got them, whatever Initialize
    // passed on: a bare "callto:" link from the desktop must reach it rewritten.
    argc = static_cast<int>(arguments_.size());
    argv.Init(argc, argumentPointers_.data());
    if (!wxApp::OnInit()) return false;
    if (configurationOnly_) return true;
    // The start's steps are logged at info level: the start-up benchmark times them.
    ORLISK_LOG(general, orlisk::sev::info) << L"DialcraftApp::OnInit: the toolkit is up";

    mdl::SettingsManager::Options storeOptions = mdl::SettingsManager::DefaultOptions();
    // A lab run keeps its secrets beside its own settings, out of the user's keyring.
    if (!labFile_.empty())
        storeOptions.security =
            mdl::CreateKeyFileSecurity(storeOptions.localFolder / "data-protection.key");
    security_ = storeOptions.security;
    storeOptions.defaultAnswerWithEnter = appSettings_->GetDefaultAnswerWithEnter();
    settings_ = std::make_shared<mdl::SettingsManager>(storeOptions);
    settings_->Load();
    applicationName_ = appSettings_->GetApplicationName();
    vendorName_ = appSettings_->GetVendorName();
    SetAppName(applicationName_);
    SetVendorName(vendorName_);
    wxStandardPaths::Get().UseAppInfo(wxStandardPaths::AppInfo_AppName);

    // A start that handed its request over ends as one that did its work.
    if (!CheckSingleInstance()) return handedOver_;
    for (const std::wstring& request : linkRequests_) HandleUri(request);
    SetExitOnFrameDelete(false);
    wxInitAllImageHandlers();
    guiServices_ = std::make_unique<AppGuiServices>(
        *appSettings_, *settings_, [this] { return GetUserAccount(); },
        [this] { return GetCallManager(); });
    try {
        guiServices_->CreateResourceLoader();
    } catch (const std::exception& e) {
        ORLISK_LOG(general, orlisk::sev::error) << L"Resources: " << e.what();
        ShowError(_("Unable to load resources").ToStdWstring());
        return false;
    }
    ORLISK_LOG(general, orlisk::sev::info) << L"DialcraftApp::OnInit: resources unpacked";

    StartDesktopIntegration();
    CreateDiagnostics();
    help_ = std::make_unique<gui::HelpManager>(guiServices_->GetResourceLoader()->GetResourcePath(),
                                               gui::HelpManager::DefaultHelpRoot());

    const std::wstring configurationAddress = appSettings_->GetConfigurationAddress();
    if (!configurationAddress.empty()) {
        mdl::SettingsChangeSet changes(*settings_, 1);
        changes.SetString(L"/server/address", configurationAddress);
    }
    if (!ApplyLab()) return false;
    CreateEngine();

    const StartupSettings::Defaults defaults{
        .configurationAddress = configurationAddress,
        .systemDefaultDevice = wxGetTranslation("System default device").ToStdWstring(),
        .enableCallControl = appSettings_->GetDefaultEnableCallControl(),
        .showKolvexPreviewToggle = appSettings_->ShowKolvexPreviewToggle()};
    const bool firstRun = StartupSettings::ApplyFirstRunDefaults(*settings_, defaults);
    StartupSettings::ApplyStartValues(*settings_, defaults);
    if (!ApplyServerAddress()) return false;

    account_ = engine_->CreateUserAccount(nullptr, {security_, {}});
    // Cached cards, photos and media files of earlier runs go once they are old, hour by hour.
    if (mdl::IVcardCache* cache = account_->GetVcardCache()) cache->StartFlushTimer();
    exit_ = std::make_unique<ExitSequence>(
        *account_,
        ExitSequence::Hooks{
            .closeWindows =
                [this] {
                    if (tray_) tray_->Stop();
                    if (features_) features_->CloseView();
                },
            .leaveLoop =
                [this] {
                    // The sign-in dialog at start-up runs before the main loop.
                    if (signInDialog_ && signInDialog_->IsModal())
                        signInDialog_->EndModal(wxID_CANCEL);
                    wxApp::ExitMainLoop();
                },
            .exitCommand = [this] { QueueEvent(new wxCommandEvent(wxEVT_MENU, wxID_EXIT)); }});
    CreateCallServices();
    if (!noGui_) {
        // The contacts page opens chats.
        CreateChatServices();
        CreateViews();
    }
    launcher_ = std::make_unique<mdl::ExternalApplicationLauncher>(*account_->GetLocalCallManager(),
                                                                   *settings_, GetZiruDerManager());
    answerer_ = std::make_unique<AnswerWithEnter>(
        *account_->GetLocalCallManager(), [this] { return settings_->GetAnswerWithEnter(); });
    // The end of the session (logind, SIGTERM) leaves like the exit command, without a question.
    // The exit un-REGISTERs first and then ends the program itself.
    sessionEnd_ = engine_->GetPowerMonitor()->ConnectOnQueryEndSession([this] {
        engine_->GetPowerMonitor()->PostponeTermination();
        RequestExit();
    });

    // A lab run with a demo user comes with its credentials; otherwise the user must sign in
    // first.
    if (!labSignsIn_ && StartupSettings::NeedsFirstSignIn(*settings_, firstRun)) {
        if (noGui_) {
            ShowError(L"Not signed in, and the sign-in dialog needs the user interface");
            return false;
        }
        if (!RunSignInDialog()) return false;
    }
    return Start(background_);
}

mdl::CallManager::Services DialcraftApp::CallManagerServices() {
    return mdl::CallManager::Services{
        .settings = settings_.get(),
        .localCalls = [this] { return GetLocalCallManager(); },
        .myCalls = [this] { return GetMyCallsManager(); },
        .callControl = [this] { return account_ ? account_->GetCallControlManager() : nullptr; },
        .remoteSettings = [this] { return CurrentRemoteSettings(); },
        .cards = GetZiruDerManager(),
        .notices = this};
}

void DialcraftApp::CreateCallServices() {
    callManager_ = std::make_unique<mdl::CallManager>(CallManagerServices());
    muteResetter_ =
        std::make_unique<gui::MuteStateResetter>(*account_->GetLocalCallManager(), *audio_);
    if (mdl::IRemoteCallManager* remoteCalls = account_->GetRemoteCallManager()) {
        ownDeviceCards_ = std::make_unique<gui::RemotePersonalCallHandler>(
            *remoteCalls, GetZiruDerManager(), [this] { return AnswerPlaces(); });
    }
}

gui::CallListWindow::Services DialcraftApp::CallListServices(const gui::AbstractView& view) {
    // A view keeps its kind: another view builds its own list.
    const bool attendantView = dynamic_cast<const gui::AttendantView*>(&view) != nullptr;
    mdl::ILocalCallManager* localCalls = account_->GetLocalCallManager();
    mdl::IRemoteSettingsManager* remote = GetRemoteSettingsManager();
    const auto provisioned = remote ? remote->GetRemoteSettings() : nullptr;
    const auto remoteSettings = [this] { return CurrentRemoteSettings(); };
    return gui::CallListWindow::Services{
        .localCalls = localCalls,
        .remoteCalls = account_->GetRemoteCallManager(),
        .myCalls = account_->GetMyCallsManager(),
        .sound = audio_.get(),
        .cards = GetZiruDerManager(),
        .localRows = {.alerts = alerts_.get(),
                      .localCalls = localCalls,
                      .appState = &account_->GetAppStateManager(),
                      .settings = settings_.get(),
                      .cards = GetZiruDerManager(),
                      .notices = this,
                      .callOptions = callManager_->GetCallOptions(),
                      .remoteSettings = remoteSettings,
                      .meet = localCalls->GetAdHocConfChannel(),
                      .remoteParty =
                          [this, remoteSettings] {
                              gui::TargetInfoPanel::Services party;
                              party.contacts = account_->GetContactManager();
                              party.cache = account_->GetVcardCache();
                              party.http = account_.get();
                              party.account = account_.get();
                              party.serverAddress = [this] {
                                  return settings_->GetString(L"/server/address", L"");
                              };
                              party.domain = [remoteSettings] {
                                  const auto provisioned = remoteSettings();
                                  return provisioned ? provisioned->GetDomain(L"") : L"";
                              };
                              // Area 3: the contact services.
                              party.contactTicket = [this] {
                                  return account_->GetTicketManager().GetTicket(3);
                              };
                              party.remoteSettings = remoteSettings;
                              return party;
                          },
                      .applications = [this]() -> mdl::IExternalApplicationHelper* {
                          return launcher_.get();
                      },
                      .callInformation = CallInformationServices(),
                      .attendantView = [attendantView] { return attendantView; },
                      .registeredDevices = [this] { return RegisteredDevices(); },
                      .applicationName = applicationName_},
        .remoteRows = {.localCalls = localCalls,
                       .userId = provisioned ? provisioned->GetUserId(L"") : L"",
                       .callControlEnabled = [this] { return settings_->IsCallControlEnabled(); },
                       .registeredDevices = [this] { return RegisteredDevices(); },
                       .answerPlaceLabel =
                           [remoteSettings](const std::wstring& type) {
                               const auto provisioned = remoteSettings();
                               return provisioned ? provisioned->GetAnswerPlaceLabel(type) : L"";
                           },
                       .createHttpChannel =
                           [this](const std::shared_ptr<mdl::IRemoteCallChannel>& call,
                                  const std::wstring& ctiCallId) {
                               mdl::IMyCallManager* myCalls = account_->GetMyCallsManager();
                               return myCalls ? myCalls->CreateHttpChannel(call, ctiCallId)
                                              : mdl::IMyCallManager::ChannelPtr();
                           }},
        .remoteSettings = remoteSettings};
}

gui::LocalCallListItem::Services::CallInformation DialcraftApp::CallInformationServices() {
    return {.offered =
                [this] {
                    return viewServices_ && viewServices_->IsInAttendantQueue() && infoMessages_ &&
                           infoMessages_->IsAvailable();
                },
            .compose =
                [this](bool email, std::shared_ptr<mdl::Contact> recipient,
                       std::shared_ptr<mdl::ILocalCallChannel> call) {
                    if (!infoMessages_) return;
                    if (email)
                        infoMessages_->ComposeEmailForCall(std::move(recipient), std::move(call));
                    else
                        infoMessages_->ComposeSmsForCall(std::move(recipient), std::move(call));
                },
            .contacts = [this] { return account_ ? account_->GetContactServices() : nullptr; }};
}

gui::ContactListWindow::Services::CallInformation DialcraftApp::ContactCallInformationServices() {
    return {.offered =
                [this] {
                    mdl::ILocalCallManager* calls =
                        account_ ? account_->GetLocalCallManager() : nullptr;
                    const bool inCall = (calls != nullptr && !calls->GetCalls().empty()) ||
                                        (viewServices_ && viewServices_->GetRemoteCallCount() > 0);
                    return inCall && viewServices_ && viewServices_->IsInAttendantQueue() &&
                           infoMessages_ && infoMessages_->IsAvailable();
                },
            .currentCall = [this]() -> std::shared_ptr<mdl::ILocalCallChannel> {
                gui::AbstractView* view = features_ ? features_->GetView() : nullptr;
                return view ? view->GetCurrentLocalCall() : nullptr;
            },
            .compose =
                [this](bool email, std::shared_ptr<mdl::Contact> contact,
                       std::shared_ptr<mdl::ILocalCallChannel> call) {
                    if (!infoMessages_) return;
                    if (email)
                        infoMessages_->ComposeEmailForContact(std::move(contact), std::move(call));
                    else
                        infoMessages_->ComposeSmsForContact(std::move(contact), std::move(call));
                }};
}

void DialcraftApp::CreateChatServices() {
    if (mdl::ISmsManager* sms = account_->GetSmsManager())
        smsWindows_ = std::make_unique<gui::SmsFrameManager>(*sms, settings_.get());
    infoMessages_ = std::make_unique<gui::InfoMessageManager>(gui::InfoMessageManager::Services{
        .account = account_.get(),
        .http = account_.get(),
        .settings = settings_.get(),
        .remoteSettings = GetRemoteSettingsManager(),
        .phoneLabels = [this] { return account_ ? account_->GetPhoneLabelManager() : nullptr; },
        .sms = account_->GetSmsManager(),
        // Area 3: the contact services.
        .contactTicket = [this] { return account_->GetTicketManager().GetTicket(3); }});
    auto* im = dynamic_cast<mdl::IImManager*>(account_->GetImManager().get());
    if (im == nullptr) return;
    chats_ = std::make_unique<gui::ImFrameManager>(
        *im, gui::ImFrame::Services{.settings = settings_.get(), .alerts = alerts_.get()},
        [this]() -> wxWindow* { return features_ ? features_->GetView() : nullptr; });
}

mdl::callcontrol::CallControlManager* DialcraftApp::CallControl() const {
    return dynamic_cast<mdl::callcontrol::CallControlManager*>(account_->GetCallControlManager());
}

std::shared_ptr<const mdl::IRemoteSettings> DialcraftApp::CurrentRemoteSettings() {
    mdl::IRemoteSettingsManager* remote = GetRemoteSettingsManager();
    return remote ? remote->GetRemoteSettings() : nullptr;
}

std::vector<mdl::AnswerPlaceInfo> DialcraftApp::AnswerPlaces() {
    const auto provisioned = CurrentRemoteSettings();
    return provisioned ? provisioned->GetAnswerPlaces() : std::vector<mdl::AnswerPlaceInfo>{};
}

mdl::callcontrol::CallControlManager::Devices DialcraftApp::RegisteredDevices() const {
    const auto* control = CallControl();
    return control ? control->GetRegisteredDeviceList()
                   : mdl::callcontrol::CallControlManager::Devices{};
}

gui::CallControlStatusMenu::Services DialcraftApp::CallWithServices() {
    using Devices = std::vector<gui::CallControlStatusMenu::RegisteredDevice>;
    const auto control = [this] { return CallControl(); };
    return gui::CallControlStatusMenu::Services{
        .settings = settings_.get(),
        .options = callManager_->GetCallOptions(),
        .answerPlaces = [this] { return AnswerPlaces(); },
        .registeredDevices =
            [control] {
                const auto* manager = control();
                return manager ? manager->GetRegisteredDeviceList() : Devices{};
            },
        .selectDeviceType =
            [control](const std::wstring& type) {
                if (auto* manager = control()) manager->SetSelectedDeviceType(type);
            }};
}

void DialcraftApp::SetCallStripMakers() {
    gui::AbstractView::SetDialPadMaker([this](const wxWindow& view, std::function<void()> closed) {
        auto* keypad = new gui::DialPadView(
            {.settings = settings_.get(), .localCalls = account_->GetLocalCallManager()});
        keypad->ConnectSignal(closed);
        keypad->RestorePosition(view);
        return keypad;
    });
    gui::StandardView::SetStripMaker(
        gui::StandardView::Strip::Dial,
        [this](gui::AbstractView& view, gui::AbstractPanel& parent) -> wxWindow* {
            return new gui::DialControlPanel(
                &view, &parent, nullptr, {.account = account_.get(), .calls = callManager_.get()});
        });
    gui::StandardView::SetStripMaker(
        gui::StandardView::Strip::CallList,
        [this](gui::AbstractView& view, gui::AbstractPanel& parent) -> wxWindow* {
            return new gui::CallListPanel(&view, &parent, CallListServices(view));
        });
    gui::StandardView::SetStripMaker(
        gui::StandardView::Strip::Audio,
        [this](gui::AbstractView& view, gui::AbstractPanel& parent) -> wxWindow* {
            auto* panel = new gui::AudioControlPanel(
                &parent, false,
                {.sound = audio_.get(),
                 .menu = CallWithServices(),
                 .connectSettingsUpdated =
                     [this](std::function<void()> slot) {
                         return viewServices_->ConnectRemoteSettingsUpdated(std::move(slot));
                     },
                 .connectDevicesAnswered =
                     [this](std::function<void()> slot) {
                         using Control = mdl::callcontrol::CallControlManager;
                         Control* control = CallControl();
                         if (control == nullptr) return boost::signals2::connection();
                         return control->ConnectStatus(
                             Control::Operation::RegisteredDevices,
                             [slot](mdl::callcontrol::RequestStatus status, const auto&) {
                                 if (status == mdl::callcontrol::RequestStatus::Finished) slot();
                             });
                     }});
            // The panel goes before the view does.
            panel->ConnectSignal([&view] { view.OnAudioPanelChanged(); });
            return panel;
        });
}

void DialcraftApp::CreateViews() {
    features_ = std::make_unique<mdl::FeatureManager>(
        account_->GetRemoteSettingsManager(), *settings_,
        [](const std::wstring& name) -> gui::AbstractView* {
            if (name == L"ACD") return new gui::AcdView();
            if (name == L"Attendant") return new gui::AttendantView();
            if (name == L"PremiumAttendant") return new gui::PremiumAttendantView();
            return new gui::StandardView();
        },
        mdl::FeatureManager::Services{
            .localesPath = guiServices_->GetResourceLoader()->GetLocalesPath(),
            .applicationName = applicationName_,
            .proxySettingsChanged = [this] { account_->OnProxySettingsChanged(); },
            .cards = {},
            .update = UpdateServices()});
    SetWebPageMakers();
    gui::StandardView::SetPageMaker(
        gui::StandardView::Slot::Calls,
        [this](gui::AbstractView& view, gui::TabControl& tabs) -> gui::TabPage* {
            return new gui::CallsTabPage(&view, &tabs, CallListServices(view));
        });
    CreatePresenceDialogs();
    CreatePreferenceServices();
    viewServices_ = std::make_unique<AppViewServices>(AppViewServices::Sources{
        *appSettings_, *settings_, *account_, *features_, *callManager_,
        callDiversionDialogs_.get(), callerIdDialogs_.get(), shortcutDialogs_.get(),
        scheduleDialogs_.get(), preferenceServices_.get(), MakeContactLookup()});
    personalContacts_ = std::make_unique<gui::PersonalContactFrameManager>(
        gui::PersonalContactFrameManager::Services{.account = [this] { return account_.get(); },
                                                   .makeLookup = MakeContactLookup()});
    SetCallStripMakers();
    SetContactsPageMaker();
    SetLogPageMaker();
}

void DialcraftApp::SetWebPageMakers() {
    gui::PremiumAttendantViewTabControl::SetPageMaker([this](gui::TabControl& tabs) {
        gui::IBrowserModule* browser = gui::BrowserModule::Get();
        return browser != nullptr
                   ? browser->MakePremiumAttendantPage(tabs, appSettings_->GetPremiumAttendantUrl())
                   : nullptr;
    });
    gui::TabControl::SetWidgetTabsMaker([this](gui::TabControl& tabs)
                                            -> std::unique_ptr<gui::IWidgetTabManager> {
        return std::make_unique<gui::DeferredWidgetTabs>(
            tabs,
            gui::WidgetTabServices{
                .collaboration = [this]() -> mdl::moxtra::IMoxtra* {
                    return account_ ? account_->GetMoxtra() : nullptr;
                },
                .appSetting =
                    [this](const std::wstring& key) { return appSettings_->GetValue(key, L""); },
                .alerts = [this]() -> mdl::IAlertHandler* { return alerts_.get(); },
                .cards = GetZiruDerManager(),
                .collaborationLibrary =
                    [this](const std::wstring& url) { engine_->SetCollaborationLibrary(url); },
                .windowFactory = {}},
            [] { return gui::BrowserModule::Get(); });
    });
}

void DialcraftApp::CreatePresenceDialogs() {
    ownPresenceServices_ =
        std::make_unique<gui::ViewOwnPresenceServices>(GetZiruDerManager(), *settings_);
    callerIdDialogs_ = gui::CreateCallerIdDialogManager(*ownPresenceServices_);
    callDiversionDialogs_ = gui::CreateCallDiversionDialogManager(*ownPresenceServices_);
    shortcutDialogs_ = gui::CreatePresenceShortcutDialogManager(*ownPresenceServices_);
    scheduleDialogs_ = gui::CreateSchedulePresenceDialogManager(*ownPresenceServices_);
    contactPresenceDialogs_ = std::make_unique<gui::ContactPresenceDialogs>(*ownPresenceServices_);
}

void DialcraftApp::SetContactsPageMaker() {
    gui::StandardView::SetPageMaker(
        gui::StandardView::Slot::Contacts, [this](gui::AbstractView& view, gui::TabControl& tabs) {
            // A view keeps its kind: another view builds its own tab.
            const bool attendantView = dynamic_cast<const gui::AttendantView*>(&view) != nullptr;
            // A colleague's conversation opens in the collaboration tab of this notebook's web
            // tabs, made after its own pages.
            const auto collaborate = [&tabs](const std::wstring& address) {
                if (gui::IWidgetTabManager* web = tabs.GetWidgetTabs())
                    web->OpenConversationWith(address);
            };
            return new gui::ContactsTabPage(
                &tabs, gui::ContactListWindow::Services{
                           .contacts = account_->GetContactListManager(),
                           .settings = settings_.get(),
                           .appSettings = appSettings_.get(),
                           .account = account_.get(),
                           .cards = GetZiruDerManager(),
                           .notices = this,
                           .presenceDialogs = contactPresenceDialogs_.get(),
                           .openGroupSms =
                               [this](const std::vector<std::shared_ptr<mdl::Contact>>& group) {
                                   if (smsWindows_) smsWindows_->OpenGroupSmsFrame(group);
                               },
                           .calls = callManager_.get(),
                           .chats = chats_.get(),
                           .smsWindows = smsWindows_.get(),
                           .sms = account_->GetSmsManager(),
                           .openCollaboration = collaborate,
                           .personalContacts = personalContacts_.get(),
                           .openPage =
                               [this](const std::wstring& title, const std::wstring& address) {
                                   viewServices_->OpenBrowserFrame(title, address);
                               },
                           .callInformation = ContactCallInformationServices(),
                           .attendantView = [attendantView] { return attendantView; },
                       });
        });
}

void DialcraftApp::SetLogPageMaker() {
    // The log slot shows the communication history where the server keeps one, else the call
    // event log.
    gui::StandardView::SetPageMaker(
        gui::StandardView::Slot::Log,
        [this](gui::AbstractView&, gui::TabControl& tabs) -> gui::TabPage* {
            if (!settings_->GetLogApi2(false)) {
                if (account_->GetEventLogManager() == nullptr) return nullptr;
                return new gui::LogTabPage(
                    &tabs,
                    gui::CallLogServices{.eventLog = account_->GetEventLogManager(),
                                         .account = account_.get(),
                                         .calls = callManager_.get(),
                                         .cards = GetZiruDerManager(),
                                         .makeContactSearch = [this] {
                                             return std::unique_ptr<mdl::IContactSearch>(
                                                 std::make_unique<mdl::ContactNumberSearch>(
                                                     preferenceServices_->makeContactSearch()));
                                         }});
            }
            gui::HistoryServices services;
            services.history = account_->GetCommHistoryManager();
            services.cache = account_->GetVcardCache();
            if (services.history == nullptr || services.cache == nullptr) return nullptr;
            services.cards = GetZiruDerManager();
            services.account = account_.get();
            services.calls = callManager_.get();
            services.notices = this;
            services.openPage = [this](const std::wstring& title, const std::wstring& address) {
                viewServices_->OpenBrowserFrame(title, address);
            };
            return new gui::CommHistoryLogTabPage(&tabs, services,
                                                  [](gui::CommHistoryListWindow& list) {
                                                      return new gui::CommHistoryListItem(list);
                                                  });
        });
}

std::function<std::unique_ptr<mdl::IContactLookup>()> DialcraftApp::MakeContactLookup() const {
    return
        [store = ContactStoreOptions(applicationName_)]() -> std::unique_ptr<mdl::IContactLookup> {
            return std::make_unique<mdl::ContactSearch>(
                std::make_unique<mdl::OutlookContactStore>(store));
        };
}

mdl::SoftwareUpdate::Services DialcraftApp::UpdateServices() {
    return mdl::SoftwareUpdate::Services{
        .currentVersion = settings_->GetApplicationVersion(),
        .applicationName = applicationName_,
        .showBalloon =
            [this](const std::wstring& title, const std::wstring& text, int timeoutMs) {
                return tray_ && tray_->ShowBalloon(title, text, timeoutMs);
            },
        .connectBalloonClicked =
            [this](std::function<void()> slot) {
                return tray_ ? tray_->ConnectBalloonClicked(slot) : boost::signals2::connection();
            },
        .connectBalloonTimeout =
            [this](std::function<void()> slot) {
                return tray_ ? tray_->ConnectBalloonTimeout(slot) : boost::signals2::connection();
            },
        .downloadUrl =
            [this] {
                const mdl::IRemoteSettings* remote = GetRemoteSettings();
                return remote ? remote->GetUpgradeDownloadUrl() : std::wstring();
            },
        .openBrowser = [](const std::wstring& url) { return OpenInDefaultBrowser(url); }};
}

void DialcraftApp::CreatePreferenceServices() {
    const mdl::OutlookContactStore::Options store = ContactStoreOptions(applicationName_);
    preferenceServices_ = std::make_unique<gui::PreferenceServices>(gui::PreferenceServices{
        .settings = settings_.get(),
        .remoteSettings = [this] { return CurrentRemoteSettings(); },
        .applicationName = applicationName_,
        .showKolvexPreviewToggle = appSettings_->ShowKolvexPreviewToggle(),
        .soundSettings = [this]() -> mdl::ISoundSettings* { return audio_.get(); },
        .makeAutoStart = [] { return AutoStartManager::Create(); },
        .makeCallTo = [] { return CallToManager::Create(); },
        .makeContactSearch =
            [store] {
                return std::make_unique<mdl::ContactSearch>(
                    std::make_unique<mdl::OutlookContactStore>(store));
            },
        .editKeyboardBindings =
            [this](wxWindow* parent) {
                gui::AbstractView* view = features_ ? features_->GetView() : nullptr;
                if (view == nullptr || view->GetAcceleratorHelper() == nullptr) return;
                gui::KeyboardBindingFrame editor(parent, *view->GetAcceleratorHelper());
                editor.ShowModal();
            },
        .editExternalApplications =
            [this](wxWindow* parent) {
                if (!launcher_) return;
                gui::ExternalApplicationFrame editor(parent, *launcher_);
                editor.ShowModal();
            }});
}

bool DialcraftApp::RunSignInDialog() {
    gui::ActivationDialog dialog(
        nullptr, _("Activation"),
        gui::ActivationDialog::Services{*settings_, *appSettings_, engine_->GetHttpManager(),
                                        security_},
        account_);
    signInDialog_ = &dialog;
    const bool signedIn = dialog.ShowModal() == wxID_OK;
    signInDialog_ = nullptr;
    ORLISK_LOG(general, orlisk::sev::info)
        << L"DialcraftApp::RunSignInDialog: " << (signedIn ? L"signed in" : L"cancelled");
    return signedIn;
}

bool DialcraftApp::CheckSingleInstance() {
    std::filesystem::path socket;
    try {
        socket = InstanceSocket();
    } catch (const std::exception& e) {
        ORLISK_LOG(general, orlisk::sev::error) << L"Single instance: " << e.what();
        return true;
    }
    instanceClient_ = std::make_unique<SingleInstanceClient>();
    const bool another = instanceClient_->IsAnotherInstanceRunning(socket.parent_path());
    if (another && !noSingleInstanceCheck_) {
        // A bare start only raises the running instance.
        std::vector<std::wstring> requests = linkRequests_;
        if (requests.empty()) requests.push_back(L"callto:");
        const bool sent = std::all_of(requests.begin(), requests.end(), [&](const auto& request) {
            return instanceClient_->SendToRunningInstance(socket, request);
        });
        if (sent) {
            ORLISK_LOG(general, orlisk::sev::info)
                << L"Handed the start over to the running instance";
            handedOver_ = true;
            return false;
        }
        // The lock's holder does not answer: its lock is stale.
        ORLISK_LOG(general, orlisk::sev::warning)
            << L"Single instance: the lock is held but nobody answers; starting anyway";
        instanceClient_.reset();
        std::filesystem::remove(socket.parent_path() / SingleInstanceClient::kLockName);
        instanceClient_ = std::make_unique<SingleInstanceClient>();
        instanceClient_->IsAnotherInstanceRunning(socket.parent_path());
    } else if (another) {
        // A second instance on purpose: the channel stays the first one's.
        ORLISK_LOG(general, orlisk::sev::info)
            << L"Single instance: another instance runs; opening no channel";
        return true;
    }
    instanceServer_ = std::make_unique<SingleInstanceServer>(
        [this](const std::wstring& request) { OnSecondStart(request); });
    instanceServer_->Open(socket);
    return true;
}

void DialcraftApp::OnSecondStart(const std::wstring& request) {
    ORLISK_LOG(general, orlisk::sev::info) << L"A later start handed over a request";
    if (!request.empty() && request != L"callto:" && request != L"tel:") {
        HandleUri(request);
        return;
    }
    if (wxWindow* top = GetTopWindow()) top->Raise();
}

bool DialcraftApp::ApplyLab() {
    if (labFile_.empty()) return true;
    LabReadyFile lab;
    try {
        lab = LabReadyFile::Read(labFile_);
    } catch (const std::exception& e) {
        ShowError(orlisk::Utf8ToWideString(e.what()));
        return false;
    }
    labCaFile_ = lab.caFile;
    labSignsIn_ = !lab.userName.empty();
    // The lab's address and ports hold for this run; the demo credentials are kept.
    {
        mdl::SettingsChangeSet run(*settings_, 0);
        run.SetString(L"/server/address", lab.serverUrl);
        run.SetString(L"general/test-mode-proxy", lab.RegistrarProxy());
    }
    if (lab.userName.empty()) return true;
    mdl::SettingsChangeSet stored(*settings_, 1);
    stored.SetString(L"/server/user-name", lab.userName);
    stored.SetString(L"/server/user-pwd", lab.password);
    return true;
}

bool DialcraftApp::ApplyServerAddress() {
    if (serverAddress_.empty()) return true;
    if (!serverAddress_.starts_with(L"https://")) {
        ShowError(L"The server address must begin with https://: " + serverAddress_);
        return false;
    }
    if (settings_->GetString(L"/server/address", L"") != serverAddress_) {
        mdl::SettingsChangeSet changes(*settings_, 1);
        changes.SetString(L"/server/address", serverAddress_);
        // A new server means signing in anew.
        changes.SetInt(L"/general/last-login-attempt-successful", 0);
    }
    return true;
}

void DialcraftApp::CreateEngine() {
    const std::filesystem::path local = settings_->GetSettingsFolder(false);
    engine_ = std::make_shared<mdl::Engine>(settings_);
    engine_->SetCertificatePath((local / "certs").wstring());
    engine_->SetUserAgentString("Orlisk Dialcraft/Linux/" +
                                orlisk::ToNarrowString(settings_->GetApplicationVersion()));
    engine_->SetApplicationName(applicationName_);
    mdl::EngineOptions options;
    options.validateCertificates = true;
    options.extraCaFile = labCaFile_.wstring();
    audio_ = std::make_unique<mdl::AudioManager>(settings_);
    alerts_ = std::make_shared<mdl::AlertHandler>(mdl::AlertHandler::Services{
        .resources = guiServices_ ? guiServices_->GetResourceLoader() : nullptr,
        .settings = settings_.get(),
        .soundSettings = [this] { return audio_.get(); },
        .localCalls = [this] { return GetLocalCallManager(); },
        .language =
            [this] {
                const mdl::IRemoteSettings* remote = GetRemoteSettings();
                return remote ? remote->GetLanguage() : std::wstring();
            },
        .mainView = [this] { return features_ ? features_->GetView() : nullptr; }});
    options.localCalls = mdl::LocalCallOptions{
        .alertHandler = alerts_, .soundSettings = audio_.get(), .makeVoiceEngine = {}};
    options.webServer->port = kWebServerPort;
    options.webServer->address = L"127.0.0.1";
    if (auto* loader = guiServices_ ? guiServices_->GetResourceLoader() : nullptr)
        options.webServer->documentRoot = loader->GetFolder(L"webapps");
    engine_->StartWithOptions(options);
    ORLISK_LOG(general, orlisk::sev::info) << L"DialcraftApp::CreateEngine: engine started";
    SetUpBrowser();
    ORLISK_LOG(general, orlisk::sev::info) << L"DialcraftApp::CreateEngine: browser runtime set up";
}

void DialcraftApp::SetUpBrowser() {
    gui::BrowserModule::SetUp(
        {.language = orlisk::ToNarrowString(settings_->GetString(L"/locale/language", L"en")),
         .extraCaFile = labCaFile_});
    UpdateBrowserBridge();
    // The collaboration pages and widgets are provisioned: pages opened after a new
    // configuration get the bridge for its origins.
    if (mdl::IRemoteSettingsManager* remote = GetRemoteSettingsManager()) {
        bridgeUpdates_ =
            remote->ConnectUpdated([this](const mdl::IRemoteSettings&, const mdl::IRemoteSettings&,
                                          mdl::RemoteSettingsAction*) { UpdateBrowserBridge(); });
    }
}

void DialcraftApp::UpdateBrowserBridge() {
    gui::IBrowserModule::BridgeSettings bridge;
    bridge.versionText =
        settings_->GetApplicationVersion() + L"[" + mdl::EngineVersion().GetVersionString() + L"]";
    BridgeOrigins::Sources origins;
    const auto webServer = engine_->GetHttpServer();
    if (webServer && webServer->GetPort() != 0) {
        bridge.localApiPort = webServer->GetPort();
        origins.localServerPort = bridge.localApiPort;
        try {
            bridge.localApiKey = LocalApiKey::Read();
        } catch (const std::exception& e) {
            ORLISK_LOG(general, orlisk::sev::error)
                << L"No local API key for the embedded pages: " << e.what();
        }
    }
    origins.serverAddress = settings_->GetString(L"/server/address", L"");
    origins.premiumAttendantUrl = appSettings_->GetPremiumAttendantUrl();
    origins.activationHost = appSettings_->GetActivationHost();
    origins.collaborationBase = appSettings_->GetValue(L"general/kolvex-override-url", L"");
    if (const mdl::IRemoteSettings* remote = GetRemoteSettings()) {
        if (origins.collaborationBase.empty()) origins.collaborationBase = remote->GetKolvexUrl();
        origins.widgets = remote->GetWidgets();
    }
    bridge.origins = BridgeOrigins::Collect(origins);
    bridge.isServerOrigin = [settings = settings_](const std::wstring& url) {
        return mdl::IsServerOrigin(*settings, url);
    };
    gui::BrowserModule::SetBridgeSettings(std::move(bridge));
}

bool DialcraftApp::Start(bool background) {
    if (!background && !noSplash_) {
        ORLISK_LOG(general, orlisk::sev::info) << L"Showing the splash window";
        new SplashScreen(kSplashMs);
    }
    ORLISK_LOG(general, orlisk::sev::info) << L"DialcraftApp::Start: signing in";
    try {
        // The sign-in dialog may have signed the account in already.
        if (!account_->IsSignedIn()) account_->SignIn();
    } catch (const std::exception& e) {
        ShowError(L"Cannot sign in: " + orlisk::Utf8ToWideString(e.what()));
        return false;
    }
    if (features_) {
        features_->ApplyLanguage(settings_->GetString(L"/locale/language", L""));
        features_->StartView(settings_->GetString(L"/general/view", L""), !background);
        CreateTray();
    }
    StartRemoteHandler();
    integrationsStart_ = std::make_unique<mdl::AsyncExec>([this] { StartIntegrations(); },
                                                          kIntegrationsDelayMs, true);
    ReportEarlierCrash();
    return true;
}

void DialcraftApp::StartDesktopIntegration() {
    // At every start, as the options show what the desktop has: a link opened anywhere calls.
    linkRegistration_ = std::jthread([] {
        try {
            CallToManager::Create()->Register(true);
        } catch (const AutoStartException& e) {
            ORLISK_LOG(general, orlisk::sev::warning)
                << L"Cannot handle callto: and tel: links: " << e.what();
        }
    });
    f8Dial_ = std::make_unique<gui::F8DialHook>(
        *settings_, [this](const std::wstring& address) { HandleUri(address); });
}

void DialcraftApp::CreateDiagnostics() {
    std::filesystem::path logFolder;
    try {
        logFolder = DefaultLogFolder();
    } catch (const std::exception& e) {
        ORLISK_LOG(general, orlisk::sev::warning) << L"Diagnostics without logs: " << e.what();
    }
    diagnostics_ = std::make_unique<DiagnosticsCollection>(DiagnosticsCollection::Services{
        .settings = settings_.get(),
        .logging = orlisk::Logging::Instance().get(),
        .logFolder = logFolder,
        .logPrefix = kLogFilePrefix,
        .parent = [this]() -> wxWindow* { return features_ ? features_->GetView() : nullptr; },
        .markCollecting =
            [this](bool collecting) {
                if (gui::AbstractView* view = features_ ? features_->GetView() : nullptr)
                    view->SetDiagnosticsCollecting(collecting);
            },
        .cards = GetZiruDerManager(),
        .notices = this,
        .supportAddress = appSettings_->GetSupportMailAddress(),
        .applicationVersion = DIALCRAFT_VERSION_TEXT,
        .engineVersion = [this] { return engine_->GetVersion()->GetVersionString(); },
        .userId =
            [this] {
                const mdl::IRemoteSettings* remote = GetRemoteSettings();
                return remote ? remote->GetUserId(L"") : std::wstring();
            },
        .legalUrl =
            [this] {
                const mdl::IRemoteSettings* remote = GetRemoteSettings();
                return remote ? remote->GetLegalUrl() : std::wstring();
            },
        .privacyUrl =
            [this] {
                const mdl::IRemoteSettings* remote = GetRemoteSettings();
                return remote ? remote->GetPrivacyUrl() : std::wstring();
            }});
}

void DialcraftApp::OnDiagnosticsCommand(wxCommandEvent& event) {
    switch (event.GetId()) {
        case gui::menuid::kCollectDiagnostics: diagnostics_->OnCollectDiagnostics(); return;
        case gui::menuid::kEmailDiagnostics: diagnostics_->OnEmailDiagnostics(); return;
        case gui::menuid::kLegal: diagnostics_->OnLegalInformation(); return;
        case gui::menuid::kPrivacy: diagnostics_->OnPrivacyPolicy(); return;
        default: event.Skip();
    }
}

void DialcraftApp::StartRemoteHandler() {
    remoteHandler_ = std::make_unique<RemoteHandler>(AppRemote::Services{
        .signedIn = [this] { return account_ && account_->IsSignedIn(); },
        .toNameAddr =
            [this](const std::wstring& number) {
                sip::NameAddr address;
                mdl::NormalizeContactUri(*account_, number, address);
                return address;
            },
        .localCalls = [this] { return GetLocalCallManager(); },
        .showMainWindow = [this] { alerts_->ShowMainWindow(true); },
        .makeCallManager = [this]() -> std::unique_ptr<mdl::ICallManager> {
            return std::make_unique<mdl::CallManager>(CallManagerServices());
        },
        .answerPlaces =
            [this] {
                const mdl::IRemoteSettings* remote = GetRemoteSettings();
                return remote ? remote->GetAnswerPlaces() : std::vector<mdl::AnswerPlaceInfo>{};
            }});
}

void DialcraftApp::ReportEarlierCrash() {
    const CrashReportFolder reports(CrashFilter::DefaultFolder(), CrashFilter::ProgramName());
    reports.Prune(std::filesystem::file_time_type::clock::now());
    const std::optional<std::filesystem::path> report = reports.TakeNewReport();
    if (!report) return;
    const std::wstring text =
        wxString::Format(
            _("An internal error has occurred. A diagnostics report was saved in '%s'"),
            report->wstring())
            .ToStdWstring();
    ORLISK_LOG(general, orlisk::sev::warning) << text;
    ShowNotification(text);
}

void DialcraftApp::StartIntegrations() {
    // The headset clients wait for the server's registration, so they may start first.
    headsets_ = std::make_shared<mdl::HeadsetIntegration>(api::RpcServer::instance());
    if (disableJabra_) headsets_->DisableJabra();
    if (disablePlantronics_) headsets_->DisablePlantronics();
    headsets_->Start();
    try {
        const api::RpcServices services{
            .account = account_,
            .soundSettings = audio_.get(),
            .engineVersion = orlisk::ToNarrowString(engine_->GetVersion()->GetVersionString()),
            .apiKey = LocalApiKey::Read()};
        api::RpcServer::instance().startWithTcp(services, rpcPort_);
    } catch (const std::exception& e) {
        ORLISK_LOG(general, orlisk::sev::error)
            << L"DialcraftApp::StartIntegrations: no RPC server: " << e.what();
    }
}

void DialcraftApp::StopIntegrations() {
    integrationsStart_.reset();
    // Before the server: a headset request in flight fails instead of waiting for its answer.
    if (headsets_) headsets_->Stop();
    if (api::RpcServer::instance().isRunning()) api::RpcServer::instance().stop();
}

int DialcraftApp::OnRun() {
    if (configurationOnly_ || handedOver_) return 0;
    return wxApp::OnRun();
}

int DialcraftApp::OnExit() {
    f8Dial_.reset();
    remoteHandler_.reset();
    StopIntegrations();
    // Its icons come from the resource loader.
    tray_.reset();
    if (guiServices_) guiServices_->DeleteResourceLoader();
    gui::BrowserModule::Shutdown();
    return wxApp::OnExit();
}

int DialcraftApp::FilterEvent(wxEvent& event) {
    return answerer_ ? answerer_->FilterEvent(event) : Event_Skip;
}

bool DialcraftApp::OnExceptionInMainLoop() {
    ORLISK_LOG(general, orlisk::sev::trace)
        << L"DialcraftApp::OnExceptionInMainLoop. An uncaught exception was caught!";
    return true;
}

void DialcraftApp::ExitMainLoop() {
    // Windows closing during the exit must not end the loop before the account has stopped.
    if (exit_ && exit_->IsExiting()) return;
    wxApp::ExitMainLoop();
}

void DialcraftApp::OnAssertFailure(const wxChar* file, int line, const wxChar* function,
                                   const wxChar* condition, const wxChar* message) {
    ORLISK_LOG(guiChannel, orlisk::sev::trace)
        << L"**** ASSERT in " << (file ? file : L"") << L":" << line << L":"
        << (function ? function : L"") << L", " << (condition ? condition : L"") << L", "
        << (message ? message : L"");
}

void DialcraftApp::HandleUri(const std::wstring& text) {
    const UriRequest request = UriRequest::Parse(text);
    switch (request.kind) {
        case UriRequest::Kind::None: return;
        case UriRequest::Kind::Activation:
            request.ApplyActivation(*appSettings_, [this](const std::wstring& host) {
                return ConfirmActivationHost(host);
            });
            return;
        case UriRequest::Kind::Dial: break;
    }
    // A selection dialled with F8 often ends in a line break; one inside the text would be
    // dropped with the other characters that are not dialled, joining two numbers into a third,
    // so the dial-string check refuses it.
    const std::wstring dialString = boost::trim_copy(request.dialString);
    if (!orlisk::IsDialString(dialString) || !orlisk::IsValidPhoneNumber(dialString)) {
        ORLISK_LOG(general, orlisk::sev::info)
            << L"DialcraftApp::HandleUri: not a number: " << dialString.substr(0, 64);
        wxWindow* parent = features_ ? features_->GetView() : nullptr;
        new MessageDialog(parent, applicationName_, _("Can't place call"), wxOK, wxART_INFORMATION);
        return;
    }
    const auto event = account_ ? account_->GetLastEvent() : nullptr;
    if (event && event->type == kRegisteredEvent)
        PlaceCall(dialString);
    else
        HoldPendingCall(dialString);
}

void DialcraftApp::PlaceCall(const std::wstring& dialString) {
    const UriRequest::DialParts parts = UriRequest::SplitPostDial(dialString);
    sip::Uri target = account_->GetAor().uri();
    target.user() = orlisk::ToNarrowString(orlisk::StripNonDialCharacters(parts.number));
    ORLISK_LOG(general, orlisk::sev::info) << L"Placing a call requested from outside";
    // Where the user chose to take calls, like a number dialled in the main window.
    if (parts.postDialDigits.empty()) {
        callManager_->PlaceCall(sip::NameAddr(target), nullptr, nullptr, true);
        return;
    }
    callManager_->DialAddress(sip::NameAddr(target), parts.postDialDigits);
}

void DialcraftApp::HoldPendingCall(const std::wstring& dialString) {
    pendingCall_ = dialString;
    pendingCallExpiry_ =
        std::make_unique<mdl::AsyncExec>([this] { pendingCall_.clear(); }, kPendingCallMs, true);
}

bool DialcraftApp::ConfirmActivationHost(const std::wstring& host) {
    const wxString name = applicationName_.empty() ? wxString("Dialcraft") : applicationName_;
    const int answer = wxMessageBox(
        wxString::Format(_("A link asks %s to sign in through the activation host \"%s\" from "
                           "now on. Do you trust this host?"),
                         name, host),
        name, wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    return answer == wxYES;
}

void DialcraftApp::ShowError(const std::wstring& text) {
    ORLISK_LOG(general, orlisk::sev::error) << text;
    if (noGui_) return;
    wxMessageBox(text, applicationName_ + L" " + _("Error").ToStdWstring(), wxOK | wxICON_ERROR);
}

void DialcraftApp::OnExitCommand(wxCommandEvent&) { RequestExit(); }

void DialcraftApp::CreateTray() {
    gui::TaskBarIconManager::Services services{
        .applicationName = applicationName_,
        .connectAccountEvents =
            [this](gui::TaskBarIconManager::AccountEventSlot slot) {
                return account_->ConnectOnEvent(std::move(slot));
            },
        .lastEventType =
            [this] {
                const auto last = account_->GetLastEvent();
                return last ? last->type : -1;
            },
        .sound = audio_.get(),
        .calls = account_->GetLocalCallManager(),
        .presence = account_->GetPersonalPresenceManager(),
        .activities =
            [this] {
                const mdl::IRemoteSettings* remote = GetRemoteSettings();
                return remote ? remote->GetActivities() : std::vector<mdl::ActivityInfo>();
            },
        .mainView = [this]() -> wxWindow* { return features_ ? features_->GetView() : nullptr; },
        .cards = ziruDerManager_};
    tray_ = std::make_unique<gui::TaskBarIconManager>(std::move(services));
    tray_->Start();
}

void DialcraftApp::OnShowMainWindow(wxCommandEvent&) {
    gui::AbstractView* view = features_ ? features_->GetView() : nullptr;
    if (view == nullptr) return;
    if (view->IsIconized()) view->Iconize(false);
    view->Show();
    view->Raise();
}

void DialcraftApp::OnHelpCommand(wxCommandEvent&) { ShowHelp(); }

void DialcraftApp::OnAboutCommand(wxCommandEvent&) {
    gui::AbstractView* view = features_ ? features_->GetView() : nullptr;
    if (view == nullptr) return;
    try {
        gui::AboutDialog::ShowAbout(view, {applicationName_, DIALCRAFT_VERSION_TEXT,
                                           engine_->GetVersion()->GetVersionString(),
                                           appSettings_->HideCopyrightInAboutBox()});
    } catch (const std::exception& e) {
        ORLISK_LOG(general, orlisk::sev::error) << L"About: " << e.what();
    }
}

void DialcraftApp::ShowHelp() {
    const std::wstring address = appSettings_->GetHelpUrl();
    if (address.empty()) {
        mdl::IRemoteSettingsManager* remote = GetRemoteSettingsManager();
        const auto provisioned = remote ? remote->GetRemoteSettings() : nullptr;
        if (!help_ || !help_->ShowHelp(provisioned ? provisioned->GetLanguage() : L""))
            ORLISK_LOG(general, orlisk::sev::warning) << L"ShowHelp: no help could be opened";
        return;
    }
    if (!OpenInDefaultBrowser(address))
        ORLISK_LOG(general, orlisk::sev::warning) << L"ShowHelp: no browser could be started";
}

void DialcraftApp::OnReactivateCommand(wxCommandEvent&) {
    if (!account_ || !features_) return;
    ORLISK_LOG(general, orlisk::sev::info) << L"Signing out to sign in again";
    account_->SignOut(mdl::SignOutReason::kUserRequest);
    mdl::ClearSecureSettings(*settings_);
    features_->CloseView();
    if (!RunSignInDialog()) {
        QueueEvent(new wxCommandEvent(wxEVT_MENU, wxID_EXIT));
        return;
    }
    features_->StartView(settings_->GetString(L"/general/view", L"Standard"), true);
    if (!account_->IsSignedIn()) account_->SignIn();
}

void DialcraftApp::OnViewCommand(wxCommandEvent& event) {
    if (!features_ || !features_->OnViewCommand(event.GetId())) event.Skip();
}

mdl::IFeatureManager* DialcraftApp::GetFeatureManager() { return features_.get(); }

void DialcraftApp::RequestExit() {
    if (!exit_) {
        wxApp::ExitMainLoop();
        return;
    }
    exit_->Request();
}

void DialcraftApp::ReportLoggingError(const std::string& message) {
    loggingError_ = std::make_unique<mdl::AsyncExec>(
        [this, message] {
            if (settings_) settings_->SetDebugLogsEnabled(false);
            wxMessageBox(wxString::Format(_("%s\nLogging will be disabled."), message),
                         _("Internal Logging Error"), wxOK | wxICON_ERROR);
        },
        0, true);
}

boost::weak_ptr<mdl::IZiruDerManager> DialcraftApp::GetZiruDerManager() {
    if (!ziruDerManager_) ziruDerManager_ = boost::make_shared<mdl::ZiruDerManager>();
    return ziruDerManager_;
}

void DialcraftApp::ShowNotification(const std::wstring& text) {
    if (gui::AbstractView* view = features_ ? features_->GetView() : nullptr) {
        view->ShowNotification(text);
        return;
    }
    ORLISK_LOG(general, orlisk::sev::debug) << L"No main view for the notice: " << text;
}

mdl::ICallManager* DialcraftApp::GetCallManager() { return callManager_.get(); }

mdl::IMyCallManager* DialcraftApp::GetMyCallsManager() {
    return account_ ? account_->GetMyCallsManager() : nullptr;
}

mdl::IEngine* DialcraftApp::GetEngine() { return engine_.get(); }

std::shared_ptr<mdl::IUserAccount> DialcraftApp::GetUserAccount() { return account_; }

mdl::ILocalCallManager* DialcraftApp::GetLocalCallManager() {
    return account_ ? account_->GetLocalCallManager() : nullptr;
}

mdl::ICommHistoryManager* DialcraftApp::GetCommHistoryManager() {
    return account_ ? account_->GetCommHistoryManager() : nullptr;
}

mdl::IVcardCache* DialcraftApp::GetVcardCache() {
    return account_ ? account_->GetVcardCache() : nullptr;
}

mdl::ISettingsManager* DialcraftApp::GetSettingsManager() { return settings_.get(); }

mdl::IRemoteSettings* DialcraftApp::GetRemoteSettings() {
    mdl::IRemoteSettingsManager* manager = GetRemoteSettingsManager();
    return manager ? manager->GetRemoteSettings().get() : nullptr;
}

mdl::IRemoteSettingsManager* DialcraftApp::GetRemoteSettingsManager() {
    return account_ ? account_->GetRemoteSettingsManager() : nullptr;
}
