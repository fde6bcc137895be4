#include "engine/proxy/connectingmrs.h"

#include "engine/proxy/connectingcall.h"
#include "engine/proxy/ilocalcallchanneleventemitter.h"
#include "engine/proxy/innormalcall.h"
#include "engine/proxy/inrecordchannel.h"
#include "engine/proxy/localcallchannelproxyfsm.h"
#include "engine/proxy/recordingconference.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"

namespace mdl {

namespace {

orlisk::LogChannel g_connectingMrsChannel(L"localcallchannelproxy");

}  // namespace

ConnectingMrs::~ConnectingMrs() = default;

void ConnectingMrs::Entry() {
    MovingToRecording::Entry();
    // Started on the next tick, once the machine has settled in this state.
    After(0, [call = recording_] { call->InitOutgoing(); });
    // A server that never names its conference must not hold the call in this state: the
    // recording call's end gives the move up.
    limit_ = std::make_unique<AsyncExec>(
        [this] {
            if (hangingUp_) return;
            if (IsOwnRecordingCall()) {
                TakeAsOrdinaryCall();
                return;
            }
            ORLISK_LOG(g_connectingMrsChannel, orlisk::sev::warning)
                << L"LocalCallChannelProxyFsm::ConnectingMRS: the recording server named no "
                   L"conference in time";
            recording_->Hangup();
        },
        kSetupLimitMs, true);
}

void ConnectingMrs::Exit() {
    limit_.reset();
    MovingToRecording::Exit();
}

void ConnectingMrs::TakeAsOrdinaryCall() {
    machine_.IgnoreConferenceMarker();
    machine_.TransitTo(std::make_unique<InNormalCall>(machine_));
}

void ConnectingMrs::OnStateChanged(const ChannelPtr& channel) {
    if (IsBase(*channel) && !IsOwnRecordingCall()) {
        ORLISK_LOG(g_connectingMrsChannel, orlisk::sev::debug)
            << L"LocalCallChannelProxyFsm::ConnectingMRS::OnStateChanged: Original call state "
               L"changed: "
            << channel->GetState();
        const auto state = channel->GetState();
        if (state == ILocalCallChannel::kDisconnected ||
            state == ILocalCallChannel::kDisconnecting) {
            // The call is over before it could be recorded: the recording call goes with it.
            EndRecordingCall();
        }
        machine_.Emitter().EmitStateChanged();
        return;
    }
    ORLISK_LOG(g_connectingMrsChannel, orlisk::sev::debug)
        << L"LocalCallChannelProxyFsm::ConnectingMRS::OnStateChanged: Rec call state changed: "
        << channel->GetState();
    if (!hangingUp_ && channel->GetState() == ILocalCallChannel::kConnected &&
        HasConferenceEntity(*channel)) {
        if (IsOwnRecordingCall()) {
            // Recorded only as a conference of two: this side and the far end.
            if (ConferenceOf(*channel)->GetUsers().size() == 2)
                machine_.TransitTo(std::make_unique<InRecordChannel>(machine_, nullptr, channel));
            else
                TakeAsOrdinaryCall();
            return;
        }
        ORLISK_LOG(g_connectingMrsChannel, orlisk::sev::debug)
            << L"LocalCallChannelProxyFsm::ConnectingMRS::react: Connecting remote call to MRS";
        machine_.TransitTo(std::make_unique<ConnectingCall>(machine_, base_, recording_));
        return;
    }
    machine_.Emitter().EmitStateChanged();
}

}  // namespace mdl
