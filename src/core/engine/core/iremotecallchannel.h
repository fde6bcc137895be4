#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/remotecallparty.h"

namespace mdl {

// A call the user runs on another device, which this computer can pull over. GUI thread only.
class IRemoteCallChannel {
public:
    // Dialog parameters in the order the server sent them.
    using Params = std::vector<std::pair<std::wstring, std::wstring>>;

    virtual ~IRemoteCallChannel() = default;

    virtual std::wstring GetCallId() const = 0;
    // Empty while the dialog state has not named the party.
    virtual std::optional<RemoteCallParty> GetFrom() const = 0;
    virtual std::optional<RemoteCallParty> GetTo() const = 0;
    virtual bool IsLocalCall() const = 0;
    virtual bool IsOwnDevice() const = 0;
    virtual std::wstring GetStateName() const = 0;
    virtual std::wstring GetInfo() const = 0;
    virtual Params GetRemoteParams() const = 0;
    virtual Params GetLocalParams() const = 0;
    // Whether the call carries the dialog details a pick-up needs.
    virtual bool CanPickUp() const = 0;
    // Places a call from this computer that replaces the remote dialog; nothing without the
    // dialog details.
    virtual void PickUp() = 0;
};

}  // namespace mdl
