#include "engine/http/httprequestbase.h"

#include <any>
#include <map>
#include <stdexcept>

#include <boost/signals2/signal.hpp>

#include "engine/core/isettingsmanager.h"
#include "engine/core/notificationbase.h"
#include "engine/core/notificationcentre.h"
#include "engine/core/storedactivationinfo.h"
#include "engine/http/httpmanager.h"
#include "engine/http/httptransfer.h"
#include "engine/http/ihttpaccount.h"
#include "engine/http/serverorigins.h"
#include "engine/http/urlmasking.h"
#include "engine/http/urlorigin.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/urlescape.h"
#include "orliskutils/urlquery.h"

namespace mdl {

namespace {

orlisk::LogChannel g_httpRequestBaseChannel(L"httpmanager");

constexpr long kTransferTimeoutSeconds = 120;
constexpr long kConnectTimeoutSeconds = 60;

// The URL an account's request is sent to: with the device activation ticket as "t" when the
// account has one, the URL holds no "t" yet and it leads to the server itself.
std::wstring AccountUrl(IHttpAccount& account, const std::wstring& url) {
    const auto activation = StoredActivationInfo(*account.GetSettingsManager());
    if (!activation) return url;
    orlisk::UrlQuery query(url);
    if (query.HasParameter(L"t")) return url;
    if (!account.GetServerOrigins().Contains(url)) {
        ORLISK_LOG(g_httpRequestBaseChannel, orlisk::sev::info)
            << "no activation ticket for a foreign origin: " << MaskUrlSecrets(url);
        return url;
    }
    query.AddParameter(L"t", orlisk::UrlEscape(activation->ticket, true));
    return query.ToString();
}

}  // namespace

struct HttpRequestBase::Signals {
    boost::signals2::signal<void(const std::vector<char>&)> data;
    boost::signals2::signal<void(int, long)> failure;
    boost::signals2::signal<void(long)> success;
};

HttpRequestBase::HttpRequestBase(std::weak_ptr<HttpManager> manager, const std::wstring& url,
                                 SuccessCallback onSuccess, FailureCallback onFailure)
    : signals_(std::make_shared<Signals>()),
      manager_(std::move(manager)),
      onSuccess_(std::move(onSuccess)),
      onFailure_(std::move(onFailure)),
      url_(url) {
    auto owner = manager_.lock();
    if (!owner) throw std::logic_error("HTTP request without an HTTP manager");
    transfer_ = std::make_shared<HttpTransfer>(owner->NextTransferId());
    SetDefaultOptions();
}

HttpRequestBase::HttpRequestBase(std::weak_ptr<HttpManager> manager, const std::wstring& user,
                                 const std::wstring& password, const std::wstring& url,
                                 SuccessCallback onSuccess, FailureCallback onFailure)
    : HttpRequestBase(std::move(manager), url, std::move(onSuccess), std::move(onFailure)) {
    if (user.empty() && password.empty()) {
        SetSystemSignIn();
    } else {
        SetCredentials(user, password);
    }
}

HttpRequestBase::HttpRequestBase(IHttpAccount& account, const std::wstring& url,
                                 SuccessCallback onSuccess, FailureCallback onFailure)
    : HttpRequestBase(account.GetHttpManager(), AccountUrl(account, url), std::move(onSuccess),
                      std::move(onFailure)) {
    SetAccountCredentials(account);
}

HttpRequestBase::~HttpRequestBase() {
    ORLISK_LOG(g_httpRequestBaseChannel, orlisk::sev::trace) << "HttpRequestBase::~HttpRequestBase";
    if (auto owner = manager_.lock()) owner->RemoveRequest(this);
}

bool HttpRequestBase::IsHttps() const { return UrlOrigin::Scheme(url_) == "https"; }

void HttpRequestBase::SetDefaultOptions() {
    HttpTransfer& t = *transfer_;
    t.SetOption(CURLOPT_URL, orlisk::ToNarrowString(url_));
    t.SetOption(CURLOPT_NOPROGRESS, 1L);
    t.SetOption(CURLOPT_NOSIGNAL, 1L);
    t.SetOption(CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
    t.SetOption(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    t.SetOption(CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    t.SetOption(CURLOPT_FOLLOWLOCATION, 1L);
    // Only the web protocols, and a request that began on https never follows a redirection
    // down to http (where its credentials and tickets would travel in the clear).
    t.SetOption(CURLOPT_PROTOCOLS_STR, std::string("http,https"));
    t.SetOption(CURLOPT_REDIR_PROTOCOLS_STR, std::string(IsHttps() ? "https" : "http,https"));
    t.SetOption(CURLOPT_USERAGENT, manager_.lock()->GetUserAgent());
    // The cookie engine on, reading no file: cookies live in this transfer only.
    t.SetOption(CURLOPT_COOKIEFILE, std::string());
}

void HttpRequestBase::RequireHttps() {
    if (!IsHttps()) {
        ORLISK_LOG(g_httpRequestBaseChannel, orlisk::sev::warning)
            << "HttpRequestBase::RequireHttps, refused an address that is not https: "
            << MaskUrlSecrets(url_);
    }
    transfer_->SetOption(CURLOPT_PROTOCOLS_STR, std::string("https"));
    transfer_->SetOption(CURLOPT_REDIR_PROTOCOLS_STR, std::string("https"));
}

void HttpRequestBase::SetCredentials(const std::wstring& user, const std::wstring& password) {
    // Over cleartext every scheme gives itself away: Basic the password, Digest a hash an
    // eavesdropper can attack offline or replay.
    if (!IsHttps()) {
        ORLISK_LOG(g_httpRequestBaseChannel, orlisk::sev::warning)
            << "credentials withheld from a plain http address: " << MaskUrlSecrets(url_);
        return;
    }
    transfer_->SetOption(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    transfer_->SetOption(CURLOPT_USERPWD, orlisk::ToNarrowString(user + L":" + password));
}

// The user's Kerberos ticket through HTTP Negotiate: the transfer library takes the identity
// from the ticket cache when the user and password are empty.
void HttpRequestBase::SetSystemSignIn() {
    if (!IsHttps()) {
        ORLISK_LOG(g_httpRequestBaseChannel, orlisk::sev::warning)
            << "system sign-in withheld from a plain http address: " << MaskUrlSecrets(url_);
        return;
    }
    transfer_->SetOption(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_NEGOTIATE));
    transfer_->SetOption(CURLOPT_USERPWD, std::string(":"));
}

// The provisioned user address, else the configured user name; with the configured password.
void HttpRequestBase::SetAccountCredentials(IHttpAccount& account) {
    const ISettingsManager& settings = *account.GetSettingsManager();
    if (settings.HasDeviceActivationTicket()) return;
    if (!account.GetServerOrigins().Contains(url_)) {
        ORLISK_LOG(g_httpRequestBaseChannel, orlisk::sev::info)
            << "no credentials for a foreign origin: " << MaskUrlSecrets(url_);
        return;
    }
    std::wstring user = account.GetProvisionedUserAddress();
    if (user.empty()) user = settings.GetString(L"/server/user-name");
    SetCredentials(user, settings.GetString(L"/server/user-pwd", L""));
}

boost::signals2::connection HttpRequestBase::ConnectOnSuccess(std::function<void(long)> slot) {
    return signals_->success.connect(std::move(slot));
}

boost::signals2::connection HttpRequestBase::ConnectOnFailure(std::function<void(int, long)> slot) {
    return signals_->failure.connect(std::move(slot));
}

boost::signals2::connection HttpRequestBase::ConnectOnData(
    std::function<void(const std::vector<char>&)> slot) {
    return signals_->data.connect(std::move(slot));
}

bool HttpRequestBase::HasDataListener() const { return !signals_->data.empty(); }

void HttpRequestBase::EmitData(const std::vector<char>& chunk) {
    auto keep = signals_;
    keep->data(chunk);
}

std::string HttpRequestBase::GetUrl() { return orlisk::ToNarrowString(url_); }

void HttpRequestBase::AddHeader(const std::wstring& line) {
    headers_.push_back(orlisk::WideToNarrow(line));
}

std::list<std::wstring> HttpRequestBase::GetHeaders() {
    std::list<std::wstring> lines;
    for (const auto& line : headers_) lines.push_back(orlisk::ToWideString(line));
    return lines;
}

void HttpRequestBase::SetTimeout(long seconds) {
    if (!transfer_) {
        ORLISK_LOG(g_httpRequestBaseChannel, orlisk::sev::warning)
            << "SetTimeout: request already started";
        return;
    }
    transfer_->SetOption(CURLOPT_TIMEOUT, seconds);
}

void HttpRequestBase::SetBodyOptions(HttpTransfer& transfer) { transfer.SetBody(OnRead()); }

void HttpRequestBase::Start(const std::function<void(HttpTransfer&)>& method) {
    if (!transfer_) {
        ORLISK_LOG(g_httpRequestBaseChannel, orlisk::sev::warning)
            << "request already started: " << MaskUrlSecrets(GetUrl());
        return;
    }
    auto owner = manager_.lock();
    if (!owner) throw std::logic_error("HTTP request started after its HTTP manager was destroyed");
    transfer_->SetHeaders({headers_.begin(), headers_.end()});
    headers_.clear();
    method(*transfer_);
    // A data listener takes the body as it comes; otherwise it is held in memory, bounded.
    transfer_->maxBodyBytes = HasDataListener() ? 0 : HttpManager::kMaxMemoryBodyBytes;
    owner->AddRequest(std::move(transfer_), this);
}

void HttpRequestBase::Get() {
    Start([](HttpTransfer& t) { t.SetOption(CURLOPT_HTTPGET, 1L); });
}

void HttpRequestBase::Put() {
    Start([this](HttpTransfer& t) {
        t.SetOption(CURLOPT_CUSTOMREQUEST, std::string("PUT"));
        SetBodyOptions(t);
    });
}

void HttpRequestBase::Delete() {
    Start([](HttpTransfer& t) { t.SetOption(CURLOPT_CUSTOMREQUEST, std::string("DELETE")); });
}

void HttpRequestBase::Post() {
    Start([this](HttpTransfer& t) {
        t.SetOption(CURLOPT_POST, 1L);
        SetBodyOptions(t);
    });
}

void HttpRequestBase::Post(const std::wstring& contentType) {
    AddHeader(L"Content-Type: " + contentType);
    Post();
}

void HttpRequestBase::Search(const std::wstring& contentType) {
    if (transfer_) transfer_->SetOption(CURLOPT_CUSTOMREQUEST, std::string("SEARCH"));
    Post(contentType);
}

std::string HttpRequestBase::OnRead() { return {}; }

void HttpRequestBase::OnWrite(const std::vector<char>&) {}

void HttpRequestBase::OnHeaderLine(const std::string& line) {
    // A status line starts a new response (after a redirection, an authentication exchange or
    // an interim answer): only the last response's lines are kept.
    if (line.rfind("HTTP/", 0) == 0) headers_.clear();
    headers_.push_back(line);
}

void HttpRequestBase::OnTransferDone(int transferCode, long status) {
    std::map<std::wstring, std::any> details;
    details[L"headers"] = GetHeaders();
    details[L"responseCode"] = status;
    details[L"curlCode"] = static_cast<CURLcode>(transferCode);
    details[L"url"] = MaskUrlSecrets(GetUrl());
    // Handlers may destroy this request: keep what is used after them.
    auto signals = signals_;
    if (transferCode == 0 && status / 100 == 2) {
        const auto callback = onSuccess_;
        signals->success(status);
        if (callback) callback(status);
    } else {
        const auto callback = onFailure_;
        signals->failure(transferCode, status);
        if (callback) callback(transferCode, status);
    }
    NotificationCentre::Instance()->Post(
        std::make_shared<NotificationBase>(L"HTTP_REQUEST_COMPLETED_EVENT", std::any(details)));
}

}  // namespace mdl
