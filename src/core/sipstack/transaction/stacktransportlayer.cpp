#include "sipstack/transaction/stacktransportlayer.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/transaction/transactioncontroller.h"
#include "sipstack/transport/connectionterminated.h"
#include "sipstack/transport/keepalivepong.h"
#include "sipstack/transport/receivedmessage.h"
#include "sipstack/transport/sipstack.h"
#include "sipstack/transport/stackloop.h"

namespace sip {
namespace {

orlisk::LogChannel g_stackTransportLayerChannel(L"siptransaction");

}  // namespace

StackTransportLayer::StackTransportLayer(SipStack& stack) : mStack(stack) {}

StackTransportLayer::~StackTransportLayer() { detach(); }

void StackTransportLayer::attach(ITransactionUser& user) {
    // The controller runs its timers on the loop current at its construction: the stack's.
    StackLoop::Binding binding(mStack.getLoop());
    mController = std::make_unique<TransactionController>(*this, user);
    mStack.setMessageSink(this);
    mStack.registerForConnectionTermination(this);
}

void StackTransportLayer::detach() {
    mStack.setMessageSink(nullptr);
    mStack.unregisterForConnectionTermination(this);
    mController.reset();
}

void StackTransportLayer::sendRequest(std::unique_ptr<SipMessage> request,
                                      const SendTarget& target) {
    if (mController) {
        mController->sendRequest(std::move(request), target);
    }
}

void StackTransportLayer::sendResponse(std::unique_ptr<SipMessage> response) {
    if (mController) {
        mController->sendResponse(std::move(response));
    }
}

void StackTransportLayer::send(std::shared_ptr<const SipMessage> message, const SendTarget& target,
                               const std::string& transactionId) {
    std::weak_ptr<StackTransportLayer> weak = weak_from_this();
    auto done = [weak, transactionId](const Tuple& flow, const std::string& error) {
        if (auto self = weak.lock()) {
            if (error.empty()) {
                self->rememberFlow(flow);
                if (self->mController && !transactionId.empty()) {
                    self->mController->onSent(transactionId, flow.flowKey);
                }
            } else {
                self->sendFailed(transactionId, error);
            }
        }
    };
    if (target.flow == 0) {
        mStack.sendTo(std::move(message), target.destination, std::move(done));
        return;
    }
    std::unique_lock lock(mFlowsMutex);
    auto flow = mFlows.find(target.flow);
    if (flow == mFlows.end()) {
        lock.unlock();
        // Never inside send(): the controller is told on a later turn of the loop.
        mStack.getLoop().Post([done] { done(Tuple{}, "flow is gone"); });
        return;
    }
    const Tuple destination = flow->second;
    lock.unlock();
    mStack.send(std::move(message), destination, std::move(done));
}

void StackTransportLayer::post(std::unique_ptr<Message> message) {
    if (!mController) {
        return;
    }
    if (auto* received = dynamic_cast<ReceivedMessage*>(message.get())) {
        rememberFlow(received->source());
        mController->receive(received->releaseMessage(), received->source().flowKey);
    } else if (auto* terminated = dynamic_cast<ConnectionTerminated*>(message.get())) {
        {
            std::lock_guard lock(mFlowsMutex);
            mFlows.erase(terminated->getFlow().flowKey);
        }
        mController->onConnectionTerminated(terminated->getFlow().flowKey);
    } else {
        ORLISK_LOG(g_stackTransportLayerChannel, orlisk::sev::debug) << message->brief();
    }
}

void StackTransportLayer::sendFailed(const std::string& transactionId, const std::string& error) {
    ORLISK_LOG(g_stackTransportLayerChannel, orlisk::sev::info) << "send failed: " << error;
    if (mController && !transactionId.empty()) {
        mController->onTransportFailure(transactionId, error);
    }
}

void StackTransportLayer::rememberFlow(const Tuple& flow) {
    if (flow.flowKey != 0) {
        std::lock_guard lock(mFlowsMutex);
        mFlows[flow.flowKey] = flow;
    }
}

}  // namespace sip
