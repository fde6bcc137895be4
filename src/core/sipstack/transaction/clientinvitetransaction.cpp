#include "sipstack/transaction/clientinvitetransaction.h"

#include "sipstack/message/helper.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/transaction/itransactionuser.h"

namespace sip {

ClientInviteTransaction::ClientInviteTransaction(Context& context, std::string id,
                                                 SendTarget target,
                                                 std::unique_ptr<SipMessage> invite)
    : Transaction(context, std::move(id), std::move(target)), mInvite(std::move(invite)) {}

ClientInviteTransaction::~ClientInviteTransaction() = default;

const char* ClientInviteTransaction::stateName() const {
    static const char* const kNames[] = {"Calling", "Proceeding", "Accepted", "Terminated"};
    return kNames[static_cast<int>(mState)];
}

void ClientInviteTransaction::start() {
    send(mInvite);
    startTimer(TransactionTimer::B);
}

void ClientInviteTransaction::onReceived(std::unique_ptr<SipMessage> response, FlowKey flow) {
    const int code = response->header(h_StatusLine).statusCode();
    if (mState == State::Calling || mState == State::Proceeding) {
        if (code < 200) {
            mState = State::Proceeding;
            stopTimer(TransactionTimer::B);
        } else if (code < 300) {
            mState = State::Accepted;
            stopTimer(TransactionTimer::B);
            startTimer(TransactionTimer::M);
        } else {
            onFinalFailure(std::move(response), flow);
            return;
        }
        context().transactionUser().onReceivedResponse(std::move(response), flow);
    } else if (mState == State::Accepted && code >= 200 && code < 300) {
        // RFC 6026 8.4: each 2xx, also from another fork, goes to the transaction user.
        context().transactionUser().onReceivedResponse(std::move(response), flow);
    }
}

void ClientInviteTransaction::onFinalFailure(std::unique_ptr<SipMessage> response, FlowKey flow) {
    send(makeAck(*response));
    // Completed lasts no time: timer D is zero on reliable transports. The transaction user is
    // told last, so nothing here runs after it.
    mState = State::Terminated;
    terminate();
    context().transactionUser().onReceivedResponse(std::move(response), flow);
}

std::unique_ptr<SipMessage> ClientInviteTransaction::makeAck(const SipMessage& response) const {
    auto ack = std::make_unique<SipMessage>();
    ack->header(h_RequestLine) = RequestLine(ACK, mInvite->header(h_RequestLine).uri());
    ack->header(h_Vias).push_back(mInvite->header(h_Vias).front());
    ack->header(h_MaxForwards).value() = 70;
    ack->header(h_From) = mInvite->header(h_From);
    ack->header(h_To) = response.header(h_To);
    ack->header(h_CallId) = mInvite->header(h_CallId);
    ack->header(h_CSeq) = mInvite->header(h_CSeq);
    ack->header(h_CSeq).setMethod(ACK);
    if (mInvite->exists(h_Routes)) {
        ack->header(h_Routes) = mInvite->header(h_Routes);
    }
    return ack;
}

void ClientInviteTransaction::onTimer(TransactionTimer timer) {
    if (timer == TransactionTimer::B && mState == State::Calling) {
        failLocally(408);
    } else if (timer == TransactionTimer::M && mState == State::Accepted) {
        mState = State::Terminated;
        terminate();
    }
}

void ClientInviteTransaction::onTransportFailure(const std::string& reason) {
    if (mState == State::Calling || mState == State::Proceeding) {
        failLocally(503, reason);
    }
}

void ClientInviteTransaction::failLocally(int code, const std::string& reason) {
    mState = State::Terminated;
    terminate();
    context().transactionUser().onReceivedResponse(localResponse(*mInvite, code, reason), 0);
}

}  // namespace sip
