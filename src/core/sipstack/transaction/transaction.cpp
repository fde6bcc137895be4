#include "sipstack/transaction/transaction.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/message/timer.h"
#include "sipstack/message/warningcategory.h"

namespace sip {
namespace {

orlisk::LogChannel g_transactionChannel(L"siptransaction");

}  // namespace

Transaction::Transaction(Context& context, std::string id, SendTarget target)
    : mContext(context), mId(std::move(id)), mTarget(std::move(target)) {}

Transaction::~Transaction() {
    for (const auto& [timer, timerId] : mTimers) {
        mContext.stopTimer(timerId);
    }
}

void Transaction::onSendResponse(std::unique_ptr<SipMessage>) {
    ORLISK_LOG(g_transactionChannel, orlisk::sev::warning)
        << L"response given to a client transaction, dropped";
}

std::chrono::milliseconds Transaction::duration(TransactionTimer timer) {
    switch (timer) {
        case TransactionTimer::B: return std::chrono::milliseconds(Timer::TB);
        case TransactionTimer::F: return std::chrono::milliseconds(Timer::TF);
        case TransactionTimer::H: return std::chrono::milliseconds(Timer::TH);
        // RFC 6026 8.4 and 8.7: L and M are 64*T1.
        case TransactionTimer::L:
        case TransactionTimer::M: return std::chrono::milliseconds(64 * Timer::T1);
        case TransactionTimer::Trying: return std::chrono::milliseconds(200);
    }
    return std::chrono::milliseconds(0);
}

void Transaction::startTimer(TransactionTimer timer) {
    stopTimer(timer);
    mTimers[timer] = mContext.startTimer(mId, timer);
}

void Transaction::stopTimer(TransactionTimer timer) {
    auto it = mTimers.find(timer);
    if (it != mTimers.end()) {
        mContext.stopTimer(it->second);
        mTimers.erase(it);
    }
}

std::unique_ptr<SipMessage> Transaction::localResponse(const SipMessage& request, int code,
                                                       const std::string& reason) {
    auto response = Helper::makeResponse(request, code);
    if (!reason.empty()) {
        WarningCategory warning;
        warning.code() = 399;
        warning.hostname() = kLocalWarningAgent;
        warning.text() = reason;
        response->header(h_Warnings).push_back(std::move(warning));
    }
    return response;
}

void Transaction::terminate() {
    for (const auto& [timer, timerId] : mTimers) {
        mContext.stopTimer(timerId);
    }
    mTimers.clear();
    mTerminated = true;
}

}  // namespace sip
