#pragma once

#include <memory>

namespace sip {

class Message;

// Something that accepts messages from another thread: the stack posts received messages and
// flow notices to its user this way, and never waits for them to be handled.
class Postable {
public:
    virtual ~Postable() = default;
    // Any thread; takes ownership.
    virtual void post(std::unique_ptr<Message> message) = 0;
};

}  // namespace sip
