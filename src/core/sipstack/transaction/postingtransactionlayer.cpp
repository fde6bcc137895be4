#include "sipstack/transaction/postingtransactionlayer.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/message/sipmessage.h"

namespace sip {
namespace {

orlisk::LogChannel g_postingTransactionLayerChannel(L"siptransaction");

}  // namespace

PostingTransactionLayer::PostingTransactionLayer(
    std::weak_ptr<ITransactionLayer> target, std::shared_ptr<orlisk::IEventLoop::Handle> targetLoop)
    : mTarget(std::move(target)), mTargetLoop(std::move(targetLoop)) {}

void PostingTransactionLayer::sendRequest(std::unique_ptr<SipMessage> request,
                                          const SendTarget& target) {
    // std::function must be copyable, so the message travels in a shared pointer.
    std::shared_ptr<SipMessage> shared(std::move(request));
    post([shared, target](ITransactionLayer& layer) {
        layer.sendRequest(std::make_unique<SipMessage>(std::move(*shared)), target);
    });
}

void PostingTransactionLayer::sendResponse(std::unique_ptr<SipMessage> response) {
    std::shared_ptr<SipMessage> shared(std::move(response));
    post([shared](ITransactionLayer& layer) {
        layer.sendResponse(std::make_unique<SipMessage>(std::move(*shared)));
    });
}

void PostingTransactionLayer::post(std::function<void(ITransactionLayer&)> call) {
    std::weak_ptr<ITransactionLayer> target = mTarget;
    const bool posted = mTargetLoop->Post([target, call] {
        if (auto layer = target.lock()) {
            call(*layer);
        } else {
            ORLISK_LOG(g_postingTransactionLayerChannel, orlisk::sev::info)
                << L"transaction layer gone, message dropped";
        }
    });
    if (!posted) {
        ORLISK_LOG(g_postingTransactionLayerChannel, orlisk::sev::info)
            << L"stack loop gone, message dropped";
    }
}

}  // namespace sip
