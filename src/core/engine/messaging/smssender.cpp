#include "engine/messaging/smssender.h"

#include <atomic>

namespace mdl {
namespace {

std::atomic<std::uint64_t> g_nextSenderId{0};

}  // namespace

SmsManager::SmsSender::SmsSender(IHttpAccount& account, std::string body, const std::wstring& url)
    : body_(std::move(body)),
      id_(g_nextSenderId++),
      request_(
          account, url, [this](long status) { OnSuccess(status); },
          [this](int transferCode, long status) { OnFailure(transferCode, status); }) {}

void SmsManager::SmsSender::Start() {
    request_.SetRequestBody(body_);
    request_.Post(L"text/xml");
}

boost::signals2::connection SmsManager::SmsSender::ConnectResult(Callback slot) {
    return result_.connect(std::move(slot));
}

boost::signals2::connection SmsManager::SmsSender::ConnectDone(
    std::function<void(std::uint64_t)> slot) {
    return done_.connect(std::move(slot));
}

void SmsManager::SmsSender::OnSuccess(long status) {
    const std::string body = request_.GetResponseBody();
    Report(status, body.empty() ? FAILED_TO_SEND : ParseResponse(body));
}

void SmsManager::SmsSender::OnFailure(int, long status) { Report(status, FAILED_TO_SEND); }

void SmsManager::SmsSender::Report(long status, SmsResponseCode code) {
    result_(status, code);
    done_(id_);
}

}  // namespace mdl
