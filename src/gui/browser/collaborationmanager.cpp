#include "browser/collaborationmanager.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include <wx/app.h>
#include <wx/intl.h>

#include "browser/cefappimpl.h"
#include "browser/collaborationdownloadnotifier.h"
#include "browser/collaborationunreadmessagenotificanhandler.h"
#include "browser/widgettabpage.h"
#include "desktop/browserlauncher.h"
#include "desktop/clipboardtext.h"
#include "desktop/clockpreference.h"
#include "engine/calls/ialerthandler.h"
#include "engine/core/iremotesettings.h"
#include "engine/settings/iappsettingsmanager.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/urlescape.h"
#include "platform/asyncexec.h"
#include "platform/timezones.h"
#include "views/iviewservices.h"
#include "views/iwidgettabmanager.h"
#include "views/menuids.h"
#include "views/pagecall.h"
#include "views/tabcontrol.h"

namespace gui {

namespace {

orlisk::LogChannel g_collaborationChannel(L"WIDGETTABMANAGER");

const std::wstring kChatsPage = L"_MoxtraCollab";
const std::wstring kKolvexPage = L"_MoxtraKolvex";
constexpr int kCallsTicketArea = 1;

std::wstring Escaped(const std::wstring& text) { return orlisk::UrlEscape(text, true); }

std::wstring Lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), ::towlower);
    return text;
}

// "scheme://host[:port]" of an address, lower case; "" when it has no scheme.
std::wstring OriginOf(const std::wstring& address) {
    const auto scheme = address.find(L"://");
    if (scheme == std::wstring::npos) return L"";
    const auto end = address.find_first_of(L"/?#", scheme + 3);
    return Lower(address.substr(0, end));
}

bool IsLoopbackHttp(const std::wstring& address) {
    const std::wstring origin = OriginOf(address);
    for (const wchar_t* host : {L"http://127.0.0.1", L"http://localhost", L"http://[::1]"}) {
        const std::wstring prefix = host;
        if (origin == prefix || origin.starts_with(prefix + L":")) return true;
    }
    return false;
}

bool IsHttps(const std::wstring& address) { return Lower(address).starts_with(L"https://"); }

// Where the access token may go: over TLS, or to this computer.
bool MayCarryToken(const std::wstring& address) {
    return IsHttps(address) || IsLoopbackHttp(address);
}

std::wstring Trimmed(const std::wstring& text, const std::wstring& junk) {
    const auto first = text.find_first_not_of(junk);
    if (first == std::wstring::npos) return L"";
    return text.substr(first, text.find_last_not_of(junk) - first + 1);
}

std::wstring Translated(const char* text) { return wxGetTranslation(text).ToStdWstring(); }

IViewServices& ViewServices() {
    IViewServices* services = GetViewServices();
    if (services == nullptr) throw std::logic_error("no view services");
    return *services;
}

}  // namespace

CollaborationManager::CollaborationManager(IWidgetTabManager* owner, WidgetTabPage* page,
                                           std::wstring pageFile, WidgetTabServices services)
    : WidgetTabPageManager(owner, page),
      pageFile_(std::move(pageFile)),
      services_(std::move(services)),
      unread_(std::make_unique<CollaborationUnreadMessageNotificanHandler>(services_.cards)),
      downloads_(CollaborationDownloadNotifier::Instance()) {
    unread_->SetActivationAction([this] { ActivateTab(); });
}

CollaborationManager::~CollaborationManager() {
    ClearDownloadCard();
    downloads_.reset();
    retryTimer_.reset();
    refreshTimer_.reset();
    pageLoad_.reset();
    unread_.reset();
    credentialsConnection_.disconnect();
}

void CollaborationManager::Start() {
    ORLISK_LOG(g_collaborationChannel, orlisk::sev::trace)
        << L"CollaborationManager::Start: " << pageFile_;
    WidgetTabPageManager::Start();
    if (mdl::moxtra::IMoxtra* service =
            services_.collaboration ? services_.collaboration() : nullptr) {
        credentialsConnection_ = service->ConnectResult(
            [this](std::shared_ptr<mdl::moxtra::IMoxtra>,
                   const mdl::moxtra::IMoxtra::Result& result) { OnCredentialsResult(result); });
        service->Fetch();
    }
    ShowLoadingPage(Translated("Requesting session credentials, please wait..."));
    ArmRetryTimer();
}

void CollaborationManager::Stop() {
    ORLISK_LOG(g_collaborationChannel, orlisk::sev::trace)
        << L"CollaborationManager::Stop: " << pageFile_;
    retryTimer_.reset();
    credentialsConnection_.disconnect();
    unread_->ClearNotification();
    ClearDownloadCard();
    refreshTimer_.reset();
    refreshPending_ = false;
    pageLoad_.reset();
    WidgetTabPageManager::Stop();
}

void CollaborationManager::ClearDownloadCard() {
    if (downloads_) downloads_->Clear();
}

void CollaborationManager::FetchCredentials() {
    if (mdl::moxtra::IMoxtra* service =
            services_.collaboration ? services_.collaboration() : nullptr)
        service->Fetch();
}

void CollaborationManager::ArmRetryTimer() {
    retryTimer_.reset();
    retryTimer_ =
        std::make_unique<mdl::AsyncExec>([this] { OnTokenFetchRetryTimerFired(); }, kRetryMs, true);
}

void CollaborationManager::ArmRefreshTimer(int ms) {
    refreshTimer_.reset();
    refreshTimer_ = std::make_unique<mdl::AsyncExec>([this] { OnTokenRefreshTimer(); }, ms, true);
}

void CollaborationManager::OnTokenFetchRetryTimerFired() {
    ORLISK_LOG(g_collaborationChannel, orlisk::sev::trace)
        << L"CollaborationManager::OnTokenFetchRetryTimerFired";
    Stop();
    Start();
}

void CollaborationManager::OnCredentialsResult(const mdl::moxtra::IMoxtra::Result& result) {
    credentials_ = result;
    if (!result.credentials || !result.accessToken) {
        ORLISK_LOG(g_collaborationChannel, orlisk::sev::warning)
            << L"CollaborationManager::OnCredentialsResult: no credentials (HTTP "
            << result.responseCode << L")";
        ShowLoadingPage(
            Translated("Something went wrong while fetching session credentials. Trying again..."));
        ArmRetryTimer();
        return;
    }
    retryTimer_.reset();
    ArmRefreshTimer(std::min(result.accessToken->expiresIn, kLongestLifetimeS) * 900);
    // The program's own collaboration pages load this library and no other.
    if (services_.collaborationLibrary) services_.collaborationLibrary(LibraryUrl());

    const std::wstring standard = GetCollaborationBaseUrl() + L"/" + pageFile_;
    std::wstring address =
        ViewServices().GetSettingsManager().GetString(L"/collaboration/" + pageFile_, standard);
    if (!MayCarryToken(address)) {
        ORLISK_LOG(g_collaborationChannel, orlisk::sev::warning)
            << L"CollaborationManager::OnCredentialsResult: the configured page is neither "
               L"https nor on this computer; the standard one loads";
        address = standard;
    }
    address += address.find(L'?') == std::wstring::npos ? L"?" : L"&";
    const std::wstring url = address + BuildCollaborationUrl(address);
    // The page asks WebKit only about its own server's certificate; the library's server must be
    // known before the page loads it.
    pageLoad_ = std::make_shared<int>(0);
    InitializeCef()->TrustServers({address, LibraryUrl()},
                                  [this, load = std::weak_ptr<int>(pageLoad_), url] {
                                      if (load.expired()) return;
                                      ORLISK_LOG(g_collaborationChannel, orlisk::sev::trace)
                                          << L"CollaborationManager::OnCredentialsResult: "
                                             L"loading "
                                          << pageFile_;
                                      GetPage()->SetUrl(url);
                                  });
}

void CollaborationManager::OnTokenRefreshTimer() {
    if (!refreshPending_) {
        refreshPending_ = true;
        ArmRefreshTimer(kPendingRefreshMs);
        return;
    }
    refreshPending_ = false;
    FetchCredentials();
}

void CollaborationManager::OnTabPageSelectionChanged(TabPage*, bool selected) {
    if (selected) {
        unread_->ClearNotification();
        return;
    }
    const std::wstring& name = GetPage()->GetPageName();
    if (refreshPending_ && name == kChatsPage) {
        refreshTimer_.reset();
        refreshPending_ = false;
        FetchCredentials();
        return;
    }
    if (name == kChatsPage)
        GetPage()->ExecuteScript(L"markCurrentChatBinderAsReadUsingService();");
    else if (name == kKolvexPage)
        GetPage()->ExecuteScript(L"markCurrentStreamBinderAsReadUsingService();");
}

void CollaborationManager::OpenConversationWith(const std::wstring& address) {
    ActivateTab();
    // The address comes from the colleague's presence: it enters the script only as a JSON
    // string.
    GetPage()->ExecuteScript(
        L"showOrCreateBinder(" +
        orlisk::Utf8ToWideString(orlisk::JsonQuote(orlisk::ToNarrowString(address))) + L");");
}

void CollaborationManager::ActivateTab() {
    if (GetOwner() != nullptr) GetOwner()->ActivateTab(kChatsPage);
}

std::wstring CollaborationManager::LocalBaseUrl() const {
    return L"http://127.0.0.1:" +
           std::to_wstring(InitializeCef()->GetBridgeSettings().localApiPort);
}

void CollaborationManager::ShowLoadingPage(const std::wstring& message) {
    const std::wstring address = GetCollaborationBaseUrl() + L"/loadingcollab.html?message=";
    GetPage()->ShowStandIn(address + Escaped(message) + AppendTicketQuery(address));
}

std::wstring CollaborationManager::GetCollaborationBaseUrl() const {
    std::wstring base =
        services_.appSetting ? services_.appSetting(L"/general/kolvex-override-url") : L"";
    if (base.empty()) {
        base = ViewServices().GetRemoteSettings()->GetKolvexUrl();
        const std::wstring lower = Lower(base);
        if (!lower.starts_with(L"http://") && !lower.starts_with(L"https://"))
            return LocalBaseUrl();
        if (base.ends_with(L'/')) base.pop_back();
    }
    if (!MayCarryToken(base)) {
        ORLISK_LOG(g_collaborationChannel, orlisk::sev::warning)
            << L"CollaborationManager::GetCollaborationBaseUrl: " << OriginOf(base)
            << L" is neither https nor on this computer; the program's own pages serve";
        return LocalBaseUrl();
    }
    return base;
}

std::wstring CollaborationManager::BuildCollaborationUrl(const std::wstring& address) const {
    IViewServices& view = ViewServices();
    const auto remote = view.GetRemoteSettings();
    const mdl::IAppSettingsManager& settings = view.GetSettingsManager();
    const mdl::moxtra::Credentials credentials =
        credentials_.credentials.value_or(mdl::moxtra::Credentials{});
    const std::wstring userId = remote->GetUserId(L"");
    const std::wstring domain = remote->GetDomain(L"");
    const std::wstring country = remote->GetCountry();
    const std::wstring device = settings.GetAnswerPlaceType();

    std::wstring query =
        L"access_token=" +
        Escaped(credentials_.accessToken ? credentials_.accessToken->accessToken : L"") +
        L"&client_id=" + Escaped(credentials.clientId) + L"&org_id=" + Escaped(credentials.orgId) +
        L"&mode=" + Escaped(credentials.mode) + L"&host=" + Escaped(remote->GetServerBaseUrl(L"")) +
        L"&userId=" + Escaped(userId) + L"&domain=" + Escaped(domain) + L"&uniqueId=" +
        Escaped(userId + L"@" + domain) + L"&locale=" +
        Escaped(remote->GetLanguage() + (country.empty() ? L"" : L"-" + country)) + L"&kolvex=" +
        (remote->IsFeatureEnabled(L"kolvexCollaboration") ? L"1" : L"0") + L"&confUrl=" +
        Escaped(remote->GetStartKolvexUrl());
    // The outside service's own addresses are left out where neither side names one.
    const auto add = [&query](const wchar_t* name, const std::wstring& value) {
        if (!value.empty()) query += name + Escaped(value);
    };
    add(L"&collabApiUrl=", ServiceAddress(credentials.apiUrl, L"/general/collaboration-api-url"));
    add(L"&collabJsUrl=", LibraryUrl());
    query += L"&sdkVersion=3";
    add(L"&collabAppUrl=", ServiceAddress(credentials.appUrl, L"/general/collaboration-app-url"));
    query += L"&timezone=" + Escaped(GetLocalTimeZoneId()) + L"&hour12=" +
             (Is12HourClock() ? L"true" : L"false") + L"&selectedDevice=" + Escaped(device);
    const std::wstring instance = Trimmed(settings.GetString(L"/server/instance", L""), L"<> ");
    if (!instance.empty() && device == L"soft") query += L"&instanceId=" + Escaped(instance);
    return query + AppendTicketQuery(address);
}

std::wstring CollaborationManager::ServiceAddress(const std::wstring& given,
                                                  const wchar_t* key) const {
    return given.empty() && services_.appSetting ? services_.appSetting(key) : given;
}

std::wstring CollaborationManager::LibraryUrl() const {
    return ServiceAddress(credentials_.credentials ? credentials_.credentials->jsUrl : L"",
                          L"/general/collaboration-js-url");
}

std::wstring CollaborationManager::AppendTicketQuery(const std::wstring& address) const {
    IViewServices& view = ViewServices();
    std::wstring query;
    const std::wstring origin = OriginOf(address);
    const std::wstring server = OriginOf(view.GetRemoteSettings()->GetServerBaseUrl(L""));
    if (origin == OriginOf(LocalBaseUrl()) || (IsHttps(origin) && origin == server))
        query = L"&t=" + Escaped(view.GetApiTicket(kCallsTicketArea));
    if (view.GetSettingsManager().IsKolvexPreviewEnabled()) query += L"&kolvexPreviewEnabled=true";
    return query;
}

void CollaborationManager::OnCollaborationCallback(const std::wstring& request) {
    try {
        Dispatch(request);
    } catch (const std::exception& e) {
        ORLISK_LOG(g_collaborationChannel, orlisk::sev::error)
            << L"CollaborationManager::OnCollaborationCallback: Got json parse exception for doc: "
            << request << L" (" << e.what() << L")";
    }
}

bool CollaborationManager::IsCurrentTab() const {
    auto* tabs = dynamic_cast<TabControl*>(GetPage()->GetParent());
    return tabs != nullptr && tabs->GetCurrentTabPage() == GetPage();
}

void CollaborationManager::OnUnreadCount(int count) {
    if (count == 0) {
        unread_->ClearNotification();
        return;
    }
    if (IsCurrentTab()) return;
    const std::wstring& name = GetPage()->GetPageName();
    if (name == kChatsPage)
        unread_->OnNewMessageReceived(Translated("You have some unread chat(s)"));
    else if (name == kKolvexPage)
        unread_->OnNewMessageReceived(Translated("You have some new events in Kolvex"));
}

void CollaborationManager::OnFeed(const boost::property_tree::wptree& message) {
    const int count = message.get<int>(L"event.feed_unread_count");
    message.get<std::wstring>(L"event.binder_id");
    const bool active = wxTheApp != nullptr && wxTheApp->IsActive();
    mdl::IAlertHandler* alerts = services_.alerts ? services_.alerts() : nullptr;
    if (alerts != nullptr) {
        if (!active &&
            ViewServices().GetSettingsManager().GetInt(L"/notifications/chat-visual", 1) == 1)
            alerts->RequestAttention();
        if (!active || !IsCurrentTab()) alerts->PlayChatSound();
    }
    OnUnreadCount(count);
}

void CollaborationManager::OpenServicePage(const std::wstring& path,
                                           const std::wstring& extras) const {
    const std::wstring address = GetCollaborationBaseUrl() + path + L"?";
    if (!OpenInDefaultBrowser(address + BuildCollaborationUrl(address) + extras))
        ORLISK_LOG(g_collaborationChannel, orlisk::sev::warning)
            << L"CollaborationManager::OpenServicePage: no browser started for " << path;
}

void CollaborationManager::DoHandleCallback(const std::wstring& type,
                                            const boost::property_tree::wptree& message) {
    ORLISK_LOG(g_collaborationChannel, orlisk::sev::trace)
        << L"CollaborationManager::DoHandleCallback: " << type;
    const std::wstring& name = GetPage()->GetPageName();
    if (type == L"receive_feed") {
        OnFeed(message);
    } else if (type == L"fetchChatBinders_done" || type == L"fetchStreamBinders_done") {
        OnUnreadCount(message.get<int>(L"event.unread_feeds"));
    } else if (type == L"markAsReadDone") {
        if (name == kChatsPage) GetPage()->ExecuteScript(L"getChats();");
        if (name == kKolvexPage) GetPage()->ExecuteScript(L"getStreams();");
    } else if (type == L"onStartMeetClick") {
        OpenServicePage(L"/startmeet.html",
                        L"&binder_id=" + Escaped(message.get<std::wstring>(L"binderId")));
    } else if (type == L"onJoinMeetClick") {
        OpenServicePage(L"/startmeet.html",
                        L"&session_key=" + Escaped(message.get<std::wstring>(L"sessionKey")));
    } else if (type == L"onCreateClipClick") {
        try {
            OpenServicePage(
                L"/clip.html",
                L"&binder_id=" + Escaped(message.get<std::wstring>(L"event.binder_id")) +
                    L"&page_index=" + Escaped(message.get<std::wstring>(L"event.page_index")));
        } catch (const std::exception& e) {
            ORLISK_LOG(g_collaborationChannel, orlisk::sev::warning)
                << L"CollaborationManager::DoHandleCallback: Could not parse onCreateClipClick: "
                << e.what();
        }
    } else if (type == L"onConferenceJoinClick") {
        if (!PageCall::Place(message.get<std::wstring>(L"uri")))
            throw std::invalid_argument("the conference address placed no call");
    } else if (type == L"openConfDialog") {
        GetPage()->GetEventHandler()->QueueEvent(
            new wxCommandEvent(wxEVT_MENU, menuid::kScheduleMeet));
    } else if (type == L"invalid_token") {
        ORLISK_LOG(g_collaborationChannel, orlisk::sev::warning)
            << L"CollaborationManager::DoHandleCallback: received invalid_token";
        Stop();
        Start();
    } else if (type == L"copyText") {
        ORLISK_LOG(g_collaborationChannel, orlisk::sev::info)
            << L"CollaborationManager::DoHandleCallback: received copyText";
        CopyTextToClipboard(message.get<std::wstring>(L"text"));
    } else {
        WidgetTabPageManager::DoHandleCallback(type, message);
    }
}

}  // namespace gui
