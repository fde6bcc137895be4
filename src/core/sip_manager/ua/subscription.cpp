#include "sip_manager/ua/subscription.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "sip_manager/bodies/pidfcontents.h"
#include "sipstack/dum/clientsubscription.h"
#include "sipstack/message/contents.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipmessage.h"
#include "xml/internalexception.h"
#include "xml/parseexception.h"

namespace mdl {
namespace {

orlisk::LogChannel g_subscriptionChannel(L"subscription");

// The forced end of a stop the server never confirms.
constexpr int kForcedEndMs = 5000;

// The "reason" of the message's Subscription-State; empty when it has none.
std::string TerminationReason(const sip::SipMessage& message) {
    try {
        if (message.exists(sip::h_SubscriptionState) &&
            message.header(sip::h_SubscriptionState).exists(sip::p_reason)) {
            return message.header(sip::h_SubscriptionState).param(sip::p_reason);
        }
    } catch (const sip::ParseException&) {
    }
    return std::string();
}

}  // namespace

Subscription::Subscription(SubscriptionUac& client, const sip::Uri& resource,
                           std::shared_ptr<sip::UserProfile> profile)
    : profile_(std::move(profile)), resourceUri_(resource), client_(client) {
    ORLISK_LOG(g_subscriptionChannel, orlisk::sev::trace)
        << L"Subscription::Subscription, resourceUri=" << Aor();
}

Subscription::~Subscription() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    ORLISK_LOG(g_subscriptionChannel, orlisk::sev::trace)
        << L"Subscription::~Subscription, resourceUri=" << Aor();
}

std::string Subscription::Aor() const { return resourceUri_.getAor(); }

void Subscription::Stop() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    ORLISK_LOG(g_subscriptionChannel, orlisk::sev::trace)
        << L"Subscription::Stop, resourceUri=" << Aor();
    if (stopping_ || stopped_) {
        ArmStopTimer();
        return;
    }
    stopping_ = true;
    if (IsValid()) {
        handle_->end();
        ArmForcedEndTimer(kForcedEndMs);
    } else {
        ArmStopTimer();
    }
}

void Subscription::ForceStop() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    ORLISK_LOG(g_subscriptionChannel, orlisk::sev::trace)
        << L"Subscription::ForceStop, resourceUri=" << Aor();
    // Set first: the stack reports the end from inside end(), and it must find us stopped.
    stopped_ = true;
    if (IsValid()) {
        handle_->end(true);
    }
}

void Subscription::ForceUsageEnd() {
    ORLISK_LOG(g_subscriptionChannel, orlisk::sev::trace)
        << L"Subscription::ForceUsageEnd, resourceUri_=" << Aor();
    if (IsValid()) {
        // The stack reports the end from inside end(), which completes the stop.
        handle_->end(true);
    }
    if (!stopped_) {
        FireOnStopped();
    }
}

void Subscription::FireOnStopped() {
    ORLISK_LOG(g_subscriptionChannel, orlisk::sev::trace)
        << L"Subscription::FireOnStopped, resourceUri_=" << Aor();
    stopping_ = false;
    stopped_ = true;
    stopTimer_.reset();
    forcedEndTimer_.reset();
    stoppedSignal_(*this);
}

void Subscription::ArmStopTimer() {
    stopTimer_ = std::make_unique<AsyncExec>([this] { FireOnStopped(); }, 0, true);
}

void Subscription::ArmForcedEndTimer(int delayMs) {
    forcedEndTimer_ = std::make_unique<AsyncExec>([this] { ForceUsageEnd(); }, delayMs, true);
}

boost::signals2::connection Subscription::ConnectOnStopped(StoppedSlot slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return stoppedSignal_.connect(std::move(slot));
}

boost::signals2::connection Subscription::ConnectOnTerminated(TerminatedSlot slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return terminatedSignal_.connect(std::move(slot));
}

boost::signals2::connection Subscription::ConnectOnUpdate(UpdateSlot slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return updateSignal_.connect(std::move(slot));
}

void Subscription::SetContents(const sip::Contents* contents) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    contents_ = contents ? contents->clone() : nullptr;
}

void Subscription::RequestRefresh() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    ORLISK_LOG(g_subscriptionChannel, orlisk::sev::trace)
        << L"Subscription::RequestRefresh, resourceUri=" << Aor();
    if (stopping_ || stopped_ || !IsValid()) {
        return;
    }
    handle_->requestRefresh(0);
}

void Subscription::onUpdatePending(const sip::SipMessage&, bool) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    ORLISK_LOG(g_subscriptionChannel, orlisk::sev::trace)
        << L"Subscription::onUpdatePending, resourceUri=" << Aor();
    handle_->acceptUpdate(200);
}

int Subscription::AnswerForCurrentException() {
    try {
        throw;
    } catch (const UnknownMediaTypeException&) {
        return 415;
    } catch (const XMLSAX::ParseException&) {
        return 400;
    } catch (const XMLSAX::InternalException&) {
        return 500;
    } catch (const sip::ParseException&) {
        return 400;
    } catch (const PidfContents::ParseException&) {
        // The presence reader's own form of a document that is not well-formed.
        return 400;
    } catch (...) {
        return 500;
    }
}

void Subscription::onUpdateActive(const sip::SipMessage& notify, bool) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    ORLISK_LOG(g_subscriptionChannel, orlisk::sev::trace)
        << L"Subscription::onUpdateActive, resourceUri_=" << Aor();
    sip::Contents* body = notify.getContents();
    // The handle is a value: a listener that ends the subscription cannot take it away.
    const sip::ClientSubscriptionHandle handle = handle_;
    int code = 200;
    try {
        if (!stopping_) {
            updateSignal_(body);
        }
    } catch (const std::exception& e) {
        code = AnswerForCurrentException();
        ORLISK_LOG(g_subscriptionChannel, orlisk::sev::info)
            << L"Subscription::onUpdateActive, NOTIFY refused with " << code << L": " << e.what();
    } catch (...) {
        code = AnswerForCurrentException();
        ORLISK_LOG(g_subscriptionChannel, orlisk::sev::info)
            << L"Subscription::onUpdateActive, NOTIFY refused with " << code;
    }
    if (!handle.isValid()) {
        return;
    }
    if (code == 200) {
        handle->acceptUpdate(200);
    } else {
        handle->rejectUpdate(code);
    }
}

int Subscription::onRequestRetry(int retrySeconds, const sip::SipMessage& message) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    ORLISK_LOG(g_subscriptionChannel, orlisk::sev::trace)
        << L"Subscription::onRequestRetry, resourceUri_=" << Aor();
    if (stopping_ || stopped_) {
        ORLISK_LOG(g_subscriptionChannel, orlisk::sev::info)
            << L"Subscription::onRequestRetry, Stopping or already stopped. Ask resp not to "
               L"restart subscription.";
        return -1;
    }
    // A notifier that ended the subscription on "probation" or "giveup" wants it made again,
    // but not before its retry-after (RFC 6665 4.1.3); without one the stack backs off. Failed
    // requests are left to the usage, which reports them to its owner.
    const std::string reason = TerminationReason(message);
    if (message.isRequest() && (reason == "probation" || reason == "giveup")) {
        return retrySeconds < 0 ? 0 : retrySeconds;
    }
    return -1;
}

void Subscription::onTerminated(const sip::SipMessage* message) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    ORLISK_LOG(g_subscriptionChannel, orlisk::sev::trace)
        << L"Subscription::onTerminated, resourceUri_=" << Aor();
    if (stopped_) {
        ORLISK_LOG(g_subscriptionChannel, orlisk::sev::debug)
            << L"Subscription::onTerminated. Already stopped. Ignore.";
        return;
    }
    if (stopping_) {
        ORLISK_LOG(g_subscriptionChannel, orlisk::sev::debug)
            << L"Subscription::onTerminated. Was stopping, so FireOnStopped";
        FireOnStopped();
        return;
    }
    long code = 0;
    std::wstring reason;
    if (message) {
        if (message->isResponse()) {
            code = message->header(sip::h_StatusLine).statusCode();
        }
        reason = orlisk::Utf8ToWideString(TerminationReason(*message));
    }
    terminatedSignal_(code, reason);
}

void Subscription::onNewSubscription(const sip::SipMessage&) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    ORLISK_LOG(g_subscriptionChannel, orlisk::sev::trace)
        << L"Subscription::onNewSubscription, resourceUri_=" << Aor();
    if (stopping_) {
        ORLISK_LOG(g_subscriptionChannel, orlisk::sev::debug)
            << L"Subscription::onNewSubscription. Already stopping. Force this usage to end";
        ArmForcedEndTimer(0);
    }
}

void Subscription::onReadyToSend(sip::SipMessage& message) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    ORLISK_LOG(g_subscriptionChannel, orlisk::sev::trace)
        << L"Subscription::onReadyToSend, resourceUri_=" << Aor();
    if (message.isRequest() && message.method() == sip::SUBSCRIBE) {
        message.setContents(contents_ ? contents_->clone() : nullptr);
    }
}

void Subscription::onNotifyNotReceived() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    ORLISK_LOG(g_subscriptionChannel, orlisk::sev::trace)
        << L"Subscription::onNotifyNotReceived, resourceUri_=" << Aor();
    if (stopped_) {
        ORLISK_LOG(g_subscriptionChannel, orlisk::sev::debug)
            << L"Subscription::onNotifyNotReceived. Already stopped. Ignore.";
        return;
    }
    if (stopping_) {
        ORLISK_LOG(g_subscriptionChannel, orlisk::sev::debug)
            << L"Subscription::onNotifyNotReceived. Was stopping, so FireOnStopped";
        FireOnStopped();
        return;
    }
    terminatedSignal_(0, std::wstring());
}

}  // namespace mdl
