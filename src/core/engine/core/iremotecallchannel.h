#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <boost/signals2/connection.hpp>

#include "sip_manager/bodies/dialoghistoryentry.h"
#include "sip_manager/bodies/dialoginfo.h"

namespace sip {
class Uri;
}

namespace mdl {

class RemoteId;

// One call the server reports in the account's dialog-info subscription (a call on another of
// the user's devices, or one the server parks or queues for the user), built from every dialog
// of one SIP call id. Getters answer from the current dialog; those with an output leave it
// alone when they answer false. GUI thread only.
class IRemoteCallChannel {
public:
    using Params = DialogInfo::Params;

    virtual std::wstring GetStatusText() const = 0;
    virtual std::wstring GetQueuedTimestamp() const = 0;
    virtual std::wstring GetMediaService() const = 0;
    virtual bool GetState(DialogInfo::State& state) const = 0;
    virtual bool GetEvent(DialogInfo::Event& event) const = 0;
    virtual bool GetCode(std::int32_t& code) const = 0;
    virtual bool GetDuration(std::int32_t& seconds) const = 0;
    virtual std::wstring GetCallId() const = 0;
    virtual std::wstring GetFromDisplayName() const = 0;
    virtual std::wstring GetFromNumber() const = 0;
    virtual bool IsFromInternal() const = 0;
    virtual std::wstring GetToDisplayName() const = 0;
    virtual std::wstring GetToNumber() const = 0;
    virtual bool IsToInternal() const = 0;
    // The call, or the call it was started from, is also a call of this computer.
    virtual bool IsLocalCall() const = 0;
    // The user's side runs on one of the user's own answer places.
    virtual bool IsOwnDevice() const = 0;
    virtual bool GetHistoryKind(DialogHistoryEntry::Kind& kind) const = 0;
    virtual bool GetHistoryParty(RemoteId& party) const = 0;
    // 1 when a pick-up replaces the from party's leg, 0 when it replaces the to party's.
    virtual int IsFromReplacedSide() const = 0;
    virtual bool GetTo(RemoteId& party) const = 0;
    // The target parameters of the side whose identity is `identity`.
    virtual bool GetTargetParamsFor(const sip::Uri& identity, Params& params) const = 0;
    virtual bool GetRemoteIdentityTargetParams(Params& params) const = 0;
    virtual bool GetFrom(RemoteId& party) const = 0;
    virtual std::wstring GetFromAnswerPlace() const = 0;
    virtual std::wstring GetToAnswerPlace() const = 0;
    // The from party is the provisioned user.
    virtual bool IsFromUser() const = 0;
    virtual void GetLocalTargetParams(Params& params) const = 0;
    virtual void GetRemoteTargetParams(Params& params) const = 0;
    // Takes the call over to this computer with an INVITE that replaces the remote dialog;
    // nothing without a pick-up record.
    virtual void PickUp() = 0;
    virtual bool CanPickUp() const = 0;
    virtual std::wstring GetInfo() const = 0;
    virtual boost::signals2::connection ConnectUpdated(std::function<void()> slot) = 0;
    virtual boost::signals2::connection ConnectTerminated(std::function<void()> slot) = 0;

    virtual ~IRemoteCallChannel() = default;
};

}  // namespace mdl
