#pragma once

#include <cstdint>
#include <functional>

#include <boost/signals2/connection.hpp>

namespace mdl {

// New and old messages of one class of the user's mailbox summary.
struct MessageCount {
    std::int32_t newCount = 0;
    std::int32_t oldCount = 0;
};

// The user's message-waiting counts as the main view reads them. Before the service was first
// started the getters leave their argument as it is. GUI thread.
class IMwiManager {
public:
    using Connection = boost::signals2::connection;

    virtual ~IMwiManager() = default;

    virtual Connection ConnectMessagesUpdated(std::function<void()> slot) = 0;
    // The counts went back to zero: the subscription or the service ended.
    virtual Connection ConnectMessagesTerminated(std::function<void()> slot) = 0;
    virtual void GetVoiceMessages(MessageCount& count) = 0;
    virtual void GetFaxMessages(MessageCount& count) = 0;
    virtual void GetMissedCallsMessages(MessageCount& count) = 0;
    virtual void GetCallRecordingMessages(MessageCount& count) = 0;
};

}  // namespace mdl
