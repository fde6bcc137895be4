#pragma once

#include <memory>

#include "engine/core/useraccounteventinfo.h"

namespace mdl {

// What the user account tells its listeners when its sign-in state changes: the kind of change
// and, for failures and sign-out, a shared details record. Raised on the GUI thread and passed
// by shared pointer; never changed once handed to the listeners, so listeners may keep it on
// other threads.
class UserAccountEvent {
public:
    // The numbers are a contract with every listener; 9, 10 and 11 are never raised.
    enum Type {
        kRegistering = 0,
        kRegistrationFailed = 1,  // with details
        kRegistered = 2,
        kUnregistered = 3,  // with details: the reason for leaving
        kIdle = 4,          // idle, not signed in or stopped
        kGettingConfiguration = 5,
        kConfigurationFailed = 6,  // with details: failure kind and the server's reason
        kConfigurationReceived = 7,
        kCreated = 8,  // also: network lost, disconnection kind other than 1 and 2
        kNetworkLostKind1 = 12,
        kNetworkLostKind2 = 13,
    };

    explicit UserAccountEvent(int type) : type(type) {}
    UserAccountEvent(int type, std::shared_ptr<UserAccountEventInfo> details)
        : type(type), details(std::move(details)) {}
    virtual ~UserAccountEvent() = default;

    // Shares `info` in place of the current details (for events whose details are known only
    // after the event was made).
    void SetInfo(std::shared_ptr<UserAccountEventInfo> info) { details = std::move(info); }

    int type;
    std::shared_ptr<UserAccountEventInfo> details;
};

}  // namespace mdl
