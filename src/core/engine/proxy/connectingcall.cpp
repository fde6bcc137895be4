/*
 * Sends the far end of the base call to the recording server's conference with a REFER and acts on
 * the outcome. Entry builds the target from the conference entity of the recording call; the
 * transfer handlers then either move on to InRecordChannel or hang the recording call up. Both
 * calls report to the same handlers, so these first check which channel is speaking.
 */
#include "engine/proxy/connectingcall.h"

#include "engine/core/remoteid.h"
#include "engine/proxy/ilocalcallchanneleventemitter.h"
#include "engine/proxy/inrecordchannel.h"
#include "engine/proxy/localcallchannelproxyfsm.h"
#include "engine/proxy/recordingconference.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace mdl {

namespace {

orlisk::LogChannel g_connectingCallChannel(L"localcallchannelproxy");

}  // namespace

void ConnectingCall::Entry() {
    MovingToRecording::Entry();
    sip::NameAddr address(ConferenceOf(*recording_)->GetEntity());
    // The return value is dropped: the call is made for its effect on the URI, which then carries
    // x-recording into the target built from it.
    address.uri().param(sip::ExtensionParameter("x-recording"));
    RemoteId target(address, false);
    target.AddAddressFlag(sip::ExtensionParameter("isfocus"));
    const auto result = ReferAtOnce(*base_, target);
    // Only an outright refusal is handled here. After any other result the state waits for the
    // transfer handlers below.
    if (result == ICallControl::NotAllowed) {
        ORLISK_LOG(g_connectingCallChannel, orlisk::sev::warning)
            << L"LocalCallChannelProxyFsm::ConnectingCall::OnEntry: Couldnt initiate transfer";
        // Its end, on a later tick, gives the move up.
        hangingUp_ = false;
        // The lambda holds its own reference to the recording call, so it does not depend on this
        // state when the tick comes.
        After(0, [call = recording_] { call->Hangup(); });
        return;
    }
    // Reached only when the REFER was not refused, so a refused one does not silence the
    // conversation here.
    Silence(*base_);
}

void ConnectingCall::OnStateChanged(const ChannelPtr& channel) {
    ORLISK_LOG(g_connectingCallChannel, orlisk::sev::debug)
        << L"LocalCallChannelProxyFsm::ConnectingCall::OnStateChanged: "
        << (IsBase(*channel) ? L"Original" : L"Rec") << L" call state changed: "
        << channel->GetState();
    const auto state = channel->GetState();
    // A base call that ends by itself takes the recording call with it, unless a hangup is already
    // under way.
    if (IsBase(*channel) && !hangingUp_ &&
        (state == ILocalCallChannel::kDisconnected || state == ILocalCallChannel::kDisconnecting))
        EndRecordingCall();
    machine_.Emitter().EmitStateChanged();
}

void ConnectingCall::OnTransferCompleted(const ChannelPtr& channel, long code,
                                         const std::wstring& destination) {
    ORLISK_LOG(g_connectingCallChannel, orlisk::sev::debug)
        << L"LocalCallChannelProxyFsm::ConnectingCall::OnTransferComplete: responseCode: " << code
        << L" destination: " << destination;
    // Provisional answers are skipped: 180 changes nothing, 202 moves the call on, and 486 falls
    // through to the failure part.
    if (!IsBase(*channel) || code < 200) return;
    if (code < 300) {
        machine_.TransitTo(std::make_unique<InRecordChannel>(machine_, base_, recording_));
        return;
    }
    ORLISK_LOG(g_connectingCallChannel, orlisk::sev::warning)
        << L"LocalCallChannelProxyFsm::ConnectingCall: Transfer failed";
    hangingUp_ = false;
    recording_->Hangup();
}

void ConnectingCall::OnTransferFailed(ICallControl& channel) {
    // The signal hands over an ICallControl, so base_ is converted to that type first: with
    // several bases the two addresses could differ.
    if (&channel != static_cast<ICallControl*>(base_.get())) return;
    ORLISK_LOG(g_connectingCallChannel, orlisk::sev::warning)
        << L"LocalCallChannelProxyFsm::ConnectingCall::OnTransferFailure";
    // Left before the recording call ends, so its end is not taken for a second failure.
    auto recording = recording_;
    // From here on only the local copy is used, because this state is left and its members may go
    // with it.
    GiveUp();
    recording->Hangup();
}

}  // namespace mdl
