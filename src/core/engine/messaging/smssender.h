#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/http/httprequest.h"
#include "engine/http/storemempolicy.h"
#include "engine/messaging/smsmanager.h"

namespace mdl {

class IHttpAccount;

// One SMS in flight: owns its HTTP exchange and reports its result, then that it is done.
// Destroying it abandons the exchange and reports nothing. GUI thread.
class SmsManager::SmsSender {
public:
    SmsSender(IHttpAccount& account, std::string body, const std::wstring& url);
    SmsSender(const SmsSender&) = delete;
    SmsSender& operator=(const SmsSender&) = delete;

    void Start();
    // 64-bit: ids never come round again within a process.
    std::uint64_t Id() const { return id_; }
    boost::signals2::connection ConnectResult(Callback slot);
    boost::signals2::connection ConnectDone(std::function<void(std::uint64_t)> slot);

private:
    void OnSuccess(long status);
    void OnFailure(int transferCode, long status);
    void Report(long status, SmsResponseCode code);

    std::string body_;
    const std::uint64_t id_;
    boost::signals2::signal<void(long, SmsResponseCode)> result_;
    boost::signals2::signal<void(std::uint64_t)> done_;
    HttpRequest<StoreMemPolicy> request_;
};

}  // namespace mdl
