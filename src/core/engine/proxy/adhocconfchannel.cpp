/*
 * Puts a plain call interface over the conference state machine. The machine holds the leg, the
 * participants and the recording state, and this class reads them anew for each question instead
 * of keeping copies. Actions are passed on to the machine or to the leg, and listeners are
 * connected directly to the machine's signals. The factory must run Init before the channel is
 * used, because Init makes the machine.
 */
#include "engine/proxy/adhocconfchannel.h"

#include "engine/core/forceexception.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/proxy/adhocconfchannelfsm.h"

namespace mdl::adhocconf {

namespace {

// The connection is scoped: the slot is cut off when the caller releases the last pointer to it,
// so a caller that ignores the result hears nothing.
template <class Signal, class Slot>
IAdHocConfChannel::Connection Keep(Signal& signal, const Slot& slot) {
    return std::make_shared<boost::signals2::scoped_connection>(signal.connect(slot));
}

}  // namespace

// Two steps are needed because Init calls weak_from_this, which gives an empty pointer until a
// shared_ptr owns the channel. In the constructor it would be too early.
std::shared_ptr<AdHocConfChannel> CreateAdHocConfChannel(IUserAccount& account,
                                                         ILocalCallManager& manager) {
    auto channel = std::make_shared<AdHocConfChannel>(account, manager);
    channel->Init();
    return channel;
}

AdHocConfChannel::AdHocConfChannel(IUserAccount& account, ILocalCallManager& manager)
    : account_(account), manager_(manager) {}

// Defined here because the unique_ptr needs the complete AdHocConfChannelFsm to delete it, and the
// header only declares that class.
AdHocConfChannel::~AdHocConfChannel() = default;

void AdHocConfChannel::Init() {
    fsm_ = std::make_unique<AdHocConfChannelFsm>(weak_from_this(), manager_, account_);
    fsm_->Start();
}

std::shared_ptr<ILocalCallChannel> AdHocConfChannel::GetConferenceLeg() { return fsm_->GetLeg(); }

std::size_t AdHocConfChannel::GetPendingCount() { return fsm_->GetPendingCount(); }

void AdHocConfChannel::AddParticipant(const std::shared_ptr<ILocalCallChannel>& call) {
    fsm_->AddParticipant(call);
}

int AdHocConfChannel::GetParticipantCount() { return static_cast<int>(GetParticipants().size()); }

// Gives a reference into the machine's own conference data and not a copy, so a caller that needs
// the list as it is now should copy it.
const IAdHocConfChannel::Participants& AdHocConfChannel::GetParticipants() {
    return fsm_->GetConference().GetUsers();
}

// No leg means no, as in CanResume; Hold and Resume then do nothing.
bool AdHocConfChannel::CanHold() {
    const auto& leg = fsm_->GetLeg();
    return leg && leg->CanHold();
}

void AdHocConfChannel::Hold() {
    if (const auto& leg = fsm_->GetLeg()) leg->HoldClick();
}

bool AdHocConfChannel::CanResume() {
    const auto& leg = fsm_->GetLeg();
    return leg && leg->CanResume();
}

void AdHocConfChannel::Resume() {
    if (const auto& leg = fsm_->GetLeg()) leg->ResumeClick();
}

void AdHocConfChannel::Disconnect(bool park) { fsm_->Disconnect(park); }

void AdHocConfChannel::SetRecording(bool on) {
    // The server records a conference of two only.
    if (fsm_->GetConference().GetUserCount() > 2) return;
    fsm_->StartRecord(on);
}

int AdHocConfChannel::GetRecordingState() { return fsm_->GetRecordingState(); }

// Needs a conference factory address in the remote settings. A missing settings manager or missing
// settings count as unavailable.
bool AdHocConfChannel::IsAvailable() {
    IRemoteSettingsManager* manager = account_.GetRemoteSettingsManager();
    const auto settings = manager != nullptr ? manager->GetRemoteSettings() : nullptr;
    return settings && !settings->GetConferenceFactoryUri().empty();
}

// A null call asks about the conference in general and skips the transfer check. The size limit
// applies only once somebody is in: 0 users with a maximum of 0 passes, while 3 users with a
// maximum of 3 are refused. Nobody can be added while the recording state is kOn.
bool AdHocConfChannel::CanAddParticipant(const std::shared_ptr<ILocalCallChannel>& call) {
    if (!IsAvailable()) return false;
    if (!manager_.GetOutgoingCallState()) return false;
    if (call && !call->CanTransfer()) return false;
    const AdHocConfEvent& conference = fsm_->GetConference();
    const int users = conference.GetUserCount();
    if (users >= 1 && users >= conference.GetMaximumUserCount()) return false;
    return fsm_->GetRecordingState() != kOn;
}

bool AdHocConfChannel::IsActive() { return fsm_->GetLeg() != nullptr; }

void AdHocConfChannel::PickupRemoteConference(const sip::NameAddr& target, IContact*,
                                              const ReplaceCallInfo* replace) {
    fsm_->PickupRemoteConference(target, replace);
}

// Without a leg the state is kTerminated, and GetStateText gives the matching fixed text, so
// callers need not check IsActive first.
ILocalCallChannel::State AdHocConfChannel::GetState() {
    const auto& leg = fsm_->GetLeg();
    return leg ? leg->GetState() : ILocalCallChannel::kTerminated;
}

std::wstring AdHocConfChannel::GetStateText() {
    const auto& leg = fsm_->GetLeg();
    return leg ? leg->GetStateText() : L"Disconnected";
}

IAdHocConfChannel::Connection AdHocConfChannel::ConnectOnParticipantsChanged(
    const ParticipantsSlot& slot) {
    return Keep(fsm_->participantsChanged, slot);
}

IAdHocConfChannel::Connection AdHocConfChannel::ConnectOnChanged(const ChannelSlot& slot) {
    return Keep(fsm_->changed, slot);
}

IAdHocConfChannel::Connection AdHocConfChannel::ConnectOnConnecting(const ChannelSlot& slot) {
    return Keep(fsm_->connecting, slot);
}

IAdHocConfChannel::Connection AdHocConfChannel::ConnectOnDisconnected(const ChannelSlot& slot) {
    return Keep(fsm_->disconnected, slot);
}

IAdHocConfChannel::Connection AdHocConfChannel::ConnectOnRecordingRequestDone(
    const ChannelSlot& slot) {
    return Keep(fsm_->recordingRequestDone, slot);
}

std::wstring AdHocConfChannel::GetCallId() {
    const auto& leg = fsm_->GetLeg();
    return leg ? leg->GetCallId() : std::wstring();
}

// Asks the leg whether it owns the id instead of comparing with GetCallId, so the leg decides what
// counts as its own.
bool AdHocConfChannel::HasCallId(const std::wstring& callId) {
    const auto& leg = fsm_->GetLeg();
    return leg && leg->OwnsCallId(callId);
}

// Does not return: a caller must be ready for the ForceException.
void AdHocConfChannel::ForceStop() { throw ForceException(); }

IStoppable::Connection AdHocConfChannel::ConnectOnStopped(std::function<void()> slot) {
    return Keep(stopped_, slot);
}

}  // namespace mdl::adhocconf
