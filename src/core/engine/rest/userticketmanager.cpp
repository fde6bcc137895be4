#include "engine/rest/userticketmanager.h"

#include <algorithm>

#include <boost/signals2/signal.hpp>

#include "engine/core/isettingsmanager.h"
#include "engine/core/settingschangeset.h"
#include "engine/core/storedactivationinfo.h"
#include "engine/http/serverorigins.h"
#include "engine/http/urlmasking.h"
#include "engine/rest/apiarea.h"
#include "engine/rest/ticketcredential.h"
#include "engine/rest/userticketrequest.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/urlescape.h"
#include "orliskutils/urlquery.h"

namespace mdl {

namespace {

orlisk::LogChannel g_channel(L"engine");

const std::wstring kTicketKeyPrefix = L"/configuration/tickets/";
// The APIs a fetch asks for; the server's reply may grant tickets for more.
const std::vector<std::wstring> kRequestedApis = {L"CONTACT"};

std::wstring Escaped(const std::wstring& text) { return orlisk::UrlEscape(text, true); }

// API names come from the server and become part of a settings key: only plain upper-case names
// are taken, so that no reply can reach another key ("../server/address").
bool IsPlainApiName(const std::wstring& name) {
    constexpr std::size_t kMaxLength = 64;
    return !name.empty() && name.size() <= kMaxLength &&
           std::all_of(name.begin(), name.end(),
                       [](wchar_t c) { return (c >= L'A' && c <= L'Z') || c == L'_'; });
}

// "dialcraft:" and the installation's instance id, without the angle brackets it may carry.
std::wstring ClientName(const ISettingsManager& settings) {
    std::wstring name = L"dialcraft:" + settings.GetString(L"server/instance", L"");
    std::erase_if(name, [](wchar_t c) { return c == L'<' || c == L'>'; });
    return name;
}

}  // namespace

struct UserTicketManager::Signals {
    boost::signals2::signal<void(long, long)> fetched;
};

UserTicketManager::UserTicketManager(std::weak_ptr<HttpManager> httpManager,
                                     ISettingsManager& settings, const ServerOrigins& origins)
    : httpManager_(std::move(httpManager)),
      settings_(settings),
      origins_(origins),
      signals_(std::make_shared<Signals>()) {
    // Another server or user makes the stored ticket meaningless.
    serverChanged_ = settings_.ConnectSettingChanged(L"/server", [this] {
        for (const auto& api : kRequestedApis) StoreTicket(api, L"");
    });
}

UserTicketManager::~UserTicketManager() = default;

void UserTicketManager::SetAccount(const std::wstring& userId, const std::wstring& domain,
                                   const std::wstring& ticketApiUrl) {
    userId_ = userId;
    domain_ = domain;
    ticketApiUrl_ = ticketApiUrl;
}

std::wstring UserTicketManager::GetTicket(int area) {
    if (const auto activation = StoredActivationInfo(settings_)) return activation->ticket;
    return settings_.GetString(kTicketKeyPrefix + ApiAreaName(area), L"");
}

IUserTicketManager::Connection UserTicketManager::ConnectOnTicketsFetched(
    std::function<void(long, long)> slot) {
    return std::make_shared<boost::signals2::scoped_connection>(
        signals_->fetched.connect(std::move(slot)));
}

bool UserTicketManager::IsFetching() const { return fetch_ != nullptr; }

bool UserTicketManager::IsTicketDestination(const std::wstring& url) const {
    return origins_.Contains(url);
}

// The ticket API address for the account: base "/" domain "/" user id.
std::wstring UserTicketManager::TicketAddress() const {
    return ticketApiUrl_ + L"/" + Escaped(domain_) + L"/" + Escaped(userId_);
}

void UserTicketManager::Fetch() {
    if (fetch_) return;
    refusedAddress_.clear();
    if (settings_.HasDeviceActivationTicket()) {
        ORLISK_LOG(g_channel, orlisk::sev::debug)
            << "UserTicketManager::Fetch: the activation ticket serves";
        return;
    }
    if (userId_.empty() || domain_.empty() || ticketApiUrl_.empty()) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << "UserTicketManager::Fetch: no account to fetch for";
        return;
    }
    const std::wstring address = TicketAddress();
    if (!origins_.Contains(address)) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << "UserTicketManager::Fetch: refusing to send credentials outside the server's https "
               "origins: "
            << MaskUrlSecrets(address);
        refusedAddress_ = address;
        return;
    }
    const std::wstring password = settings_.GetString(L"/server/user-pwd", L"");
    orlisk::UrlQuery query(address);
    query.AddParameter(L"t",
                       Escaped(MakeTicketCredential(userId_, domain_, password, kRequestedApis)));
    query.AddParameter(L"api", kRequestedApis);
    query.AddParameter(L"platform", L"dialcraft");
    query.AddParameter(L"ver", 1);
    query.AddParameter(L"name", Escaped(ClientName(settings_)));
    try {
        fetch_ = std::make_unique<UserTicketRequest>(
            httpManager_, userId_ + L"@" + domain_, password, query.ToString(),
            [this](long status) { OnFetchSucceeded(status); },
            [this](int transferCode, long status) { OnFetchFailed(transferCode, status); });
    } catch (const std::exception& e) {
        fetch_.reset();
        ORLISK_LOG(g_channel, orlisk::sev::error)
            << "UserTicketManager::Fetch: not started: " << e.what();
    }
}

void UserTicketManager::OnFetchSucceeded(long status) {
    UserTicketDocument document;
    try {
        document = fetch_->ParseResponse();
    } catch (const std::exception& e) {
        ORLISK_LOG(g_channel, orlisk::sev::error)
            << "UserTicketManager: the ticket reply is no ticket document: " << e.what();
        OnFetchFailed(static_cast<int>(kBadTicketDocumentCode), status);
        return;
    }
    for (const auto& api : document.apis) {
        if (IsPlainApiName(api)) {
            StoreTicket(api, document.token);
        } else {
            ORLISK_LOG(g_channel, orlisk::sev::warning)
                << "UserTicketManager: ignoring the API name " << api;
        }
    }
    ORLISK_LOG(g_channel, orlisk::sev::info)
        << "UserTicketManager: tickets for " << document.apis.size() << " APIs";
    Report(status, 0);
}

void UserTicketManager::OnFetchFailed(int transferCode, long status) {
    ORLISK_LOG(g_channel, orlisk::sev::warning)
        << "UserTicketManager: ticket fetch failed, code " << transferCode << ", status " << status;
    for (const auto& api : kRequestedApis) StoreTicket(api, L"");
    Report(status, transferCode);
}

void UserTicketManager::Report(long status, long transferCode) {
    // The request is inside its own completion: releasing it there is allowed.
    fetch_.reset();
    const auto signals = signals_;
    signals->fetched(status, transferCode);
}

void UserTicketManager::StoreTicket(const std::wstring& api, const std::wstring& token) {
    SettingsChangeSet changes(settings_, 1);
    changes.SetString(kTicketKeyPrefix + api, token);
}

void UserTicketManager::ForceStop() { fetch_.reset(); }

IStoppable::Connection UserTicketManager::ConnectOnStopped(std::function<void()>) { return {}; }

}  // namespace mdl
