#pragma once

#include <string>

namespace sip {

// What the stack hands to its user (the transaction layer, the dialog usage manager) through
// a Postable: a received SIP message, or a notice about a flow. Owned by whoever holds it.
class Message {
public:
    virtual ~Message() = default;
    // One line for logs.
    virtual std::string brief() const = 0;
};

}  // namespace sip
