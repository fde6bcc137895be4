#pragma once

// The state machine of the meet. Included only by the meet's sources: it pulls in
// boost.statechart and signals2.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/signal.hpp>
#include <boost/statechart/event_base.hpp>
#include <boost/statechart/state_machine.hpp>

#include "engine/core/iadhocconfchannel.h"
#include "engine/media/replacecallinfo.h"
#include "sip_manager/bodies/adhocconfevent.h"
#include "sipstack/message/nameaddr.h"

namespace mdl {

class AsyncExec;
class IUserAccount;
class ILocalCallManager;

namespace adhocconf {

class AdHocConfChannel;
struct AdHocConfChannelDisconnected;

// Sets the meet up (the leg to the conference factory), follows the conference's state through
// the leg, moves the user's calls into it by blind transfer to the conference with "control",
// and switches its recording. States: Disconnected, Connecting (the leg is being answered),
// RetrievingConfInfo (waiting for the conference's first state), Connected. Every request runs
// to its end before it returns; one that arrives while another is being handled (a listener
// calling back) runs right after it. Owned by its channel; GUI thread only.
class AdHocConfChannelFsm
    : public boost::statechart::state_machine<AdHocConfChannelFsm, AdHocConfChannelDisconnected> {
public:
    using ChannelPtr = std::shared_ptr<ILocalCallChannel>;
    using Participants = IAdHocConfChannel::Participants;
    // How long a recording request may go unanswered before it counts as failed.
    static constexpr int kRecordingAnswerLimitMs = 30000;

    AdHocConfChannelFsm(std::weak_ptr<AdHocConfChannel> channel, ILocalCallManager& manager,
                        IUserAccount& account);
    // Leaves the current state first: its exit work still finds the members.
    ~AdHocConfChannelFsm();
    AdHocConfChannelFsm(const AdHocConfChannelFsm&) = delete;
    AdHocConfChannelFsm& operator=(const AdHocConfChannelFsm&) = delete;

    // Enters Disconnected.
    void Start();
    // The channel's requests.
    void AddParticipant(const ChannelPtr& call);
    void Disconnect(bool park);
    void PickupRemoteConference(const sip::NameAddr& target, const ReplaceCallInfo* replace);
    void StartRecord(bool on);

    const ChannelPtr& GetLeg() const { return leg_; }
    const AdHocConfEvent& GetConference() const { return *conference_; }
    int GetRecordingState() const { return recordingState_; }
    // The calls waiting to be moved into the meet or being moved now.
    std::size_t GetPendingCount() const { return pending_.size(); }

    // What the states use.
    // The call to the conference, listed by the manager and started; false when none was made.
    bool CreateLeg(const sip::NameAddr& target, const ReplaceCallInfo* replace);
    // The provisioned conference factory as a name-address; nothing when it is not usable.
    std::optional<sip::NameAddr> GetFactoryAddress() const;
    void AddPending(const ChannelPtr& call);
    // Moves every pending call not yet under way into the conference.
    void DoAddParticipants();
    void WatchLeg();
    // Entry work of the disconnected state.
    void Reset();
    // Takes the conference's state the leg holds when it is new, sorting its users against the
    // previous state's; false when nothing changed.
    bool OnConfUpdated(Participants& added, Participants& removed, Participants& remaining);
    bool RequestRecording(bool on);
    void FinishRecordingRequest(bool on);
    void RaiseChanged();
    void RaiseConnecting();
    void RaiseDisconnected();

    boost::signals2::signal<void(const IAdHocConfChannel::Ptr&, const Participants&,
                                 const Participants&, const Participants&)>
        participantsChanged;
    boost::signals2::signal<void(const IAdHocConfChannel::Ptr&)> changed, connecting, disconnected,
        recordingRequestDone;

private:
    struct Transfer {
        ChannelPtr call;
        ICallControl::Connection completed;
        ICallControl::Connection stopped;
    };

    void Run(const boost::statechart::event_base& event);
    void OnChannelStateChanged(const ChannelPtr& call);
    void OnChannelStopped();
    void OnTransferFinished(ILocalCallChannel* call, long code, const std::wstring& text);
    void DropPending(ILocalCallChannel* call);
    IAdHocConfChannel::Ptr Self() const;

    std::weak_ptr<AdHocConfChannel> channel_;
    ILocalCallManager& manager_;
    IUserAccount& account_;
    // Calls added and not yet handed over, by their call; a transfer under way has its
    // connections set.
    std::map<ILocalCallChannel*, Transfer> pending_;
    ChannelPtr leg_;
    ICallControl::Connection legState_;
    ICallControl::Connection legStopped_;
    std::shared_ptr<AdHocConfEvent> conference_;
    int recordingState_ = IAdHocConfChannel::kNoAnswer;
    ICallControl::Connection recordingRequest_;
    std::unique_ptr<AsyncExec> recordingLimit_;
    bool running_ = false;
};

}  // namespace adhocconf
}  // namespace mdl
