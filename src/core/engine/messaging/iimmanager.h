#pragma once

#include <functional>

#include <boost/signals2/connection.hpp>

namespace sip {
class NameAddr;
}

namespace mdl {

class Contact;
class IImChannel;

// The account's instant-message service as the user interface sees it: it makes conversations
// and announces each new one, which the receiver of the announcement then owns. GUI thread.
class IImManager {
public:
    using Connection = boost::signals2::connection;
    // The new channel, and whether a MESSAGE that arrived made it.
    using ChannelCreatedSlot = std::function<void(IImChannel*, bool)>;

    virtual ~IImManager() = default;

    // Always a new conversation with `address`; `source` (may be null) lends its identity.
    virtual IImChannel* OpenChannel(const sip::NameAddr& address, const Contact* source,
                                    bool incoming) = 0;
    virtual Connection ConnectChannelCreated(ChannelCreatedSlot slot) = 0;
};

}  // namespace mdl
