#include "sipstack/transaction/clientnoninvitetransaction.h"

#include "sipstack/message/helper.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/transaction/itransactionuser.h"

namespace sip {

ClientNonInviteTransaction::ClientNonInviteTransaction(Context& context, std::string id,
                                                       SendTarget target,
                                                       std::unique_ptr<SipMessage> request)
    : Transaction(context, std::move(id), std::move(target)), mRequest(std::move(request)) {}

ClientNonInviteTransaction::~ClientNonInviteTransaction() = default;

const char* ClientNonInviteTransaction::stateName() const {
    static const char* const kNames[] = {"Trying", "Proceeding", "Terminated"};
    return kNames[static_cast<int>(mState)];
}

void ClientNonInviteTransaction::start() {
    send(mRequest);
    startTimer(TransactionTimer::F);
}

void ClientNonInviteTransaction::onReceived(std::unique_ptr<SipMessage> response, FlowKey flow) {
    if (mState != State::Trying && mState != State::Proceeding) {
        return;
    }
    if (response->header(h_StatusLine).statusCode() < 200) {
        mState = State::Proceeding;
    } else {
        mState = State::Terminated;
        terminate();
    }
    context().transactionUser().onReceivedResponse(std::move(response), flow);
}

void ClientNonInviteTransaction::onTimer(TransactionTimer timer) {
    if (timer == TransactionTimer::F) {
        failLocally(408);
    }
}

void ClientNonInviteTransaction::onTransportFailure(const std::string& reason) {
    failLocally(503, reason);
}

void ClientNonInviteTransaction::failLocally(int code, const std::string& reason) {
    if (mState == State::Terminated) {
        return;
    }
    mState = State::Terminated;
    terminate();
    context().transactionUser().onReceivedResponse(localResponse(*mRequest, code, reason), 0);
}

}  // namespace sip
