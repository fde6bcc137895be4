#include "sipstack/transport/messagefifo.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/transport/receivedmessage.h"

namespace sip {
namespace {
orlisk::LogChannel g_messageFifoChannel(L"resiprocate");
}

namespace {

bool IsRequest(const Message& message) {
    auto* received = dynamic_cast<const ReceivedMessage*>(&message);
    return received != nullptr && received->message().isRequest();
}

}  // namespace

MessageFifo::MessageFifo(std::function<void()> wake, std::size_t capacity, Refuse refuse)
    : mWake(std::move(wake)), mCapacity(capacity), mRefuse(std::move(refuse)) {}

void MessageFifo::post(std::unique_ptr<Message> message) {
    bool wasEmpty = false;
    bool full = false;
    {
        std::lock_guard lock(mMutex);
        full = mMessages.size() >= mCapacity && IsRequest(*message);
        if (!full) {
            wasEmpty = mMessages.empty();
            mMessages.push_back(std::move(message));
        }
    }
    if (full) {
        ORLISK_LOG(g_messageFifoChannel, orlisk::sev::error)
            << "MessageFifo: queue full (" << mCapacity << "), refused " << message->brief();
        if (mRefuse) {
            mRefuse(std::move(message));
        }
        return;
    }
    if (wasEmpty && mWake) {
        mWake();
    }
}

std::unique_ptr<Message> MessageFifo::getNext() {
    std::lock_guard lock(mMutex);
    if (mMessages.empty()) {
        return nullptr;
    }
    auto message = std::move(mMessages.front());
    mMessages.pop_front();
    return message;
}

std::size_t MessageFifo::size() const {
    std::lock_guard lock(mMutex);
    return mMessages.size();
}

}  // namespace sip
