#include "sipstack/transaction/servernoninvitetransaction.h"

#include "sipstack/message/sipmessage.h"

namespace sip {

ServerNonInviteTransaction::ServerNonInviteTransaction(Context& context, std::string id,
                                                       SendTarget target)
    : Transaction(context, std::move(id), std::move(target)) {}

ServerNonInviteTransaction::~ServerNonInviteTransaction() = default;

const char* ServerNonInviteTransaction::stateName() const {
    static const char* const kNames[] = {"Trying", "Proceeding", "Terminated"};
    return kNames[static_cast<int>(mState)];
}

void ServerNonInviteTransaction::onReceived(std::unique_ptr<SipMessage>, FlowKey) {
    if (mState == State::Proceeding) {
        send(mLastProvisional);
    }
}

void ServerNonInviteTransaction::onSendResponse(std::unique_ptr<SipMessage> response) {
    if (mState == State::Terminated) {
        return;
    }
    const bool provisional = response->header(h_StatusLine).statusCode() < 200;
    std::shared_ptr<const SipMessage> sent(std::move(response));
    send(sent);
    if (provisional) {
        mState = State::Proceeding;
        mLastProvisional = std::move(sent);
    } else {
        mState = State::Terminated;
        terminate();
    }
}

void ServerNonInviteTransaction::onTimer(TransactionTimer) {}

void ServerNonInviteTransaction::onTransportFailure(const std::string&) {
    mState = State::Terminated;
    terminate();
}

}  // namespace sip
