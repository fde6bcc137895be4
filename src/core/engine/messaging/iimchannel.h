#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

namespace mdl {

class Contact;

// One instant-message conversation with one peer as a chat window sees it. The window that was
// handed the channel owns it. GUI thread.
class IImChannel {
public:
    using Connection = boost::signals2::connection;

    virtual ~IImChannel() = default;

    // Sends the user's text; `resend` is true only for the channel's own second attempt. Text
    // that is empty or cannot be encoded is refused through the failed signal.
    virtual void SendText(const std::wstring& text, bool resend) = 0;
    virtual std::shared_ptr<Contact> GetContact() const = 0;
    // The input changed and holds text.
    virtual void StartComposing() = 0;
    // The input became empty.
    virtual void StopComposing() = 0;

    // Raised first thing when the channel is destroyed.
    virtual Connection ConnectClosed(std::function<void(IImChannel*)> slot) = 0;
    virtual Connection ConnectMessageReceived(std::function<void(const std::wstring&)> slot) = 0;
    // Any MESSAGE of the channel got a 2xx.
    virtual Connection ConnectMessageAccepted(std::function<void()> slot) = 0;
    // A status code, or -1 for failures without one, and a text for the user.
    virtual Connection ConnectMessageFailed(std::function<void(int, const std::wstring&)> slot) = 0;
    virtual Connection ConnectRemoteComposing(std::function<void()> slot) = 0;
    virtual Connection ConnectRemoteComposingStopped(std::function<void()> slot) = 0;
};

}  // namespace mdl
