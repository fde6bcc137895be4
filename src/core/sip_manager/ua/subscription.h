#pragma once

#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "orliskutils/threadchecker.h"
#include "sip_manager/ua/isubscription.h"
#include "sipstack/message/uri.h"

namespace mdl {

class AsyncExec;

// The one implementation of ISubscription. Made by a SubscriptionUac, which sends its first
// SUBSCRIBE and hands it every callback of its dialog; it answers each NOTIFY from the outcome of
// its update listeners (415, 400, 500 by what they throw) and reports the dialog's end once. It
// never retries by itself: its usage decides. Owned through shared pointers; the dialog set holds
// only a weak one. GUI thread.
class Subscription : public ISubscription {
public:
    Subscription(SubscriptionUac& client, const sip::Uri& resource,
                 std::shared_ptr<sip::UserProfile> profile);
    ~Subscription() override;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Ends the dialog with an un-SUBSCRIBE and fires the stopped signal when it is over, or
    // after 5 s at most; without a stack usage on the next tick.
    void Stop() override;
    // Ends the stack's usage at once without a message; fires nothing.
    void ForceStop() override;
    boost::signals2::connection ConnectOnStopped(StoppedSlot slot) override;

    void SetHandle(sip::ClientSubscriptionHandle handle) override { handle_ = handle; }
    sip::ClientSubscriptionHandle GetHandle() const override { return handle_; }
    const sip::Uri& GetResourceUri() const override { return resourceUri_; }
    void SetContents(const sip::Contents* contents) override;
    const sip::Contents* GetContents() const override { return contents_.get(); }
    std::shared_ptr<sip::UserProfile> GetUserProfile() const override { return profile_; }
    SubscriptionUac& GetSubscriptionUac() const override { return client_; }
    void RequestRefresh() override;
    bool IsValid() const override { return handle_.isValid(); }
    boost::signals2::connection ConnectOnTerminated(TerminatedSlot slot) override;
    boost::signals2::connection ConnectOnUpdate(UpdateSlot slot) override;

    void onUpdatePending(const sip::SipMessage& notify, bool outOfOrder) override;
    void onUpdateActive(const sip::SipMessage& notify, bool outOfOrder) override;
    int onRequestRetry(int retrySeconds, const sip::SipMessage& response) override;
    void onTerminated(const sip::SipMessage* message) override;
    void onNewSubscription(const sip::SipMessage& notify) override;
    void onReadyToSend(sip::SipMessage& message) override;
    void onNotifyNotReceived() override;

    // The answer to a NOTIFY whose listener threw the exception in flight.
    static int AnswerForCurrentException();

private:
    void ForceUsageEnd();
    void FireOnStopped();
    void ArmStopTimer();
    void ArmForcedEndTimer(int delayMs);
    std::string Aor() const;

    // Its home thread; the public entry points check it in debug builds.
    orlisk::ThreadChecker threadChecker_;
    std::shared_ptr<sip::UserProfile> profile_;
    sip::ClientSubscriptionHandle handle_;
    const sip::Uri resourceUri_;
    boost::signals2::signal<void(sip::Contents*)> updateSignal_;
    boost::signals2::signal<void(long, const std::wstring&)> terminatedSignal_;
    boost::signals2::signal<void(IStoppableUsage&)> stoppedSignal_;
    std::unique_ptr<sip::Contents> contents_;
    std::unique_ptr<AsyncExec> stopTimer_;
    std::unique_ptr<AsyncExec> forcedEndTimer_;
    bool stopping_ = false;
    bool stopped_ = false;
    SubscriptionUac& client_;
};

}  // namespace mdl
