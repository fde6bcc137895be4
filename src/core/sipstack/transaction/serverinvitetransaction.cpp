#include "sipstack/transaction/serverinvitetransaction.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/transaction/itransactionuser.h"

namespace sip {
namespace {

orlisk::LogChannel g_serverInviteTransactionChannel(L"siptransaction");

}  // namespace

ServerInviteTransaction::ServerInviteTransaction(Context& context, std::string id,
                                                 SendTarget target, const SipMessage& invite)
    : Transaction(context, std::move(id), std::move(target)),
      mTrying(Helper::makeResponse(invite, 100)) {}

ServerInviteTransaction::~ServerInviteTransaction() = default;

const char* ServerInviteTransaction::stateName() const {
    static const char* const kNames[] = {"Proceeding", "Accepted", "Completed", "Terminated"};
    return kNames[static_cast<int>(mState)];
}

void ServerInviteTransaction::start() { startTimer(TransactionTimer::Trying); }

void ServerInviteTransaction::onReceived(std::unique_ptr<SipMessage> request, FlowKey flow) {
    if (request->method() == ACK) {
        onAck(std::move(request), flow);
    } else {
        onRetransmission();
    }
}

void ServerInviteTransaction::onRetransmission() {
    // RFC 6026 8.7: retransmissions in Accepted are absorbed; the transaction user resends 2xx.
    if (mState != State::Accepted && mLastResponse) {
        send(mLastResponse);
    }
}

void ServerInviteTransaction::onAck(std::unique_ptr<SipMessage> ack, FlowKey flow) {
    if (mState == State::Completed) {
        // Confirmed lasts no time: timer I is zero on reliable transports.
        mState = State::Terminated;
        terminate();
    } else if (mState == State::Accepted) {
        context().transactionUser().onReceivedRequest(std::move(ack), flow);
    }
}

void ServerInviteTransaction::onSendResponse(std::unique_ptr<SipMessage> response) {
    const int code = response->header(h_StatusLine).statusCode();
    if (mState == State::Accepted && code >= 200 && code < 300) {
        send(std::move(response));
        return;
    }
    if (mState != State::Proceeding) {
        ORLISK_LOG(g_serverInviteTransactionChannel, orlisk::sev::warning)
            << L"response " << code << L" after the final one, dropped";
        return;
    }
    stopTimer(TransactionTimer::Trying);
    std::shared_ptr<const SipMessage> sent(std::move(response));
    send(sent);
    if (code >= 300) {
        mState = State::Completed;
        startTimer(TransactionTimer::H);
    } else if (code >= 200) {
        mState = State::Accepted;
        startTimer(TransactionTimer::L);
    }
    mLastResponse = std::move(sent);
}

bool ServerInviteTransaction::answerCancel() {
    if (mState != State::Proceeding || !mLastResponse ||
        !mLastResponse->header(h_To).exists(p_tag)) {
        return false;
    }
    auto terminated = std::make_unique<SipMessage>(*mLastResponse);
    terminated->header(h_StatusLine).statusCode() = 487;
    terminated->header(h_StatusLine).reason() = Helper::getResponseCodeReason(487);
    // A final failure carries no target or route set, and the provisional's early SDP, if any,
    // is not the answer's.
    terminated->remove(h_Contacts);
    terminated->remove(h_RecordRoutes);
    terminated->remove(h_ContentType);
    terminated->remove(h_ContentDisposition);
    terminated->setBody({});
    onSendResponse(std::move(terminated));
    return true;
}

void ServerInviteTransaction::onTimer(TransactionTimer timer) {
    if (timer == TransactionTimer::Trying && mState == State::Proceeding && !mLastResponse) {
        mLastResponse = std::move(mTrying);
        send(mLastResponse);
    } else if (timer == TransactionTimer::H && mState == State::Completed) {
        ORLISK_LOG(g_serverInviteTransactionChannel, orlisk::sev::info)
            << L"no ACK for the final response (timer H)";
        mState = State::Terminated;
        terminate();
    } else if (timer == TransactionTimer::L && mState == State::Accepted) {
        mState = State::Terminated;
        terminate();
    }
}

void ServerInviteTransaction::onTransportFailure(const std::string& reason) {
    ORLISK_LOG(g_serverInviteTransactionChannel, orlisk::sev::info)
        << L"response could not be sent (" << reason << L"); transaction ends";
    mState = State::Terminated;
    terminate();
}

}  // namespace sip
