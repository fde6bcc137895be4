#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include <boost/signals2/connection.hpp>

#include "engine/core/ilocalcallchannel.h"
#include "sip_manager/bodies/adhocconfparticipant.h"

namespace sip {
class NameAddr;
}

namespace mdl {

class IContact;
struct ReplaceCallInfo;

namespace adhocconf {

// The account's one meet: a conference on the server that the user builds by moving calls into
// it. The channel places its own call to the conference (the leg), follows the participants
// through the conference's state, and holds, records and ends the meet as a whole. Built by the
// engine and handed to the local call manager for the account's life; GUI thread only. Every
// operation runs to its end (signals included) before it returns.
class IAdHocConfChannel {
public:
    using Participants = std::set<AdHocConfParticipant>;
    using Ptr = std::shared_ptr<IAdHocConfChannel>;
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;
    // (meet, added, removed, remaining)
    using ParticipantsSlot = std::function<void(const Ptr&, const Participants&,
                                                const Participants&, const Participants&)>;
    using ChannelSlot = std::function<void(const Ptr&)>;
    // Recording states of the meet.
    enum RecordingState {
        kNoAnswer = 0,
        kOff = 1,
        kStartRequested = 2,
        kOn = 3,
        kStopRequested = 4
    };

    virtual ~IAdHocConfChannel() = default;

    // Moves `call` into the meet, setting the meet up first when there is none.
    virtual void AddParticipant(const std::shared_ptr<ILocalCallChannel>& call) = 0;
    virtual int GetParticipantCount() = 0;
    // The users of the conference's latest state.
    virtual const Participants& GetParticipants() = 0;
    virtual bool CanHold() = 0;
    virtual void Hold() = 0;
    virtual bool CanResume() = 0;
    virtual void Resume() = 0;
    // Ends the meet; with `park` a connected meet's leg is parked and the others continue.
    virtual void Disconnect(bool park) = 0;
    // Switches the conference's recording; ignored with more than two users.
    virtual void SetRecording(bool on) = 0;
    // A RecordingState.
    virtual int GetRecordingState() = 0;
    // A conference factory is provisioned.
    virtual bool IsAvailable() = 0;
    // `call` (may be empty: any call) could be added now.
    virtual bool CanAddParticipant(const std::shared_ptr<ILocalCallChannel>& call) = 0;
    // The meet's leg exists.
    virtual bool IsActive() = 0;
    // Joins a conference that runs elsewhere, replacing `replace` when given.
    virtual void PickupRemoteConference(const sip::NameAddr& target, IContact* contact,
                                        const ReplaceCallInfo* replace) = 0;
    // The leg's state; kTerminated without a leg.
    virtual ILocalCallChannel::State GetState() = 0;
    // The leg's state text; "Disconnected" without a leg.
    virtual std::wstring GetStateText() = 0;
    virtual Connection ConnectOnParticipantsChanged(const ParticipantsSlot& slot) = 0;
    // The leg's state, the recording state or the conference's state changed.
    virtual Connection ConnectOnChanged(const ChannelSlot& slot) = 0;
    virtual Connection ConnectOnConnecting(const ChannelSlot& slot) = 0;
    // The meet has ended (also once at creation).
    virtual Connection ConnectOnDisconnected(const ChannelSlot& slot) = 0;
    // The server answered a recording request, or it went unanswered too long.
    virtual Connection ConnectOnRecordingRequestDone(const ChannelSlot& slot) = 0;
    // The leg's SIP Call-ID; empty without a leg.
    virtual std::wstring GetCallId() = 0;
    virtual bool HasCallId(const std::wstring& callId) = 0;
};

}  // namespace adhocconf
}  // namespace mdl
