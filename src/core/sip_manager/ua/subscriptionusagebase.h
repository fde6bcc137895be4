#pragma once

#include <any>
#include <map>
#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/threadchecker.h"
#include "platform/asyncexec.h"
#include "sip_manager/bodies/customsipheaders.h"
#include "sip_manager/ua/isipnotifier.h"
#include "sip_manager/ua/isubscription.h"
#include "sip_manager/ua/subscriptionuac.h"
#include "sipstack/message/uri.h"

namespace mdl {

// The name of the notification posted when a subscription's server seems lost.
inline const std::wstring kServiceNodeRestartDetected =
    L"SUBSCRIPTION_SERVICENODE_RESTART_DETECTED";
// The termination reason of a subscription whose NOTIFY never came.
inline const std::wstring kNoNotifyCheckReason = L"nonotifycheck";

// The behaviour every subscription usage shares, over its interface I (ISubscriptionUsage or
// one derived from it): it owns the current client subscription, refreshes it or makes it
// anew, checks that every SUBSCRIBE it causes is followed by a usable NOTIFY within the
// no-NOTIFY interval, announces lost servers (code 0, 481, 504) to the engine, and reports to its
// owner. Derived usages add their body handling in OnUpdated.
//
// Made by its event client and owned by the caller through a shared pointer; a listener that
// drops it inside one of its signals does not free it before the signal has returned. GUI thread.
template <class I>
class SubscriptionUsageBase : public I,
                              public std::enable_shared_from_this<SubscriptionUsageBase<I>> {
public:
    explicit SubscriptionUsageBase(std::shared_ptr<ISubscription> subscription) {
        holder_ = MakeHolder(std::move(subscription));
        SubscriptionUsageBase::ScheduleNoNotifyCheck();
    }
    ~SubscriptionUsageBase() override = default;
    SubscriptionUsageBase(const SubscriptionUsageBase&) = delete;
    SubscriptionUsageBase& operator=(const SubscriptionUsageBase&) = delete;

    void Stop() override {
        ORLISK_DCHECK_RUN_ON(threadChecker_);
        stopping_ = true;
        refreshTimer_.reset();
        noNotifyTimer_.reset();
        ORLISK_LOG(Channel(), orlisk::sev::trace)
            << L"SubscriptionUsageBase::Stop, Stopping subscription";
        GetSubscription()->Stop();
    }

    void ForceStop() override {
        ORLISK_DCHECK_RUN_ON(threadChecker_);
        refreshTimer_.reset();
        noNotifyTimer_.reset();
        ORLISK_LOG(Channel(), orlisk::sev::trace)
            << L"SubscriptionUsageBase::ForceStop, Removing subscription.";
        GetSubscription()->ForceStop();
    }

    boost::signals2::connection ConnectOnStopped(IStoppableUsage::StoppedSlot slot) override {
        ORLISK_DCHECK_RUN_ON(threadChecker_);
        return stoppedSignal_.connect(std::move(slot));
    }
    boost::signals2::connection ConnectOnTerminated(
        ISubscriptionUsage::TerminatedSlot slot) override {
        ORLISK_DCHECK_RUN_ON(threadChecker_);
        return terminatedSignal_.connect(std::move(slot));
    }
    boost::signals2::connection ConnectOnUpdated(std::function<void()> slot) override {
        ORLISK_DCHECK_RUN_ON(threadChecker_);
        return updatedSignal_.connect(std::move(slot));
    }

    void RequestRefresh(int delayMs) override {
        ORLISK_DCHECK_RUN_ON(threadChecker_);
        if (stopping_ || stopped_) {
            return;
        }
        ORLISK_LOG(Channel(), orlisk::sev::trace)
            << L"SubscriptionUsageBase::RequestRefresh, delay " << delayMs / 1000;
        refreshTimer_ = std::make_unique<AsyncExec>([this] { OnRefreshTimer(); }, delayMs, true);
    }

    void ScheduleNoNotifyCheck() override {
        ORLISK_DCHECK_RUN_ON(threadChecker_);
        ORLISK_LOG(Channel(), orlisk::sev::trace)
            << L"SubscriptionUsageBase::ScheduleNoNotifyCheck, resourceUri_="
            << GetSubscription()->GetResourceUri().getAor() << L". Must have notify in "
            << kNoNotifyIntervalMs << L" ms.";
        noNotifyTimer_ =
            std::make_unique<AsyncExec>([this] { this->OnTerminated(0, kNoNotifyCheckReason); },
                                        static_cast<int>(kNoNotifyIntervalMs), true);
    }

    bool IsAwaitingNotify() const override { return noNotifyTimer_ != nullptr; }

    std::shared_ptr<ISubscription> GetSubscription() const { return holder_->subscription; }

    // The logger of every subscription usage.
    static orlisk::LogChannel& Channel() {
        static orlisk::LogChannel channel(L"subscription");
        return channel;
    }

protected:
    // The subscription ended or no NOTIFY came.
    virtual void OnTerminated(long code, const std::wstring& reason) {
        auto keepAlive = KeepAlive();
        noNotifyTimer_.reset();
        if (IsLostServer(code, reason)) {
            this->ForceStop();
            PostServiceNodeRestart(code, reason);
        }
        ORLISK_LOG(Channel(), orlisk::sev::info)
            << L"SubscriptionUsageBase::OnTerminated, responseCode=" << code << L", reason="
            << reason;
        terminatedSignal_(code, reason);
    }

    // The body of an active NOTIFY; what this throws answers the NOTIFY.
    virtual void OnUpdated(sip::Contents*) { Accepted(); }
    // Whether a NOTIFY without a body reaches OnUpdated (with a null body) instead of being
    // taken as a sign of life and answered 200.
    virtual bool RequiresBody() const { return false; }

    virtual void OnSubscriptionStopped() {
        auto keepAlive = KeepAlive();
        stopping_ = false;
        stopped_ = true;
        stoppedSignal_(*this);
    }

    // Replaces the subscription by a new one with the same target, profile and body.
    virtual void Restart() {
        std::shared_ptr<ISubscription> old = GetSubscription();
        ORLISK_LOG(Channel(), orlisk::sev::trace)
            << L"SubscriptionUsageBase::Restart, Restarting subscription with resourceUri_="
            << old->GetResourceUri().getAor();
        holder_ = MakeHolder(old->GetSubscriptionUac().CreateSubscription(
            old->GetResourceUri(), old->GetUserProfile(), old->GetContents()));
        stopped_ = false;
        this->ScheduleNoNotifyCheck();
        old->ForceStop();
    }

    // A body was accepted: the no-NOTIFY check is over and the owner hears of it.
    void Accepted() {
        auto keepAlive = KeepAlive();
        noNotifyTimer_.reset();
        updatedSignal_();
    }
    void CancelNoNotifyCheck() { noNotifyTimer_.reset(); }
    void FireUpdated() {
        auto keepAlive = KeepAlive();
        updatedSignal_();
    }

    // Holds this usage for a signal's emission when its owner shares it.
    std::shared_ptr<const void> KeepAlive() const { return this->weak_from_this().lock(); }

private:
    struct SubscriptionHolder {
        boost::signals2::scoped_connection terminated;
        boost::signals2::scoped_connection update;
        boost::signals2::scoped_connection stopped;
        std::shared_ptr<ISubscription> subscription;
    };

    std::unique_ptr<SubscriptionHolder> MakeHolder(std::shared_ptr<ISubscription> subscription) {
        auto holder = std::make_unique<SubscriptionHolder>();
        holder->terminated = subscription->ConnectOnTerminated(
            [this](long code, const std::wstring& reason) { this->OnTerminated(code, reason); });
        holder->update =
            subscription->ConnectOnUpdate([this](sip::Contents* body) { this->OnNotify(body); });
        holder->stopped = subscription->ConnectOnStopped(
            [this](IStoppableUsage&) { this->OnSubscriptionStopped(); });
        holder->subscription = std::move(subscription);
        return holder;
    }

    // A notifier may send a NOTIFY without state (RFC 6665 4.1.3: before it has any, or to
    // keep the dialog alive). It proves the server holds the subscription and changes nothing;
    // refusing it would leave the no-NOTIFY check to take the server for lost. A usage that
    // requires a body gets it as any other and refuses it itself.
    void OnNotify(sip::Contents* body) {
        if (!body && !RequiresBody()) {
            CancelNoNotifyCheck();
            return;
        }
        this->OnUpdated(body);
    }

    void OnRefreshTimer() {
        std::shared_ptr<ISubscription> subscription = GetSubscription();
        if (subscription->IsValid()) {
            subscription->RequestRefresh();
            this->ScheduleNoNotifyCheck();
        } else {
            this->Restart();
        }
    }

    // Code 0, 481 and 504 mean the server lost the subscription; a notifier that ended it as
    // "rejected" or "noresource" did so on purpose (RFC 6665 4.1.3), so the engine is not asked
    // to start over, which would only loop.
    static bool IsLostServer(long code, const std::wstring& reason) {
        if (code == 0) {
            return reason != L"rejected" && reason != L"noresource";
        }
        return code == 481 || code == 504;
    }

    void PostServiceNodeRestart(long code, const std::wstring& reason) {
        std::map<std::string, std::any> value;
        value["responseCode"] = code;
        value["reason"] = reason;
        value["subscriptionAor"] = GetSubscription()->GetResourceUri().getAor();
        value["subscription"] = GetSubscription();
        PostSipNotification(kServiceNodeRestartDetected, std::move(value));
    }

    // Its home thread; the public entry points check it in debug builds.
    orlisk::ThreadChecker threadChecker_;
    boost::signals2::signal<void()> updatedSignal_;
    boost::signals2::signal<void(long, const std::wstring&)> terminatedSignal_;
    std::unique_ptr<SubscriptionHolder> holder_;
    std::unique_ptr<AsyncExec> refreshTimer_;
    std::unique_ptr<AsyncExec> noNotifyTimer_;
    boost::signals2::signal<void(IStoppableUsage&)> stoppedSignal_;
    bool stopping_ = false;
    // A finished stop: nothing but Restart makes the usage subscribe again.
    bool stopped_ = false;
};

}  // namespace mdl
