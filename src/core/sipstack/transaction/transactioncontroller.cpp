#include "sipstack/transaction/transactioncontroller.h"

#include <stdexcept>
#include <vector>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/ieventloop.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/transaction/clientinvitetransaction.h"
#include "sipstack/transaction/clientnoninvitetransaction.h"
#include "sipstack/transaction/itransactionuser.h"
#include "sipstack/transaction/itransportlayer.h"
#include "sipstack/transaction/serverinvitetransaction.h"
#include "sipstack/transaction/servernoninvitetransaction.h"

namespace sip {
namespace {

orlisk::LogChannel g_transactionControllerChannel(L"siptransaction");

const Via& TopVia(const SipMessage& message) {
    const auto& vias = message.header(h_Vias);
    if (vias.empty()) {
        throw BaseException("no Via");
    }
    return vias.front();
}

std::string MatchMethod(const SipMessage& message) {
    const MethodTypes method = message.method();
    return method == ACK ? getMethodName(INVITE) : message.methodStr();
}

}  // namespace

TransactionController::TransactionController(ITransportLayer& transport, ITransactionUser& user,
                                             std::size_t maxTransactions)
    : mTransport(transport),
      mUser(user),
      mLoop(orlisk::IEventLoop::CurrentFor("the transaction layer")),
      mMaxTransactions(maxTransactions) {}

TransactionController::~TransactionController() = default;

std::string TransactionController::clientId(const SipMessage& message) {
    return "c|" + TopVia(message).param(p_branch) + "|" +
           message.header(h_CSeq).unknownMethodName();
}

std::string TransactionController::serverId(const SipMessage& message) {
    return serverIdAs(message, MatchMethod(message));
}

std::string TransactionController::serverIdAs(const SipMessage& message,
                                              const std::string& method) {
    const Via& via = TopVia(message);
    const std::string sentBy = via.sentHost() + ":" + std::to_string(via.sentPort());
    const std::string& branch = via.param(p_branch);
    if (Helper::isRfc3261Branch(branch)) {
        return "s|" + branch + "|" + sentBy + "|" + method;
    }
    // RFC 3261 17.2.3 for RFC 2543 peers; the To tag is left out so that the ACK matches too.
    return "s2543|" + message.header(h_CallId).value() + "|" + message.header(h_From).param(p_tag) +
           "|" + std::to_string(message.header(h_CSeq).sequence()) + "|" + sentBy + "|" + branch +
           "|" + method;
}

const char* TransactionController::stateName(const std::string& transactionId) const {
    auto it = mTransactions.find(transactionId);
    return it == mTransactions.end() ? nullptr : it->second->stateName();
}

void TransactionController::sendRequest(std::unique_ptr<SipMessage> request,
                                        const SendTarget& target) {
    Via& via = request->header(h_Vias).front();
    if (via.param(p_branch).empty()) {
        via.param(p_branch) = Helper::computeBranch();
    }
    if (request->method() == ACK) {
        mTransport.send(std::move(request), target, std::string());
        return;
    }
    const std::string id = clientId(*request);
    if (mTransactions.count(id) != 0) {
        ORLISK_LOG(g_transactionControllerChannel, orlisk::sev::error)
            << L"request reuses a pending branch, dropped";
        return;
    }
    if (request->method() == INVITE) {
        auto transaction =
            std::make_unique<ClientInviteTransaction>(asContext(), id, target, std::move(request));
        mTransactions.emplace(id, std::move(transaction));
        dispatch(id, [](Transaction& t) { static_cast<ClientInviteTransaction&>(t).start(); });
    } else {
        auto transaction = std::make_unique<ClientNonInviteTransaction>(asContext(), id, target,
                                                                        std::move(request));
        mTransactions.emplace(id, std::move(transaction));
        dispatch(id, [](Transaction& t) { static_cast<ClientNonInviteTransaction&>(t).start(); });
    }
}

void TransactionController::sendResponse(std::unique_ptr<SipMessage> response) {
    const std::string id = serverId(*response);
    if (mTransactions.count(id) == 0) {
        ORLISK_LOG(g_transactionControllerChannel, orlisk::sev::info)
            << L"response for no pending transaction, dropped";
        return;
    }
    auto shared = std::make_shared<std::unique_ptr<SipMessage>>(std::move(response));
    dispatch(id, [shared](Transaction& t) { t.onSendResponse(std::move(*shared)); });
}

void TransactionController::receive(std::unique_ptr<SipMessage> message, FlowKey flow) {
    try {
        if (message->isRequest()) {
            try {
                message->validate();
            } catch (const ParseException& e) {
                ORLISK_LOG(g_transactionControllerChannel, orlisk::sev::info)
                    << L"bad request answered 400: " << e.what();
                answerStatelessly(*message, flow, 400);
                return;
            }
            receiveRequest(std::move(message), flow);
        } else {
            message->validate();
            receiveResponse(std::move(message), flow);
        }
    } catch (const std::exception& e) {
        ORLISK_LOG(g_transactionControllerChannel, orlisk::sev::info)
            << L"message dropped: " << e.what();
    }
}

void TransactionController::receiveResponse(std::unique_ptr<SipMessage> response, FlowKey flow) {
    const std::string id = clientId(*response);
    if (mTransactions.count(id) != 0) {
        auto shared = std::make_shared<std::unique_ptr<SipMessage>>(std::move(response));
        dispatch(id, [shared, flow](Transaction& t) { t.onReceived(std::move(*shared), flow); });
        return;
    }
    const int code = response->header(h_StatusLine).statusCode();
    if (response->method() == INVITE && code >= 200 && code < 300) {
        // RFC 6026 7.2: a 2xx after its transaction ended still goes to the transaction user.
        mUser.onReceivedResponse(std::move(response), flow);
    }
}

void TransactionController::receiveRequest(std::unique_ptr<SipMessage> request, FlowKey flow) {
    const std::string id = serverId(*request);
    if (mTransactions.count(id) != 0) {
        auto shared = std::make_shared<std::unique_ptr<SipMessage>>(std::move(request));
        dispatch(id, [shared, flow](Transaction& t) { t.onReceived(std::move(*shared), flow); });
    } else if (request->method() == ACK) {
        // The ACK for a 2xx is a transaction of its own (RFC 3261 17.1.1.3).
        mUser.onReceivedRequest(std::move(request), flow);
    } else if (mTransactions.size() >= mMaxTransactions) {
        ORLISK_LOG(g_transactionControllerChannel, orlisk::sev::warning)
            << L"too many transactions, request answered 503";
        answerStatelessly(*request, flow, 503);
    } else if (request->method() == CANCEL) {
        receiveCancel(std::move(request), flow);
    } else {
        startServerTransaction(std::move(request), flow);
    }
}

void TransactionController::receiveCancel(std::unique_ptr<SipMessage> cancel, FlowKey flow) {
    auto invite = mTransactions.find(serverIdAs(*cancel, getMethodName(INVITE)));
    const bool pending = invite != mTransactions.end() &&
                         static_cast<ServerInviteTransaction&>(*invite->second).state() ==
                             ServerInviteTransaction::State::Proceeding;
    const std::string id = serverId(*cancel);
    SendTarget target{Helper::responseDestination(TopVia(*cancel)), flow};
    mTransactions.emplace(id,
                          std::make_unique<ServerNonInviteTransaction>(asContext(), id, target));
    auto answer = std::make_shared<std::unique_ptr<SipMessage>>(
        Helper::makeResponse(*cancel, pending ? 200 : 481));
    if (pending) {
        (*answer)->header(h_To).param(p_tag) = Helper::computeTag();
    }
    dispatch(id, [answer](Transaction& t) { t.onSendResponse(std::move(*answer)); });
    if (!pending) {
        return;
    }
    // A call that has rung ends here, on the transport's thread, without a round through the
    // user's thread for the 487; the user is told it was answered.
    if (static_cast<ServerInviteTransaction&>(*invite->second).answerCancel()) {
        mUser.onCancelled(std::move(cancel), flow);
    } else {
        mUser.onReceivedRequest(std::move(cancel), flow);
    }
}

void TransactionController::startServerTransaction(std::unique_ptr<SipMessage> request,
                                                   FlowKey flow) {
    const std::string id = serverId(*request);
    SendTarget target{Helper::responseDestination(TopVia(*request)), flow};
    if (request->method() == INVITE) {
        auto transaction =
            std::make_unique<ServerInviteTransaction>(asContext(), id, target, *request);
        transaction->start();
        mTransactions.emplace(id, std::move(transaction));
    } else {
        mTransactions.emplace(
            id, std::make_unique<ServerNonInviteTransaction>(asContext(), id, target));
    }
    mUser.onReceivedRequest(std::move(request), flow);
}

void TransactionController::answerStatelessly(const SipMessage& request, FlowKey flow, int code) {
    try {
        auto response = code == 503 ? Helper::makeOverloadResponse(request)
                                    : Helper::makeResponse(request, code);
        SendTarget target{Helper::responseDestination(TopVia(request)), flow};
        mTransport.send(std::move(response), target, std::string());
    } catch (const std::exception& e) {
        // Without Via, From, To, Call-ID or CSeq there is no way to answer (RFC 3261 8.2.6).
        ORLISK_LOG(g_transactionControllerChannel, orlisk::sev::info)
            << L"unanswerable request dropped: " << e.what();
    }
}

void TransactionController::onTransportFailure(const std::string& transactionId,
                                               const std::string& reason) {
    dispatch(transactionId, [&reason](Transaction& t) { t.onTransportFailure(reason); });
}

void TransactionController::onSent(const std::string& transactionId, FlowKey flow) {
    auto it = mTransactions.find(transactionId);
    if (it != mTransactions.end() && it->second->target().flow == 0) {
        it->second->pinToFlow(flow);
    }
}

void TransactionController::onConnectionTerminated(FlowKey flow) {
    std::vector<std::string> affected;
    for (const auto& [id, transaction] : mTransactions) {
        if (transaction->target().flow == flow) {
            affected.push_back(id);
        }
    }
    for (const std::string& id : affected) {
        dispatch(id, [](Transaction& t) { t.onTransportFailure("connection closed"); });
    }
    mUser.onConnectionTerminated(flow);
}

void TransactionController::send(std::shared_ptr<const SipMessage> message,
                                 const SendTarget& target, const std::string& transactionId) {
    mTransport.send(std::move(message), target, transactionId);
}

std::uint64_t TransactionController::startTimer(const std::string& transactionId,
                                                TransactionTimer timer) {
    return mLoop.StartTimer(Transaction::duration(timer), false, [this, transactionId, timer] {
        dispatch(transactionId, [timer](Transaction& t) { t.onTimer(timer); });
    });
}

void TransactionController::stopTimer(std::uint64_t timerId) { mLoop.StopTimer(timerId); }

void TransactionController::dispatch(const std::string& id,
                                     const std::function<void(Transaction&)>& event) {
    auto it = mTransactions.find(id);
    if (it == mTransactions.end()) {
        return;
    }
    event(*it->second);
    it = mTransactions.find(id);
    if (it != mTransactions.end() && it->second->isTerminated()) {
        mTransactions.erase(it);
    }
}

}  // namespace sip
