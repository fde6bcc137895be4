#pragma once

#include <memory>

#include "platform/ieventloop.h"
#include "sipstack/transaction/itransactionlayer.h"

namespace sip {

// The transaction layer as the usage manager's thread sees it when the transaction layer runs
// on another thread (the stack thread): each call is posted to that thread's loop and made
// there. Calls made after the loop or the transaction layer has gone are dropped with a log
// line; a request dropped so gets no answer, which only happens while the stack shuts down.
// Owned by whoever owns the usage manager; any thread may call it.
class PostingTransactionLayer : public ITransactionLayer {
public:
    PostingTransactionLayer(std::weak_ptr<ITransactionLayer> target,
                            std::shared_ptr<orlisk::IEventLoop::Handle> targetLoop);

    void sendRequest(std::unique_ptr<SipMessage> request, const SendTarget& target) override;
    void sendResponse(std::unique_ptr<SipMessage> response) override;

private:
    void post(std::function<void(ITransactionLayer&)> call);

    std::weak_ptr<ITransactionLayer> mTarget;
    std::shared_ptr<orlisk::IEventLoop::Handle> mTargetLoop;
};

}  // namespace sip
