#pragma once

#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/signal.hpp>

#include "engine/messaging/iimchannel.h"
#include "sipstack/dum/handle.h"
#include "sipstack/message/nameaddr.h"

class DispositionNotificationContents;

namespace sip {
class Contents;
class SipMessage;
}  // namespace sip

namespace mdl {

class AsyncExec;
class IndividualContact;
class IsComposingIncomingFsm;
class IsComposingOutgoingFsm;
class IUserAccount;

// One conversation carried by MESSAGE requests outside any dialog. Texts carry "Message-Id"
// (the conversation tag, "-", a counter) and are answered by the peer with IMDN "delivered"
// (RFC 5438); every received text with an id gets one back, paced one per timer tick. Each end
// names itself with "conversation-party-tag" on its Reply-To, which the other end puts on the
// To of its answers. A text toward a known reply address is sent again once after 302, 408 or
// 480. The manager routes requests and final responses here; the chat window owns the channel.
// GUI thread.
class ImChannel : public IImChannel {
public:
    // Delivery notices waiting for their tick beyond this many drop the oldest: a flood of
    // texts must not grow the queue without bound.
    static constexpr std::size_t kMaxPendingNotifications = 100;

    ImChannel(IUserAccount* account, std::shared_ptr<IndividualContact> contact);
    ~ImChannel() override;
    ImChannel(const ImChannel&) = delete;
    ImChannel& operator=(const ImChannel&) = delete;

    void SendText(const std::wstring& text, bool resend) override;
    std::shared_ptr<Contact> GetContact() const override;
    void StartComposing() override;
    void StopComposing() override;
    Connection ConnectClosed(std::function<void(IImChannel*)> slot) override;
    Connection ConnectMessageReceived(std::function<void(const std::wstring&)> slot) override;
    Connection ConnectMessageAccepted(std::function<void()> slot) override;
    Connection ConnectMessageFailed(std::function<void(int, const std::wstring&)> slot) override;
    Connection ConnectRemoteComposing(std::function<void()> slot) override;
    Connection ConnectRemoteComposingStopped(std::function<void()> slot) override;

    // A new page toward the peer carrying `body`.
    virtual void SendContents(std::unique_ptr<sip::Contents> body);

    std::wstring GetConversationTag() const { return conversationTag_; }
    // The ids of the texts sent that no delivery notice has answered yet, oldest first.
    const std::list<std::wstring>& GetPendingMessageIds() const { return pendingMessageIds_; }
    // The address the conversation was opened with; the manager keys the channel by it.
    const sip::NameAddr& GetPeer() const;
    void HandleIncomingMessage(const sip::SipMessage& request);
    void HandleMessageSuccess(const sip::NameAddr& target, const sip::SipMessage& response);
    void HandleMessageFailure(const sip::NameAddr& target, const sip::SipMessage& response,
                              std::unique_ptr<sip::Contents> body);

    // The incoming machine's reports.
    void RaiseRemoteComposing() { remoteComposing_(); }
    void RaiseRemoteComposingStopped() { remoteComposingStopped_(); }

private:
    sip::ClientPagerMessageHandle CreatePager();
    void EnsureOutgoingFsm();
    void HandleText(const sip::SipMessage& request);
    void HandleIsComposing(const sip::SipMessage& request);
    void HandleNotification(const sip::SipMessage& request);
    void QueueNotification(std::shared_ptr<DispositionNotificationContents> notification);
    void SendNextNotification();

    IUserAccount* account_;
    std::shared_ptr<IndividualContact> contact_;
    int messageCounter_ = 1;
    boost::signals2::signal<void(IImChannel*)> closed_;
    boost::signals2::signal<void(const std::wstring&)> messageReceived_;
    boost::signals2::signal<void()> messageAccepted_;
    boost::signals2::signal<void(int, const std::wstring&)> messageFailed_;
    boost::signals2::signal<void()> remoteComposing_;
    boost::signals2::signal<void()> remoteComposingStopped_;
    std::wstring conversationTag_;
    bool isComposingEnabled_ = true;
    // Texts that may be sent once more, by the Call-ID of their page.
    std::map<std::string, std::wstring> awaitingFinal_;
    std::list<std::wstring> pendingMessageIds_;
    std::optional<sip::NameAddr> peerReplyAddress_;
    std::unique_ptr<AsyncExec> notificationTimer_;
    std::deque<std::shared_ptr<DispositionNotificationContents>> pendingNotifications_;
    std::unique_ptr<IsComposingOutgoingFsm> outgoingFsm_;
    std::unique_ptr<IsComposingIncomingFsm> incomingFsm_;
};

}  // namespace mdl
