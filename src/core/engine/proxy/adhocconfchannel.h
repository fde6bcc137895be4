#pragma once

#include <memory>

#include <boost/signals2/signal.hpp>

#include "engine/core/iadhocconfchannel.h"
#include "engine/core/istoppable.h"

namespace mdl {

class ILocalCallManager;
class IUserAccount;

namespace adhocconf {

class AdHocConfChannelFsm;

// The account's meet: turns requests into events of its state machine, answers from the
// machine's data and hands out the machine's signals. Made by CreateAdHocConfChannel; the
// account and the local call manager outlive it. GUI thread only.
class AdHocConfChannel final : public IAdHocConfChannel,
                               public IStoppable,
                               public std::enable_shared_from_this<AdHocConfChannel> {
public:
    using Connection = IAdHocConfChannel::Connection;

    AdHocConfChannel(IUserAccount& account, ILocalCallManager& manager);
    ~AdHocConfChannel() override;
    AdHocConfChannel(const AdHocConfChannel&) = delete;
    AdHocConfChannel& operator=(const AdHocConfChannel&) = delete;

    // Starts the machine (in Disconnected); done once by the factory.
    void Init();
    // The meet's own call; empty while there is none.
    std::shared_ptr<ILocalCallChannel> GetConferenceLeg();
    // The calls added and not yet moved into the conference.
    std::size_t GetPendingCount();

    // IAdHocConfChannel
    void AddParticipant(const std::shared_ptr<ILocalCallChannel>& call) override;
    int GetParticipantCount() override;
    const Participants& GetParticipants() override;
    bool CanHold() override;
    void Hold() override;
    bool CanResume() override;
    void Resume() override;
    void Disconnect(bool park) override;
    void SetRecording(bool on) override;
    int GetRecordingState() override;
    bool IsAvailable() override;
    bool CanAddParticipant(const std::shared_ptr<ILocalCallChannel>& call) override;
    bool IsActive() override;
    void PickupRemoteConference(const sip::NameAddr& target, IContact* contact,
                                const ReplaceCallInfo* replace) override;
    ILocalCallChannel::State GetState() override;
    std::wstring GetStateText() override;
    Connection ConnectOnParticipantsChanged(const ParticipantsSlot& slot) override;
    Connection ConnectOnChanged(const ChannelSlot& slot) override;
    Connection ConnectOnConnecting(const ChannelSlot& slot) override;
    Connection ConnectOnDisconnected(const ChannelSlot& slot) override;
    Connection ConnectOnRecordingRequestDone(const ChannelSlot& slot) override;
    std::wstring GetCallId() override;
    bool HasCallId(const std::wstring& callId) override;

    // IStoppable: the meet serves the account's whole life; there is nothing to stop.
    void Stop() override {}
    void ForceStop() override;
    IStoppable::Connection ConnectOnStopped(std::function<void()> slot) override;

private:
    IUserAccount& account_;
    ILocalCallManager& manager_;
    boost::signals2::signal<void()> stopped_;
    std::unique_ptr<AdHocConfChannelFsm> fsm_;
};

// The account's meet, its machine started.
std::shared_ptr<AdHocConfChannel> CreateAdHocConfChannel(IUserAccount& account,
                                                         ILocalCallManager& manager);

}  // namespace adhocconf
}  // namespace mdl
