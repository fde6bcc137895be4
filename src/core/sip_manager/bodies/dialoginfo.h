#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "sip_manager/bodies/dialoghistory.h"
#include "sip_manager/bodies/getoptional.h"
#include "sipstack/message/uri.h"

namespace mdl {

class DialogInfoContentsHandler;

// One SIP dialog (one call leg) as a dialog-info document describes it (RFC 4235 section 4.1):
// identifiers, state, both parties with their targets, what it replaces and the server's
// history of the call. Every member but the id and the target parameters is absent until the
// reader sets it; a getter copies a present value and returns true, or returns false and
// leaves its output alone. A plain value, copied freely.
class DialogInfo {
public:
    enum State { trying = 0, proceeding = 1, early = 2, confirmed = 3, terminated = 4 };
    enum Event {
        cancelled = 0,
        rejected = 1,
        replaced = 2,
        local_bye = 3,
        remote_bye = 4,
        error = 5,
        timeout = 6,
        cti_not_found = 7,
        cti_local_early_terminate = 8,
        cti_remote_early_terminate = 9
    };
    enum Direction { initiator = 0, receiver = 1 };
    using Params = std::map<std::wstring, std::wstring>;

    explicit DialogInfo(const std::wstring& id) : id_(id) {}

    std::wstring GetId() const { return id_; }
    bool GetState(State& state) const { return GetOptional(state_, state); }
    bool GetEvent(Event& event) const { return GetOptional(event_, event); }
    bool GetCode(std::int32_t& code) const { return GetOptional(code_, code); }
    bool GetCallId(std::wstring& callId) const { return GetOptional(callId_, callId); }
    bool GetLocalTag(std::wstring& tag) const { return GetOptional(localTag_, tag); }
    bool GetRemoteTag(std::wstring& tag) const { return GetOptional(remoteTag_, tag); }
    bool GetDuration(std::int32_t& seconds) const { return GetOptional(duration_, seconds); }
    bool GetDirection(Direction& direction) const { return GetOptional(direction_, direction); }
    bool GetLocalIdentity(sip::Uri& uri) const { return GetOptional(localIdentity_, uri); }
    bool GetLocalDisplayName(std::wstring& name) const {
        return GetOptional(localDisplayName_, name);
    }
    bool GetLocalTarget(sip::Uri& uri) const { return GetOptional(localTarget_, uri); }
    const Params& GetLocalTargetParams() const { return localTargetParams_; }
    bool GetRemoteIdentity(sip::Uri& uri) const { return GetOptional(remoteIdentity_, uri); }
    bool GetRemoteDisplayName(std::wstring& name) const {
        return GetOptional(remoteDisplayName_, name);
    }
    bool GetRemoteTarget(sip::Uri& uri) const { return GetOptional(remoteTarget_, uri); }
    const Params& GetRemoteTargetParams() const { return remoteTargetParams_; }
    bool GetHistory(DialogHistory& history) const { return GetOptional(history_, history); }

    // Equal when everything but the code, the local target, the target parameters and the
    // history is equal, presence included: those change without the dialog changing for its
    // watchers.
    bool operator==(const DialogInfo& other) const;

private:
    // The reader fills the record.
    friend class DialogInfoContentsHandler;
    friend std::wostream& operator<<(std::wostream& out, const DialogInfo& dialog);

    std::wstring id_;
    std::optional<State> state_;
    std::optional<Event> event_;
    std::optional<std::int32_t> code_;
    std::optional<std::wstring> callId_;
    std::optional<std::wstring> localTag_;
    std::optional<std::wstring> remoteTag_;
    std::optional<std::int32_t> duration_;
    std::optional<Direction> direction_;
    std::optional<sip::Uri> referredBy_;
    std::optional<std::wstring> referredByDisplayName_;
    std::optional<sip::Uri> localIdentity_;
    std::optional<std::wstring> localDisplayName_;
    std::optional<sip::Uri> localTarget_;
    Params localTargetParams_;
    std::optional<sip::Uri> remoteIdentity_;
    std::optional<std::wstring> remoteDisplayName_;
    std::optional<sip::Uri> remoteTarget_;
    Params remoteTargetParams_;
    std::optional<std::wstring> replacesCallId_;
    std::optional<std::wstring> replacesLocalTag_;
    std::optional<std::wstring> replacesRemoteTag_;
    std::optional<DialogHistory> history_;
};

// The states as dialog-info documents name them, indexed by DialogInfo::State.
inline constexpr std::wstring_view kDialogStateNames[] = {L"trying", L"proceeding", L"early",
                                                          L"confirmed", L"terminated"};

// The record for the log: id, call id, event and both target parameter lists, one per line.
std::wostream& operator<<(std::wostream& out, const DialogInfo& dialog);

}  // namespace mdl
