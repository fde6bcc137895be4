/*
 * Runs the desktop client from its first argument to its exit. The toolkit calls Initialize, which
 * rewrites the arguments, then OnInit, which parses them through OnCmdLineParsed and builds
 * settings, resources, engine, account, call services and views in that order, then OnRun and
 * OnExit. Many objects therefore receive functions instead of pointers, to reach members that are
 * made later. A start can also end early, after storing a configuration or after handing its
 * request to a running instance. Once exit_ exists, leaving goes through RequestExit and the exit
 * sequence, which stops the account before the main loop ends.
 */
#include "app/dialcraftapp.h"

#include <clocale>
#include <exception>

#include <wx/cmdline.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>
#include <boost/make_shared.hpp>

#include "app/answerwithenter.h"
#include "app/appguiservices.h"
#include "app/appviewservices.h"
#include "app/commandlineoptions.h"
#include "app/diagnosticscollection.h"
#include "app/exitsequence.h"
#include "app/featuremanager.h"
#include "app/labreadyfile.h"
#include "app/logtoboost.h"
#include "app/remotehandler.h"
#include "app/rewritearguments.h"
#include "app/singleinstanceclient.h"
#include "app/singleinstanceserver.h"
#include "app/splashscreen.h"
#include "app/startupsettings.h"
#include "browser/browsermodule.h"
#include "calls/alerthandler.h"
#include "calls/callmanager.h"
#include "calls/mutestateresetter.h"
#include "calls/remotepersonalcallhandler.h"
#include "chat/imframemanager.h"
#include "chat/infomessagemanager.h"
#include "chat/smsframemanager.h"
#include "contacts/contactpresencedialogs.h"
#include "contacts/personalcontactframemanager.h"
#include "desktop/browserlauncher.h"
#include "desktop/f8dialhook.h"
#include "desktop/helpmanager.h"
#include "desktop/loadlibraryhook.h"
#include "desktop/timelocale.h"
#include "dialcraftversion.h"
#include "engine/account/useraccount.h"
#include "engine/contacts/contactsearch.h"
#include "engine/core/engineversion.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/imycallmanager.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/ivcardcache.h"
#include "engine/core/settingschangeset.h"
#include "engine/engine.h"
#include "engine/http/httpmanager.h"
#include "engine/media/audiomanager.h"
#include "engine/settings/appsettings.h"
#include "engine/settings/securekeys.h"
#include "engine/settings/settingsmanager.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "platform/crashfilter.h"
#include "platform/guiloop.h"
#include "platform/ipowermonitor.h"
#include "platform/keyfilesecurity.h"
#include "preferences/externalapplicationlauncher.h"
#include "preferences/preferenceservices.h"
#include "presence/icalldiversiondialogmanager.h"
#include "presence/icalleriddialogmanager.h"
#include "presence/iownpresenceservices.h"
#include "presence/ipresenceshortcutdialogmanager.h"
#include "presence/ischedulepresencedialogmanager.h"
#include "presence/zirudermanager.h"
#include "signin/activationdialog.h"
#include "toolkit/iresourceloader2.h"
#include "views/aboutdialog.h"
#include "views/abstractview.h"
#include "views/menuids.h"
#include "views/taskbariconmanager.h"

namespace {

orlisk::LogChannel general(L"general");
orlisk::LogChannel guiChannel(L"gui");

constexpr int kSplashMs = 3000;
// Counted from the end of Start; an exit requested within this time drops the pending start of the
// integrations.
constexpr int kIntegrationsDelayMs = 2000;
// The local web API listens from here upwards.
constexpr int kWebServerPort = 51999;

// "--callto=123" means "callto:123"; a value that names its scheme stays as it is.
std::wstring WithScheme(const std::wstring& scheme, const std::wstring& value) {
    // With the scheme "callto", the value "tel:123" comes back unchanged, while "123" becomes
    // "callto:123".
    if (value.starts_with(L"callto:") || value.starts_with(L"tel:")) return value;
    return scheme + L":" + value;
}

// Where the premium attendant view's web page is served when the command line names none.
const std::wstring kPremiumAttendantPage = L"http://localhost:3000/";

}  // namespace

// The range entries include both ends and everything numbered between them, so the order of the
// ids in menuids.h decides which commands reach OnViewCommand and OnDiagnosticsCommand.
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

// The members' order does what the exit needs: see their declarations.
DialcraftApp::~DialcraftApp() = default;

// Runs before OnInit. The toolkit gets pointers into arguments_ and OnInit uses them again, so
// neither arguments_ nor argumentPointers_ may change after this.
bool DialcraftApp::Initialize(int& argc, wxChar** argv) {
    // The toolkit's messages go to the log from the start: none may open a window of its own,
    // not even while the program ends.
    delete wxLog::SetActiveTarget(new LogToBoost);
    const AppSettings::Options appSettingsOptions = AppSettings::DefaultOptions();
    // The command line may write the user's application settings before anything else made
    // their private folder.
    std::error_code ignored;
    // True only when the folder was created just now, so the permissions of an existing folder are
    // left alone. owner_all is mode 0700: nobody but the user can enter.
    if (std::filesystem::create_directories(appSettingsOptions.userFile.parent_path(), ignored))
        std::filesystem::permissions(appSettingsOptions.userFile.parent_path(),
                                     std::filesystem::perms::owner_all, ignored);
    appSettings_ = std::make_shared<AppSettings>(appSettingsOptions);
    CrashFilter::SetProgramName(orlisk::ToNarrowString(appSettings_->GetApplicationName()));
    loadLibraryHook_ = localmachine::LoadLibraryHook::Create(*appSettings_);
    arguments_ = RewriteArguments(std::vector<std::wstring>(argv, argv + argc));
    argumentPointers_.clear();
    for (std::wstring& argument : arguments_) argumentPointers_.push_back(argument.data());
    // A null pointer ends the array as in main(), but it is not counted: two arguments give three
    // pointers and a count of 2.
    argumentPointers_.push_back(nullptr);
    int count = static_cast<int>(arguments_.size());
    return wxApp::Initialize(count, argumentPointers_.data());
}

// The base class adds the toolkit's own options first, and SetDesc adds the program's to them.
void DialcraftApp::OnInitCmdLine(wxCmdLineParser& parser) {
    wxApp::OnInitCmdLine(parser);
    parser.SetDesc(CommandLineOptions());
}

// Called from within wxApp::OnInit, before settings_, the engine and the account exist. Options
// that concern those are therefore only stored in members for later steps, while the application
// settings are written directly. Returning false makes OnInit fail and ends the program.
bool DialcraftApp::OnCmdLineParsed(wxCmdLineParser& parser) {
    if (!wxApp::OnCmdLineParsed(parser)) return false;
    if (parser.Found("dontstart")) return false;
    noSingleInstanceCheck_ = parser.Found("nosingleinstancecheck");
    background_ = parser.Found("background");
    wxString value;
    if (parser.Found("configserver", &value)) {
        appSettings_->SetConfigurationAddress(value.ToStdWstring());
        // Parsing goes on, so other application settings on the same command line are written too;
        // OnInit and OnRun then end the program with exit code 0.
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
        // The folder must exist already; it is not created here. Otherwise logFolder_ keeps its
        // value and the start goes on after the message.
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
    // Set on each start that gets this far, even without the option, so an address given to an
    // earlier run does not linger.
    appSettings_->SetPremiumAttendantUrl(parser.Found("paurl", &value) ? value.ToStdWstring()
                                                                       : kPremiumAttendantPage);
    return true;
}

// The order of the steps matters, since most of them use what earlier ones made. Returning false
// ends the program without OnRun; returning true early, as for a configuration-only start, leaves
// it to OnRun to skip the main loop.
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
    // An interval of -1 turns off the toolkit's periodic update events, and the two modes below
    // limit update and idle events to windows that ask for them by an extra style. A window
    // relying on either must set that style or refresh itself.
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
    // This parses the command line, so the members that OnCmdLineParsed fills can be used only
    // from here on.
    if (!wxApp::OnInit()) return false;
    // Leaves before the single-instance check, so a configuration can be stored while another
    // instance is running.
    if (configurationOnly_) return true;
    // The start's steps are logged at info level: the start-up benchmark times them.
    ORLISK_LOG(general, orlisk::sev::info) << L"DialcraftApp::OnInit: the toolkit is up";

    mdl::SettingsManager::Options storeOptions = mdl::SettingsManager::DefaultOptions();
    // A lab run keeps its secrets beside its own settings, out of the user's keyring.
    if (!labFile_.empty())
        storeOptions.security =
            mdl::CreateKeyFileSecurity(storeOptions.localFolder / "data-protection.key");
    // The same key protection goes to the settings store here and later to the account and the
    // sign-in dialog, so that all three work with secrets protected in one way.
    security_ = storeOptions.security;
    storeOptions.defaultAnswerWithEnter = appSettings_->GetDefaultAnswerWithEnter();
    settings_ = std::make_shared<mdl::SettingsManager>(storeOptions);
    settings_->Load();
    // Read after parsing, because the command line may have changed both names.
    applicationName_ = appSettings_->GetApplicationName();
    vendorName_ = appSettings_->GetVendorName();
    SetAppName(applicationName_);
    SetVendorName(vendorName_);
    // Standard paths are built with the application's name alone, without the vendor's.
    wxStandardPaths::Get().UseAppInfo(wxStandardPaths::AppInfo_AppName);

    // A start that handed its request over ends as one that did its work.
    if (!CheckSingleInstance()) return handedOver_;
    // Only the instance that stays gets here. A start that handed over has left already, so no
    // address is handled twice.
    for (const std::wstring& request : linkRequests_) HandleUri(request);
    // Otherwise the toolkit would end the main loop with the last window, and closing the sign-in
    // dialog or the view on signing in again could end the program. Leaving is up to the exit
    // sequence.
    SetExitOnFrameDelete(false);
    wxInitAllImageHandlers();
    // The account and the call manager do not exist yet, hence functions that look them up when
    // asked.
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
    // Needs the resource path, so it comes after the resource loader.
    help_ = std::make_unique<gui::HelpManager>(guiServices_->GetResourceLoader()->GetResourcePath(),
                                               gui::HelpManager::DefaultHelpRoot());

    const std::wstring configurationAddress = appSettings_->GetConfigurationAddress();
    if (!configurationAddress.empty()) {
        // Three sources may set the server address, each overriding the one before: this
        // configured one, the lab file and the command line's server option. All are written
        // before the account is created.
        mdl::SettingsChangeSet changes(*settings_, 1);
        changes.SetString(L"/server/address", configurationAddress);
    }
    // Must precede CreateEngine, which passes the lab's certificate authority file to the engine.
    if (!ApplyLab()) return false;
    CreateEngine();

    const StartupSettings::Defaults defaults{
        .configurationAddress = configurationAddress,
        .systemDefaultDevice = wxGetTranslation("System default device").ToStdWstring(),
        .enableCallControl = appSettings_->GetDefaultEnableCallControl(),
        .showKolvexPreviewToggle = appSettings_->ShowKolvexPreviewToggle()};
    // The result is kept because NeedsFirstSignIn further down also depends on whether this was a
    // first run.
    const bool firstRun = StartupSettings::ApplyFirstRunDefaults(*settings_, defaults);
    StartupSettings::ApplyStartValues(*settings_, defaults);
    if (!ApplyServerAddress()) return false;

    account_ = engine_->CreateUserAccount(nullptr, {security_, {}});
    // Cached cards, photos and media files of earlier runs go once they are old, hour by hour.
    if (mdl::IVcardCache* cache = account_->GetVcardCache()) cache->StartFlushTimer();
    // Made right after the account it has to stop. Until then RequestExit simply leaves the loop.
    // The hooks check for the tray and the features because both are missing without a user
    // interface, and an exit may come before they are made.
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
                    // The base class is named on purpose: this class's own ExitMainLoop does
                    // nothing while an exit is under way, so calling it here would leave the loop
                    // running.
                    wxApp::ExitMainLoop();
                },
            .exitCommand = [this] { QueueEvent(new wxCommandEvent(wxEVT_MENU, wxID_EXIT)); }});
    // Needed with or without a user interface, so it stands outside the check below.
    CreateCallServices();
    if (!noGui_) {
        // The contacts page opens chats.
        CreateChatServices();
        CreateViews();
    }
    launcher_ = std::make_unique<mdl::ExternalApplicationLauncher>(*account_->GetLocalCallManager(),
                                                                   *settings_, GetZiruDerManager());
    // The setting is asked for at each use, so a change in the preferences works without a
    // restart.
    answerer_ = std::make_unique<AnswerWithEnter>(
        *account_->GetLocalCallManager(), [this] { return settings_->GetAnswerWithEnter(); });
    // The end of the session (logind, SIGTERM) leaves like the exit command, without a question.
    // The exit un-REGISTERs first and then ends the program itself.
    sessionEnd_ = engine_->GetPowerMonitor()->ConnectOnQueryEndSession([this] {
        // The exit takes time, as the account signs off first, so the end of the session is held
        // back before the exit is requested.
        engine_->GetPowerMonitor()->PostponeTermination();
        RequestExit();
    });

    // A lab run with a demo user comes with its credentials; otherwise the user must sign in
    // first.
    if (!labSignsIn_ && StartupSettings::NeedsFirstSignIn(*settings_, firstRun)) {
        // Without a user interface nobody could answer the dialog, so the start fails with a
        // logged error instead of waiting.
        if (noGui_) {
            ShowError(L"Not signed in, and the sign-in dialog needs the user interface");
            return false;
        }
        if (!RunSignInDialog()) return false;
    }
    return Start(background_);
}

// Returns a shared pointer, so the caller's settings stay alive even if the manager moves on to
// newer ones. Null before the account exists or while it has no remote settings.
std::shared_ptr<const mdl::IRemoteSettings> DialcraftApp::CurrentRemoteSettings() {
    mdl::IRemoteSettingsManager* remote = GetRemoteSettingsManager();
    return remote ? remote->GetRemoteSettings() : nullptr;
}

// Blocks until the dialog closes and tells whether the user signed in. Used at start-up, before
// the main loop runs, and again by OnReactivateCommand.
bool DialcraftApp::RunSignInDialog() {
    gui::ActivationDialog dialog(
        nullptr, _("Activation"),
        gui::ActivationDialog::Services{*settings_, *appSettings_, engine_->GetHttpManager(),
                                        security_},
        account_);
    // Points to a local object, so it is set only around ShowModal. Through it the exit sequence
    // can cancel the dialog, which then counts as not signed in.
    signInDialog_ = &dialog;
    const bool signedIn = dialog.ShowModal() == wxID_OK;
    signInDialog_ = nullptr;
    ORLISK_LOG(general, orlisk::sev::info)
        << L"DialcraftApp::RunSignInDialog: " << (signedIn ? L"signed in" : L"cancelled");
    return signedIn;
}

// True when no lab file was named or it was applied, false when it could not be read; OnInit then
// ends the program.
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
    // With a user name in the file OnInit skips the sign-in dialog, since the credentials are
    // stored below.
    labSignsIn_ = !lab.userName.empty();
    // The lab's address and ports hold for this run; the demo credentials are kept.
    {
        // Level 0 holds for this run and level 1 is kept. The block ends this change set before
        // the stored one begins.
        mdl::SettingsChangeSet run(*settings_, 0);
        run.SetString(L"/server/address", lab.serverUrl);
        run.SetString(L"general/test-mode-proxy", lab.RegistrarProxy());
    }
    // A lab without a demo user leaves the stored credentials alone, and the user signs in as
    // usual.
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
    // Naming the address already in use changes nothing, so a repeated start with the same option
    // does not force a new sign-in.
    if (settings_->GetString(L"/server/address", L"") != serverAddress_) {
        mdl::SettingsChangeSet changes(*settings_, 1);
        changes.SetString(L"/server/address", serverAddress_);
        // A new server means signing in anew.
        changes.SetInt(L"/general/last-login-attempt-successful", 0);
    }
    return true;
}

// Builds the engine and what it needs for local calls, then starts it. The account comes later, so
// whatever the alert handler wants from it is fetched through functions.
void DialcraftApp::CreateEngine() {
    const std::filesystem::path local = settings_->GetSettingsFolder(false);
    engine_ = std::make_shared<mdl::Engine>(settings_);
    engine_->SetCertificatePath((local / "certs").wstring());
    engine_->SetUserAgentString("Orlisk Dialcraft/Linux/" +
                                orlisk::ToNarrowString(settings_->GetApplicationVersion()));
    engine_->SetApplicationName(applicationName_);
    mdl::EngineOptions options;
    options.validateCertificates = true;
    // The lab's certificate authority is added to the check, so validation stays on in lab runs
    // too.
    options.extraCaFile = labCaFile_.wstring();
    // Made before the options that carry its plain pointer into the engine; it has to live as long
    // as the engine uses it.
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
        .mainView = [this] { return MainView(); }});
    options.localCalls = mdl::LocalCallOptions{
        .alertHandler = alerts_, .soundSettings = audio_.get(), .makeVoiceEngine = {}};
    options.webServer->port = kWebServerPort;
    // The loopback address keeps the web API within this machine.
    options.webServer->address = L"127.0.0.1";
    // Without a resource loader the document root keeps its default.
    if (auto* loader = guiServices_ ? guiServices_->GetResourceLoader() : nullptr)
        options.webServer->documentRoot = loader->GetFolder(L"webapps");
    engine_->StartWithOptions(options);
    ORLISK_LOG(general, orlisk::sev::info) << L"DialcraftApp::CreateEngine: engine started";
    SetUpBrowser();
    ORLISK_LOG(general, orlisk::sev::info) << L"DialcraftApp::CreateEngine: browser runtime set up";
}

// Signs in and brings up the visible part. Without a user interface features_ is null: view and
// tray are left out, but the remote handler and the integrations still start.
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
        // Only an exception from the sign-in call ends the start.
        ShowError(L"Cannot sign in: " + orlisk::Utf8ToWideString(e.what()));
        return false;
    }
    if (features_) {
        // The language is applied before the view starts, so the view comes up in it. The tray
        // follows the view.
        features_->ApplyLanguage(settings_->GetString(L"/locale/language", L""));
        features_->StartView(settings_->GetString(L"/general/view", L""), !background);
        CreateTray();
    }
    StartRemoteHandler();
    // Held in a member so that RequestExit can drop it before it fires.
    integrationsStart_ = std::make_unique<mdl::AsyncExec>([this] { StartIntegrations(); },
                                                          kIntegrationsDelayMs, true);
    ReportEarlierCrash();
    return true;
}

// Both cases return 0, so a caller sees success for a stored configuration and for a request
// handed to the running instance.
int DialcraftApp::OnRun() {
    if (configurationOnly_ || handedOver_) return 0;
    return wxApp::OnRun();
}

// Also runs after a start that skipped the main loop, when most members were never made, hence the
// check on guiServices_. The order counts: what reacts to keys and remote requests goes first, and
// the resource loader outlives the tray.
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

// The toolkit passes events through here before any handler sees them. Event_Skip lets an event
// take its normal way, which is also the rule until answerer_ exists.
int DialcraftApp::FilterEvent(wxEvent& event) {
    return answerer_ ? answerer_->FilterEvent(event) : Event_Skip;
}

bool DialcraftApp::OnExceptionInMainLoop() {
    ORLISK_LOG(general, orlisk::sev::trace)
        << L"DialcraftApp::OnExceptionInMainLoop. An uncaught exception was caught!";
    // True keeps the main loop running; false would end the program.
    return true;
}

// The toolkit calls this when it wants to stop. The exit sequence goes round it through the base
// class once the account has stopped.
void DialcraftApp::ExitMainLoop() {
    // Windows closing during the exit must not end the loop before the account has stopped.
    if (exit_ && exit_->IsExiting()) return;
    wxApp::ExitMainLoop();
}

// Replaces the toolkit's assert dialog with a log line, and execution goes on. Each text may be
// null, and streaming a null pointer must be avoided.
void DialcraftApp::OnAssertFailure(const wxChar* file, int line, const wxChar* function,
                                   const wxChar* condition, const wxChar* message) {
    ORLISK_LOG(guiChannel, orlisk::sev::trace)
        << L"**** ASSERT in " << (file ? file : L"") << L":" << line << L":"
        << (function ? function : L"") << L", " << (condition ? condition : L"") << L", "
        << (message ? message : L"");
}

// Logs first, so the error is on record even without a user interface, where no box is shown.
// Otherwise it blocks until the user closes the box.
void DialcraftApp::ShowError(const std::wstring& text) {
    ORLISK_LOG(general, orlisk::sev::error) << text;
    if (noGui_) return;
    wxMessageBox(text, applicationName_ + L" " + _("Error").ToStdWstring(), wxOK | wxICON_ERROR);
}

void DialcraftApp::OnExitCommand(wxCommandEvent&) { RequestExit(); }

void DialcraftApp::OnShowMainWindow(wxCommandEvent&) {
    gui::AbstractView* view = MainView();
    if (view == nullptr) return;
    // Show and Raise alone need not restore a minimized window, so that is done first.
    if (view->IsIconized()) view->Iconize(false);
    view->Show();
    view->Raise();
}

void DialcraftApp::OnHelpCommand(wxCommandEvent&) { ShowHelp(); }

void DialcraftApp::OnAboutCommand(wxCommandEvent&) {
    gui::AbstractView* view = MainView();
    if (view == nullptr) return;
    try {
        gui::AboutDialog::ShowAbout(view, {applicationName_, DIALCRAFT_VERSION_TEXT,
                                           engine_->GetVersion()->GetVersionString(),
                                           appSettings_->HideCopyrightInAboutBox()});
    } catch (const std::exception& e) {
        ORLISK_LOG(general, orlisk::sev::error) << L"About: " << e.what();
    }
}

// A help address in the application settings wins over the installed help. The installed help is
// opened in the provisioned language, or with an empty language when nothing is provisioned.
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

// Signs out, clears the protected settings and closes the view before asking again, so nothing of
// the old session stays on screen behind the dialog.
void DialcraftApp::OnReactivateCommand(wxCommandEvent&) {
    if (!account_ || !features_) return;
    ORLISK_LOG(general, orlisk::sev::info) << L"Signing out to sign in again";
    account_->SignOut(mdl::SignOutReason::kUserRequest);
    mdl::ClearSecureSettings(*settings_);
    features_->CloseView();
    if (!RunSignInDialog()) {
        // Queued, so the exit begins only after this handler has returned.
        QueueEvent(new wxCommandEvent(wxEVT_MENU, wxID_EXIT));
        return;
    }
    features_->StartView(settings_->GetString(L"/general/view", L"Standard"), true);
    // The dialog may have signed the account in already, as in Start.
    if (!account_->IsSignedIn()) account_->SignIn();
}

void DialcraftApp::OnViewCommand(wxCommandEvent& event) {
    // An id the feature manager does not take is passed on to other handlers.
    if (!features_ || !features_->OnViewCommand(event.GetId())) event.Skip();
}

mdl::IFeatureManager* DialcraftApp::GetFeatureManager() { return features_.get(); }

// Null without a user interface and whenever the feature manager has no view, so callers must
// check.
gui::AbstractView* DialcraftApp::MainView() const {
    return features_ ? features_->GetView() : nullptr;
}

// The common way out for the exit command and the end of the session.
void DialcraftApp::RequestExit() {
    // An exit starts nothing more: integrations started now would be stopped again while their
    // clients still connect.
    integrationsStart_.reset();
    // No exit sequence means that no account was set up for it to stop, so leaving the loop is
    // enough.
    if (!exit_) {
        wxApp::ExitMainLoop();
        return;
    }
    exit_->Request();
}

void DialcraftApp::ReportLoggingError(const std::string& message) {
    // Reported from a later turn of the loop, not inside the logging call that failed. The message
    // is copied because the caller's string may be gone by then, and settings_ may still be null
    // this early.
    loggingError_ = std::make_unique<mdl::AsyncExec>(
        [this, message] {
            if (settings_) settings_->SetDebugLogsEnabled(false);
            wxMessageBox(wxString::Format(_("%s\nLogging will be disabled."), message),
                         _("Internal Logging Error"), wxOK | wxICON_ERROR);
        },
        0, true);
}

// Made on first use, so callers need not mind the order of start-up. The application keeps the
// owning pointer and hands out weak ones, which expire with it.
boost::weak_ptr<mdl::IZiruDerManager> DialcraftApp::GetZiruDerManager() {
    if (!ziruDerManager_) ziruDerManager_ = boost::make_shared<mdl::ZiruDerManager>();
    return ziruDerManager_;
}

// Without a view the text goes to the log at debug level, so the caller need not check first.
void DialcraftApp::ShowNotification(const std::wstring& text) {
    if (gui::AbstractView* view = MainView()) {
        view->ShowNotification(text);
        return;
    }
    ORLISK_LOG(general, orlisk::sev::debug) << L"No main view for the notice: " << text;
}

// Null until CreateCallServices has run; the getters below that go through account_ are likewise
// null before OnInit creates it.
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
