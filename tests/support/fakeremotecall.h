#pragma once

#include <optional>
#include <string>

#include "support/defaultremotecallchannel.h"

namespace testsupport {

// A call on another device with the fields a test sets; counts the pick-ups asked of it.
class FakeRemoteCall final : public DefaultRemoteCallChannel {
public:
    // One side of the call as its dialog names it; the number is the address when the party
    // has no number.
    struct Party {
        std::wstring displayName;
        std::wstring number;
        std::wstring answerPlace;
        bool internal = false;
    };

    std::wstring id;
    Party from;
    Party to;
    bool localCall = false;
    bool ownDevice = false;
    std::optional<mdl::DialogInfo::State> state;
    std::wstring info;
    Params remoteParams;
    Params localParams;
    bool canPickUp = false;
    int pickUps = 0;

    std::wstring GetCallId() const override { return id; }
    std::wstring GetFromDisplayName() const override { return from.displayName; }
    std::wstring GetFromNumber() const override { return from.number; }
    bool IsFromInternal() const override { return from.internal; }
    std::wstring GetFromAnswerPlace() const override { return from.answerPlace; }
    std::wstring GetToDisplayName() const override { return to.displayName; }
    std::wstring GetToNumber() const override { return to.number; }
    bool IsToInternal() const override { return to.internal; }
    std::wstring GetToAnswerPlace() const override { return to.answerPlace; }
    bool IsLocalCall() const override { return localCall; }
    bool IsOwnDevice() const override { return ownDevice; }
    bool GetState(mdl::DialogInfo::State& out) const override {
        if (state) out = *state;
        return state.has_value();
    }
    std::wstring GetInfo() const override { return info; }
    void GetRemoteTargetParams(Params& out) const override { out = remoteParams; }
    void GetLocalTargetParams(Params& out) const override { out = localParams; }
    bool CanPickUp() const override { return canPickUp; }
    void PickUp() override { ++pickUps; }
};

}  // namespace testsupport
