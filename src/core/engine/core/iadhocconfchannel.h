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

class Contact;
struct ReplaceDialogInfo;

namespace adhocconf {

// The account's one meet: a conference on the server that the user builds by transferring calls
// into it, with the client's own call leg to it. The local call manager creates it and keeps it
// for its whole life; the user interface follows it through its signals. Every operation that
// changes it has done so, signals included, when it returns. GUI thread only.
class IAdHocConfChannel {
public:
    using Participants = std::set<AdHocConfParticipant>;
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;
    using ChannelSlot = std::function<void(const std::shared_ptr<IAdHocConfChannel>&)>;
    // (channel, added, removed, remaining)
    using ParticipantsSlot =
        std::function<void(const std::shared_ptr<IAdHocConfChannel>&, const Participants&,
                           const Participants&, const Participants&)>;

    virtual ~IAdHocConfChannel() = default;

    // Transfers the call into the meet, setting the meet up first when there is none.
    virtual void AddParticipant(std::shared_ptr<ILocalCallChannel> call) = 0;
    // The number of users GetParticipants holds.
    virtual int GetParticipantCount() = 0;
    // The users of the latest conference information.
    virtual const Participants& GetParticipants() = 0;
    // Hold and resume of the meet's own leg; the guards are false without a leg.
    virtual bool CanHold() = 0;
    virtual void Hold() = 0;
    virtual bool CanResume() = 0;
    virtual void Resume() = 0;
    // Leaves the meet; `park` parks the leg instead, so that the others go on.
    virtual void Disconnect(bool park) = 0;
    // Dropped while the conference states more than two users.
    virtual void SetRecording(bool on) = 0;
    // 0 none, 1 off, 2 start requested, 3 on, 4 stop requested.
    virtual int GetRecordingState() = 0;
    // A conference factory address is provisioned.
    virtual bool IsAvailable() = 0;
    // The meet can take `call` now; `call` may be empty.
    virtual bool CanAddParticipant(std::shared_ptr<ILocalCallChannel> call) = 0;
    // The meet has its own leg.
    virtual bool IsActive() = 0;
    // Takes over a conference running elsewhere; the pointers are read within the call.
    virtual void PickupRemoteConference(const sip::NameAddr& target, Contact* contact,
                                        ReplaceDialogInfo* replace) = 0;
    // The leg's state, or ILocalCallChannel::kTerminated without a leg.
    virtual ILocalCallChannel::State GetState() = 0;
    // The leg's state text, or "Disconnected" without a leg.
    virtual std::wstring GetStateText() = 0;
    virtual Connection ConnectOnParticipantsChanged(const ParticipantsSlot& slot) = 0;
    // After each change of the leg's state, the recording state or the conference information.
    virtual Connection ConnectOnChanged(const ChannelSlot& slot) = 0;
    virtual Connection ConnectOnConnecting(const ChannelSlot& slot) = 0;
    // Each time the meet is over (once at creation too).
    virtual Connection ConnectOnDisconnected(const ChannelSlot& slot) = 0;
    virtual Connection ConnectOnRecordingRequestDone(const ChannelSlot& slot) = 0;
    // The leg's SIP Call-ID; empty without a leg.
    virtual std::wstring GetCallId() = 0;
    virtual bool HasCallId(const std::wstring& callId) = 0;
};

}  // namespace adhocconf
}  // namespace mdl
