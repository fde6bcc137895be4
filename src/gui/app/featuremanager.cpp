#include "app/featuremanager.h"

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/translation.h>
#include <wx/version.h>

#include <boost/algorithm/string/replace.hpp>

#include "app/catalogueloader.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/settingschangeset.h"
#include "engine/settings/iappsettingsmanager.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"
#include "presence/iziruderitemmember.h"
#include "presence/ziruderitem.h"
#include "presence/zirudermanager.h"
#include "toolkit/abstractpanel.h"
#include "views/abstractview.h"
#include "views/menuids.h"

namespace mdl {

namespace {

orlisk::LogChannel g_featureChannel(L"featuremgr");

const std::wstring kStandard = L"Standard";
const std::wstring kAttendant = L"Attendant";
const std::wstring kPremiumAttendant = L"PremiumAttendant";
const std::wstring kAcd = L"ACD";
// Set once a configuration has been applied to this profile: the view built before the first
// one was built from defaults, not from anything the user saw provisioned.
const std::wstring kConfigurationReceived = L"/configuration/received";

// Which catalogue each domain's texts come from ("" when none is loaded and the texts are the
// program's own), so that two sets of catalogues can be told apart.
std::wstring LoadedCatalogues(wxTranslations& translations) {
    const wxString domains[] = {wxString::Format(L"wxstd-%d.%d", wxMAJOR_VERSION, wxMINOR_VERSION),
                                L"wxstd", L"default"};
    std::wstring loaded;
    for (const wxString& domain : domains) {
        if (!translations.IsLoaded(domain)) continue;
        loaded += domain.ToStdWstring() + L"=" +
                  translations.GetBestTranslation(domain, wxLANGUAGE_ENGLISH_US).ToStdWstring() +
                  L";";
    }
    return loaded;
}

}  // namespace

FeatureManager::FeatureManager(IRemoteSettingsManager* remoteSettings,
                               IAppSettingsManager& settings, ViewFactory factory,
                               Services services)
    : settings_(settings), factory_(std::move(factory)), services_(std::move(services)) {
    if (services_.update.showBalloon) {
        update_ = std::make_unique<SoftwareUpdate>(services_.update);
        serverChanged_ = settings_.ConnectSettingChanged(
            L"/server", [this] { update_->OnServerSettingChanged(); });
    }
    if (remoteSettings != nullptr) {
        configuration_ = remoteSettings->ConnectUpdated([this](const IRemoteSettings& newSettings,
                                                               const IRemoteSettings& oldSettings,
                                                               RemoteSettingsAction* action) {
            OnRemoteSettingsUpdated(newSettings, oldSettings, action);
        });
    }
}

FeatureManager::~FeatureManager() = default;

std::vector<int> FeatureManager::GetAvailableViews() { return {views_.begin(), views_.end()}; }

IFeatureManager::Connection FeatureManager::ConnectAvailableViewsChanged(
    std::function<void()> slot) {
    return std::make_shared<boost::signals2::scoped_connection>(
        viewsChanged_.connect(std::move(slot)));
}

void FeatureManager::StartUpgrade() {
    if (update_) update_->StartUpgrade();
}

void FeatureManager::StartView(const std::wstring& name, bool show) {
    ORLISK_LOG(g_featureChannel, orlisk::sev::trace)
        << L"FeatureManager::StartView: Starting view: " << name << L". Current: " << viewName_;
    const bool known = name == kAttendant || name == kPremiumAttendant || name == kAcd;
    viewName_ = known ? name : kStandard;
    gui::AbstractView* view = factory_(viewName_);
    view->BuildLayout();
    view_ = view;
    view->RestoreState();
    view->RefreshContactRows();
    // The window always exists on the task bar; a start in the background leaves it there.
    view->Show(true);
    if (!show) view->Iconize(true);
    // Info level: the start-up benchmark times the view's build and its first paint.
    ORLISK_LOG(g_featureChannel, orlisk::sev::info) << L"FeatureManager::StartView: view shown";
    view->GetContentPanel()->Bind(wxEVT_PAINT, [painted = false](wxPaintEvent& event) mutable {
        event.Skip();
        if (painted) return;
        painted = true;
        ORLISK_LOG(g_featureChannel, orlisk::sev::info)
            << L"FeatureManager::StartView: first paint";
    });
    SettingsChangeSet changes(settings_, 1);
    changes.SetString(L"/general/view", viewName_);
}

void FeatureManager::CloseCurrentView() {
    if (view_ == nullptr) return;
    // The view's own dialogs (Options, ...) go with it only at the next idle time, after the
    // sign-in dialog that may follow has shown: they leave the screen with the view now.
    for (wxWindow* child : view_->GetChildren())
        if (child->IsTopLevel()) child->Hide();
    view_->Hide();
    view_->CloseForExit();
    view_ = nullptr;
    viewName_.clear();
}

void FeatureManager::ScheduleStart(const std::wstring& name) {
    pendingStart_ = std::make_unique<AsyncExec>([this, name] { StartView(name, true); }, 0, true);
}

void FeatureManager::ChangeView(const std::wstring& name) {
    if (name == viewName_) return;
    CloseCurrentView();
    ScheduleStart(name);
}

void FeatureManager::StartViewAsync(const std::wstring& name) {
    ORLISK_LOG(g_featureChannel, orlisk::sev::trace)
        << L"FeatureManager::StartViewAsync: Requesting new view: " << name << L". Current: "
        << viewName_;
    ScheduleStart(name);
    CloseCurrentView();
}

void FeatureManager::CloseView() {
    // A rebuild still to come would bring the view back after it was closed for good.
    pendingStart_.reset();
    restartNotice_.reset();
    CloseCurrentView();
}

bool FeatureManager::OnViewCommand(int commandId) {
    using namespace gui::menuid;
    switch (commandId) {
        case kStandardView: ChangeView(kStandard); return true;
        case kAttendantView: ChangeView(kAttendant); return true;
        case kAcdView: ChangeView(kAcd); return true;
        case kPremiumAttendantView: ChangeView(kPremiumAttendant); return true;
        default: return false;
    }
}

void FeatureManager::OnRemoteSettingsUpdated(const IRemoteSettings& newSettings,
                                             const IRemoteSettings& oldSettings,
                                             RemoteSettingsAction* action) {
    std::wstring language = newSettings.GetLanguage();
    if (const std::wstring country = newSettings.GetCountry(); !country.empty())
        language += L"_" + country;

    const bool attendant = newSettings.GetAttendantViewEnabled(true);
    attendantViews_ = attendant;
    std::set<int> views;
    if (newSettings.GetAcdViewEnabled(true)) views.insert(0);
    if (attendant) views.insert(1);
    if (views != views_) {
        views_ = views;
        viewsChanged_();
    }
    const std::wstring forcedView = IsAllowed(viewName_) ? L"" : kStandard;

    bool rebuild = ApplyLanguage(language);
    rebuild = ApplyProvisionedFlags(newSettings) || rebuild;
    const bool engine = NeedsEngineRestart(newSettings, oldSettings);
    const bool freshProfile = !settings_.GetBool(kConfigurationReceived, false);
    if (freshProfile) {
        SettingsChangeSet changes(settings_, 1);
        changes.SetBool(kConfigurationReceived, true);
    }
    if (freshProfile && view_ != nullptr && !engine && (rebuild || !forcedView.empty())) {
        // Nobody has worked in a view built from defaults yet: it takes the provisioned
        // values at once instead of asking for a restart on the very first sign-in.
        ORLISK_LOG(g_featureChannel, orlisk::sev::trace)
            << L"FeatureManager::OnRemoteSettingsUpdated: first configuration, rebuilding";
        StartViewAsync(forcedView.empty() ? viewName_ : forcedView);
    } else if (!forcedView.empty()) {
        ShowRestartNotice(forcedView, engine);
    } else if (rebuild || engine) {
        ShowRestartNotice(viewName_, engine);
    }

    const bool personalContacts = !newSettings.GetPersonalContactApiUrl().empty();
    if (settings_.GetPersonalContactApi(false) != personalContacts)
        settings_.SetPersonalContactApi(personalContacts);
    const bool buddyList = !newSettings.GetFavoriteApiUrl().empty();
    if (settings_.GetBuddyListApi(false) != buddyList) settings_.SetBuddyListApi(buddyList);
    if (update_) update_->Check(newSettings, action);
}

bool FeatureManager::ApplyLanguage(const std::wstring& language) {
    const std::wstring old = settings_.GetString(L"/locale/language", L"");
    if (old == language && languageApplied_) return false;
    {
        SettingsChangeSet changes(settings_, 1);
        changes.SetString(L"/locale/language", language);
    }
    languageApplied_ = true;
    const bool rebuild = old != language && (language != L"en" || !old.empty()) && view_ != nullptr;
    // Without the toolkit's application object (a program without windows) nothing is shown,
    // and the toolkit cannot look for catalogues.
    if (wxTheApp == nullptr) return rebuild;
    // Only the texts change: the C library's locale stays, so the engine's threads keep
    // formatting and parsing numbers the one way the protocols need.
    auto translations = std::make_unique<wxTranslations>();
    const wxLanguageInfo* known = language.empty() ? nullptr : wxLocale::FindLanguageInfo(language);
    const std::wstring fixed = known != nullptr ? known->CanonicalName.ToStdWstring() : L"";
    translations->SetLanguage(fixed);
    translations->SetLoader(new CatalogueLoader(services_.localesPath, fixed));
    if (!services_.localesPath.empty())
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(services_.localesPath);
    {
        // A language without a catalogue is not an error: the English texts stay.
        wxLogNull quiet;
        translations->AddStdCatalog();
        translations->AddCatalog(L"default", wxLANGUAGE_ENGLISH_US);
    }
    // A view speaks what the catalogues say: a language none of them has (the first provisioned
    // "en_GB" after the system's default) leaves every text as it is.
    std::wstring catalogues = LoadedCatalogues(*translations);
    const bool textsChanged = catalogues != catalogues_;
    catalogues_ = std::move(catalogues);
    wxTranslations::Set(translations.release());
    ORLISK_LOG(g_featureChannel, orlisk::sev::trace)
        << L"FeatureManager::ApplyLanguage: " << (known ? language : L"system default");
    return rebuild && textsChanged;
}

bool FeatureManager::NeedsEngineRestart(const IRemoteSettings& newSettings,
                                        const IRemoteSettings& oldSettings) {
    if (oldSettings.GetProxy().empty()) return false;
    const struct {
        const wchar_t* name;
        std::wstring now, before;
    } values[] = {
        {L"GetSipServerProxy", newSettings.GetProxy(), oldSettings.GetProxy()},
        {L"GetSipServerRealm", newSettings.GetRealm(), oldSettings.GetRealm()},
        {L"GetSipServerDomain", newSettings.GetDomain(L"unknown.com"),
         oldSettings.GetDomain(L"unknown.com")},
        {L"GetUseTls", newSettings.GetTlsSupport(), oldSettings.GetTlsSupport()},
    };
    bool changed = false;
    for (const auto& value : values) {
        changed = changed || value.now != value.before;
        ORLISK_LOG(g_featureChannel, orlisk::sev::trace)
            << L"FeatureManager::NeedsEngineRestart: " << value.name << L" changed? = " << value.now
            << L"=?" << value.before;
    }
    return changed;
}

void FeatureManager::ShowRestartNotice(const std::wstring& viewName, bool engineRestart) {
    if (viewName.empty()) return;
    ORLISK_LOG(g_featureChannel, orlisk::sev::trace)
        << L"FeatureManager::ShowRestartNotice: view " << viewName << L", engine restart "
        << engineRestart;
    std::wstring text =
        wxGetTranslation(L"%1% must be restarted for changes to take effect.").ToStdWstring();
    boost::algorithm::replace_all(text, L"%1%", services_.applicationName);
    const boost::weak_ptr<IZiruDerManager> cards =
        services_.cards.expired() ? ZiruDerManager::OfApplication() : services_.cards;
    restartNotice_.reset();
    restartNotice_ = std::make_unique<ZiruDerItem>(cards, ZiruDerItemType::Notice,
                                                   ZiruDerCloseMode::NotClosable);
    restartNotice_->AddTextMember(text);
    restartNotice_->SetIcon(ZiruDerIcon::Exclamation);
    restartNotice_->AddTextMember(wxGetTranslation(L"Restart now").ToStdWstring())
        ->ConnectClicked([this, viewName, engineRestart] { RestartNow(viewName, engineRestart); },
                         true);
    restartNotice_->Publish();
}

bool FeatureManager::IsAllowed(const std::wstring& viewName) const {
    // Every optional view lives under the attendant switch; the ACD switch only shapes the menu.
    const bool optional =
        viewName == kAttendant || viewName == kAcd || viewName == kPremiumAttendant;
    return attendantViews_ || !optional;
}

void FeatureManager::RestartNow(const std::wstring& viewName, bool engineRestart) {
    if (engineRestart && services_.proxySettingsChanged) services_.proxySettingsChanged();
    // The view on show is rebuilt, unless the server has taken it away since.
    StartViewAsync(viewName_.empty() || !IsAllowed(viewName_) ? viewName : viewName_);
}

bool FeatureManager::ApplyProvisionedFlags(const IRemoteSettings& newSettings) {
    bool changed = false;
    const bool logApi2 = !newSettings.GetCommHistoryUrl().empty();
    if (settings_.GetLogApi2(false) != logApi2) {
        settings_.SetLogApi2(logApi2);
        changed = true;
    }
    const bool presenceApi = newSettings.IsFeatureEnabled(L"scheduledPresence");
    if (settings_.GetPresenceApi(false) != presenceApi) {
        settings_.SetPresenceApi(presenceApi);
        changed = true;
    }
    const bool availability = newSettings.IsFeatureEnabled(L"availabilityOverride");
    if (settings_.GetAvailabilityOverride(false) != availability) {
        settings_.SetAvailabilityOverride(availability);
        changed = true;
    }
    struct Flag {
        const wchar_t* key;
        const wchar_t* feature;
        bool fallback;
    };
    const bool cti = newSettings.IsFeatureEnabled(L"cti");
    const Flag flags[] = {
        {L"/configuration/directoryFields", L"directoryFields", false},
        {L"/configuration/transferDiversionBypass", L"transferDiversionBypass", false},
        {L"/configuration/transferToVoicemail", L"transferToVoicemail", false},
        {L"/configuration/outboundCallerId", L"outboundCallerId", false},
        {L"/configuration/remoteCallControl", L"cti", true},
    };
    for (const Flag& flag : flags) {
        const bool provisioned = newSettings.IsFeatureEnabled(flag.feature);
        if (settings_.GetBool(flag.key, flag.fallback) == provisioned) continue;
        SettingsChangeSet changes(settings_, 1);
        changes.SetBool(flag.key, provisioned);
        changed = true;
    }
    if (cti) return changed;
    const bool callControlWasOn = settings_.IsCallControlEnabled();
    {
        SettingsChangeSet changes(settings_, 1);
        changes.SetInt(L"/general/enable-call-control", 0);
    }
    return callControlWasOn || changed;
}

}  // namespace mdl
