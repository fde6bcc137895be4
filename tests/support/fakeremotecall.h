#pragma once

#include <optional>
#include <string>

#include "engine/core/iremotecallchannel.h"

namespace testsupport {

// A call on another device with the fields a test sets; counts the pick-ups asked of it.
class FakeRemoteCall final : public mdl::IRemoteCallChannel {
public:
    std::wstring id;
    std::optional<mdl::RemoteCallParty> from;
    std::optional<mdl::RemoteCallParty> to;
    bool localCall = false;
    bool ownDevice = false;
    std::wstring stateName;
    std::wstring info;
    Params remoteParams;
    Params localParams;
    bool canPickUp = false;
    int pickUps = 0;

    std::wstring GetCallId() const override { return id; }
    std::optional<mdl::RemoteCallParty> GetFrom() const override { return from; }
    std::optional<mdl::RemoteCallParty> GetTo() const override { return to; }
    bool IsLocalCall() const override { return localCall; }
    bool IsOwnDevice() const override { return ownDevice; }
    std::wstring GetStateName() const override { return stateName; }
    std::wstring GetInfo() const override { return info; }
    Params GetRemoteParams() const override { return remoteParams; }
    Params GetLocalParams() const override { return localParams; }
    bool CanPickUp() const override { return canPickUp; }
    void PickUp() override { ++pickUps; }
};

}  // namespace testsupport
