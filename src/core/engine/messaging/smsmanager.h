#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/account/servicemanager.h"
#include "engine/messaging/ismsmanager.h"

namespace mdl {

class AsyncExec;
class IHttpAccount;
class IUserAccount;

// Each SMS is an "sms" document POSTed as "text/xml" to the provisioned send-SMS address, with
// the account's credentials (only over https, and only to the server's own origins); the
// answer's "sms-response" word is the result. The service runs only when an address was
// provisioned when it started. One of the account's services; GUI thread.
class SmsManager final : public ISmsManager, public Network::ServiceManager {
public:
    using Connection = ISmsManager::Connection;

    class SmsSender;

    SmsManager(IUserAccount& account, IHttpAccount& httpAccount);
    ~SmsManager() override;

    bool IsRunning() const override { return running_; }
    Connection ConnectRunningChanged(std::function<void(bool)> slot) override;
    Connection SendSms(const std::wstring& to, const std::wstring& text, const std::wstring& from,
                       Callback callback) override;
    Connection SendSms(const std::wstring& to, const std::wstring& text,
                       Callback callback) override;

    // The request document: UTF-8 bytes; throws std::runtime_error for a text or number that
    // is empty or cannot be encoded.
    static std::string BuildRequest(const std::wstring& to, const std::wstring& text,
                                    const std::optional<std::wstring>& from);
    // The result an answer body names; FAILED_TO_SEND for anything else.
    static SmsResponseCode ParseResponse(const std::string& body);

protected:
    void DoStart() override;
    void DoStop() override;

private:
    struct SenderInfo {
        std::shared_ptr<SmsSender> sender;
        boost::signals2::scoped_connection done;
    };

    Connection Send(std::string body, Callback callback);
    std::wstring SendSmsUrl() const;
    void OnSenderDone(std::uint64_t id);

    IUserAccount& account_;
    IHttpAccount& httpAccount_;
    bool running_ = false;
    std::vector<std::unique_ptr<SenderInfo>> senders_;
    // Senders that have reported, let go on the next turn of the loop: they report from inside
    // their own HTTP exchange's callback.
    std::vector<std::unique_ptr<SenderInfo>> finished_;
    std::unique_ptr<AsyncExec> reaper_;
    boost::signals2::signal<void(bool)> runningChanged_;
};

}  // namespace mdl
