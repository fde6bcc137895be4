#include "sipstack/transport/messagefifo.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/transport/receivedmessage.h"

namespace sip {
namespace {
orlisk::LogChannel channel(L"resiprocate");
}

MessageFifo::MessageFifo(std::function<void()> wake, std::size_t capacity)
    : mWake(std::move(wake)), mCapacity(capacity) {}

void MessageFifo::post(std::unique_ptr<Message> message) {
    bool wasEmpty = false;
    {
        std::lock_guard lock(mMutex);
        if (mMessages.size() >= mCapacity &&
            dynamic_cast<ReceivedMessage*>(message.get()) != nullptr) {
            ORLISK_LOG(channel, orlisk::sev::error)
                << "MessageFifo: queue full, dropped " << message->brief();
            return;
        }
        wasEmpty = mMessages.empty();
        mMessages.push_back(std::move(message));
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
