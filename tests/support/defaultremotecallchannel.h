/*
 * Answers the remote-call interface with fixed, inert values. It holds no state and none of its
 * methods calls another, so an override in a derived double changes that one answer alone.
 */
#pragma once

#include <string>

#include "engine/core/iremotecallchannel.h"

namespace testsupport {

// A remote call that has nothing: every text empty, every flag and lookup false, no signal.
// Doubles derive from it and override only what their test reads.
class DefaultRemoteCallChannel : public mdl::IRemoteCallChannel {
public:
    std::wstring GetStatusText() const override { return {}; }
    std::wstring GetQueuedTimestamp() const override { return {}; }
    std::wstring GetMediaService() const override { return {}; }
    // The argument stays as the caller set it, so false is the only sign that there is no value.
    // The other bool lookups that fill a reference behave the same way.
    bool GetState(mdl::DialogInfo::State&) const override { return false; }
    bool GetEvent(mdl::DialogInfo::Event&) const override { return false; }
    bool GetCode(std::int32_t&) const override { return false; }
    bool GetDuration(std::int32_t&) const override { return false; }
    std::wstring GetCallId() const override { return {}; }
    std::wstring GetFromDisplayName() const override { return {}; }
    std::wstring GetFromNumber() const override { return {}; }
    bool IsFromInternal() const override { return false; }
    std::wstring GetToDisplayName() const override { return {}; }
    std::wstring GetToNumber() const override { return {}; }
    bool IsToInternal() const override { return false; }
    bool IsLocalCall() const override { return false; }
    bool IsOwnDevice() const override { return false; }
    bool GetHistoryKind(mdl::DialogHistoryEntry::Kind&) const override { return false; }
    bool GetHistoryParty(mdl::RemoteId&) const override { return false; }
    // Returns int where its neighbours return bool; 0 reads as false.
    int IsFromReplacedSide() const override { return 0; }
    bool GetTo(mdl::RemoteId&) const override { return false; }
    bool GetTargetParamsFor(const sip::Uri&, Params&) const override { return false; }
    bool GetRemoteIdentityTargetParams(Params&) const override { return false; }
    bool GetFrom(mdl::RemoteId&) const override { return false; }
    std::wstring GetFromAnswerPlace() const override { return {}; }
    std::wstring GetToAnswerPlace() const override { return {}; }
    bool IsFromUser() const override { return false; }
    // There is no result to test here: the caller only finds its Params unchanged.
    void GetLocalTargetParams(Params&) const override {}
    void GetRemoteTargetParams(Params&) const override {}
    // Leaves no trace, so a double that checks for a pick-up has to override it.
    void PickUp() override {}
    bool CanPickUp() const override { return false; }
    std::wstring GetInfo() const override { return {}; }
    // The slot is dropped and the returned connection is empty: connected() is false and
    // disconnecting does nothing. A test that waits for an update needs an override with a real
    // signal.
    boost::signals2::connection ConnectUpdated(std::function<void()>) override { return {}; }
    boost::signals2::connection ConnectTerminated(std::function<void()>) override { return {}; }
};

}  // namespace testsupport
