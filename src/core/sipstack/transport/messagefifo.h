#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "sipstack/transport/postable.h"

namespace sip {

// The queue between the stack thread and the thread that handles what the stack delivers
// (the dialog usage manager on the GUI thread). Any thread posts; the owner drains with getNext.
// Posting into an empty queue calls `wake` on the posting thread (the usage manager's wake
// posts a processing call to the GUI loop), so a message never waits for a polling period.
// Posting into a queue that already holds messages wakes nobody: the owner keeps draining until
// it finds the queue empty, so one wake-up is pending at a time, not one per message.
// Bounded: a received SIP request that finds the queue full goes to `refuse` instead (the usage
// manager answers it 503), or is dropped and logged without one. Responses (to requests this
// agent sent, so bounded by them) and flow notices are always kept.
class MessageFifo : public Postable {
public:
    static constexpr std::size_t kDefaultCapacity = 10000;
    using Refuse = std::function<void(std::unique_ptr<Message>)>;

    explicit MessageFifo(std::function<void()> wake = {}, std::size_t capacity = kDefaultCapacity,
                         Refuse refuse = {});
    MessageFifo(const MessageFifo&) = delete;
    MessageFifo& operator=(const MessageFifo&) = delete;

    void post(std::unique_ptr<Message> message) override;
    // Owner thread: the oldest message, or null when empty.
    std::unique_ptr<Message> getNext();
    std::size_t size() const;

private:
    mutable std::mutex mMutex;
    std::deque<std::unique_ptr<Message>> mMessages;
    std::function<void()> mWake;
    std::size_t mCapacity;
    Refuse mRefuse;
};

}  // namespace sip
