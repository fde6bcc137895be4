#pragma once

#include <functional>
#include <string>

#include <boost/signals2/connection.hpp>

// The server's answer to one SMS; the member names are the answer's words.
enum SmsResponseCode {
    OK = 0,
    // Also every transport, HTTP or reading failure and any other answer.
    FAILED_TO_SEND = 1,
    NO_MOBILE_PHONE = 2,
    INVALID_NUMBER = 3,
    NO_SMS_PROVIDER = 4,
    MAX_LENGTH_EXCEEDED = 5
};

namespace mdl {

// Sends SMS through the server's provisioned send-SMS address. GUI thread.
class ISmsManager {
public:
    using Connection = boost::signals2::connection;
    // HTTP status (0 when no answer came) and the result.
    using Callback = std::function<void(long, SmsResponseCode)>;

    virtual ~ISmsManager() = default;

    virtual bool IsRunning() const = 0;
    virtual Connection ConnectRunningChanged(std::function<void(bool)> slot) = 0;
    // The callback runs at most once, after the call returned; disconnecting the returned
    // connection drops it. Throws std::runtime_error when the service is not running, no
    // address is provisioned, or the text is empty or cannot be encoded.
    virtual Connection SendSms(const std::wstring& to, const std::wstring& text,
                               const std::wstring& from, Callback callback) = 0;
    virtual Connection SendSms(const std::wstring& to, const std::wstring& text,
                               Callback callback) = 0;
};

}  // namespace mdl
