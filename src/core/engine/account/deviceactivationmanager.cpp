#include "engine/account/deviceactivationmanager.h"

#include <curl/curl.h>

#include <boost/signals2/signal.hpp>

#include "engine/core/deviceactivationrecord.h"
#include "engine/http/ihttprequest.h"
#include "engine/rest/apirequestqueue.h"
#include "engine/rest/iapirequest.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/urlescape.h"
#include "orliskutils/urlquery.h"

namespace mdl {

namespace {
orlisk::LogChannel g_deviceActivationManagerChannel(L"deviceactivmgr");

const std::wstring kResource = L"/api/device/activation";

std::wstring Escaped(const std::wstring& value) { return orlisk::UrlEscape(value, true); }

bool IsHttps(const std::wstring& url) {
    return url.size() > 8 && orlisk::EqualsNoCase(L"https://", std::wstring_view(url).substr(0, 8));
}
}  // namespace

// One request kind: its outstanding request, the completion connection, its progress signal
// and its status.
struct DeviceActivationManager::Exchange {
    explicit Exchange(const char* name) : name(name) {}

    const char* name;
    std::shared_ptr<qmxapi::IApiRequest> request;
    boost::signals2::scoped_connection completion;
    boost::signals2::signal<void(IDeviceActivationManager&, Status, long, long)> progress;
    Status status = StatusIdle;
};

std::wstring EnsureHttpsScheme(const std::wstring& address) {
    const auto scheme = address.find(L"://");
    if (scheme != std::wstring::npos && address.find(L'/') > scheme) return address;
    return L"https://" + address;
}

std::shared_ptr<IDeviceActivationManager> CreateDeviceActivationManager(
    const std::shared_ptr<IHttpManager>& httpManager) {
    return std::make_shared<DeviceActivationManager>(httpManager);
}

DeviceActivationManager::DeviceActivationManager(const std::shared_ptr<IHttpManager>& httpManager)
    : queue_(qmxapi::MakeApiRequestQueue(httpManager)),
      codeRequest_(std::make_unique<Exchange>("activation code request")),
      activation_(std::make_unique<Exchange>("activation")) {}

DeviceActivationManager::~DeviceActivationManager() {
    Cancel(*codeRequest_);
    Cancel(*activation_);
}

boost::signals2::connection DeviceActivationManager::ConnectRequestCodeStatus(StatusSlot slot) {
    return codeRequest_->progress.connect(std::move(slot));
}

boost::signals2::connection DeviceActivationManager::ConnectActivateStatus(StatusSlot slot) {
    return activation_->progress.connect(std::move(slot));
}

IDeviceActivationManager::Status DeviceActivationManager::GetRequestCodeStatus() const {
    return codeRequest_->status;
}

IDeviceActivationManager::Status DeviceActivationManager::GetActivateStatus() const {
    return activation_->status;
}

DeviceActivationInfo DeviceActivationManager::GetActivationInfo() const {
    return hasInfo_ ? info_ : DeviceActivationInfo{};
}

void DeviceActivationManager::RequestActivationCode(const std::wstring& baseAddress,
                                                    const std::wstring& uid,
                                                    const std::wstring& instanceId,
                                                    const std::wstring& deviceType) {
    if (codeRequest_->request) {
        ORLISK_LOG(g_deviceActivationManagerChannel, orlisk::sev::debug)
            << "RequestActivationCode: ignored, a request is outstanding";
        return;
    }
    orlisk::UrlQuery query(EnsureHttpsScheme(baseAddress) + kResource);
    query.AddParameter(L"uid", Escaped(uid));
    query.AddParameter(L"instanceId", Escaped(instanceId));
    query.AddParameter(L"deviceType", Escaped(deviceType));
    Send(*codeRequest_, query.ToString(), false);
}

void DeviceActivationManager::Activate(const std::wstring& baseAddress, const std::wstring& uid,
                                       const std::wstring& instanceId,
                                       const std::wstring& deviceType, const std::wstring& secret,
                                       bool withPassword) {
    if (activation_->request) {
        ORLISK_LOG(g_deviceActivationManagerChannel, orlisk::sev::debug)
            << "Activate: ignored, a request is outstanding";
        return;
    }
    // The server's contract puts the secret in the query string; Send keeps it to https.
    orlisk::UrlQuery query(
        EnsureHttpsScheme(baseAddress + kResource + (withPassword ? L"/basic" : L"")));
    query.AddParameter(L"uid", Escaped(uid));
    query.AddParameter(L"instanceId", Escaped(instanceId));
    query.AddParameter(L"deviceType", Escaped(deviceType));
    query.AddParameter(withPassword ? L"password" : L"activationCode", Escaped(secret));
    Send(*activation_, query.ToString(), true);
}

bool DeviceActivationManager::Send(Exchange& exchange, const std::wstring& url, bool post) {
    if (!IsHttps(url)) {
        ORLISK_LOG(g_deviceActivationManagerChannel, orlisk::sev::warning)
            << "DeviceActivationManager: " << exchange.name
            << " refused: the server address is not https";
        // Reported like a transfer that could not start, so the caller's flow stays the same.
        auto self = shared_from_this();
        Report(exchange, StatusCompleted, 0, CURLE_UNSUPPORTED_PROTOCOL);
        exchange.status = StatusIdle;
        return false;
    }
    exchange.request = queue_->CreateRequest(url);
    exchange.completion = exchange.request->ConnectOnCompleted(
        [this, &exchange](std::shared_ptr<qmxapi::IApiRequest>&, long httpStatus, long resultCode,
                          std::shared_ptr<IHttpRequest> http) {
            if (&exchange == activation_.get()) {
                resultCode = KeepRecord(httpStatus, resultCode,
                                        http ? http->GetResponseBody() : std::string());
            }
            Finish(exchange, httpStatus, resultCode);
        });
    if (post) {
        exchange.request->AddHeader(L"Accept", L"application/json");
        exchange.request->Post();
    } else {
        exchange.request->Get();
    }
    Report(exchange, StatusPending, 0, 0);
    return true;
}

long DeviceActivationManager::KeepRecord(long httpStatus, long resultCode,
                                         const std::string& body) {
    // The reply carries the device's ticket: only its size is logged.
    ORLISK_LOG(g_deviceActivationManagerChannel, orlisk::sev::info)
        << "DeviceActivationManager::KeepRecord: resp:" << httpStatus
        << ", curlCode: " << resultCode << ", contents: " << body.size() << " bytes";
    if (resultCode != 0 || httpStatus / 100 != 2) return resultCode;
    if (httpStatus == 200) {
        try {
            info_ = ParseActivationResponse(body);
            hasInfo_ = true;
            return resultCode;
        } catch (const std::exception& e) {
            ORLISK_LOG(g_deviceActivationManagerChannel, orlisk::sev::warning)
                << "DeviceActivationManager: unreadable activation reply: " << e.what();
        }
    }
    // A success without a record the device could sign in with is a failed activation.
    hasInfo_ = false;
    info_ = {};
    return CURLE_WEIRD_SERVER_REPLY;
}

void DeviceActivationManager::Finish(Exchange& exchange, long httpStatus, long resultCode) {
    // A listener may release this manager: keep it until the request is dropped.
    auto self = shared_from_this();
    exchange.status = StatusCompleted;
    exchange.progress(*this, StatusCompleted, httpStatus, resultCode);
    // Dropped only after the report, so a new request of this kind from a listener is ignored.
    exchange.completion.disconnect();
    exchange.request.reset();
    exchange.status = StatusIdle;
}

void DeviceActivationManager::Report(Exchange& exchange, Status status, long httpStatus,
                                     long resultCode) {
    exchange.status = status;
    exchange.progress(*this, status, httpStatus, resultCode);
}

void DeviceActivationManager::CancelRequestActivationCode() { Cancel(*codeRequest_); }

void DeviceActivationManager::CancelActivate() { Cancel(*activation_); }

void DeviceActivationManager::Cancel(Exchange& exchange) {
    if (!exchange.request) return;
    exchange.completion.disconnect();
    exchange.request->RemoveFromQueue();
    exchange.request.reset();
    exchange.status = StatusIdle;
}

}  // namespace mdl
