/*
 * Passes operations and signals between the proxy and its one inner channel, but decides about
 * recording itself because that can mean a change of channel. Entry either connects the channel's
 * signals or, for a call that goes into a conference by itself, hands over to ConnectingMrs at
 * once. The connection is dropped in Exit, so signals reach this state only while it is current.
 */
#include "engine/proxy/innormalcall.h"

#include "engine/proxy/channelconnectionhandler.h"
#include "engine/proxy/connectingmrs.h"
#include "engine/proxy/ilocalcallchanneleventemitter.h"
#include "engine/proxy/localcallchannelproxyfsm.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace mdl {

namespace {

orlisk::LogChannel g_proxyChannel(L"localcallchannelproxy");

}  // namespace

// The channel is set here already so that Queried has something to refer to before Entry runs.
InNormalCall::InNormalCall(LocalCallChannelProxyFsm& machine)
    : ProxyState(machine), channel_(machine.CurrentChannel()) {}

InNormalCall::~InNormalCall() = default;

void InNormalCall::Entry() {
    // Read again on entry, so the state follows the channel that is current now and not the one at
    // construction.
    channel_ = machine_.CurrentChannel();
    ORLISK_LOG(g_proxyChannel, orlisk::sev::debug)
        << L"LocalCallChannelProxyFsm::InNormalCall::OnEntry: "
        << orlisk::Utf8ToWideString(channel_->GetRemoteNameAddr().uri().toString());
    // ConnectingMrs sets the ignore flag before it returns a call here as an ordinary one. Without
    // that check the marker, still in the address, would send the call straight back and the two
    // states would alternate.
    if (!machine_.IgnoresConferenceMarker() &&
        channel_->GetRemoteNameAddr().uri().exists(sip::ExtensionParameter("ad-hoc-conf-id"))) {
        // The call goes into a recording conference itself: it is its own recording call, and
        // its conversation counts from now.
        ORLISK_LOG(g_proxyChannel, orlisk::sev::debug)
            << L"LocalCallChannelProxyFsm::InNormalCall: Found ad-hoc-conf-id in target";
        machine_.StartConversation();
        // The same channel is given as base and as recording call, since no second call is placed.
        // The return leaves the signals unconnected in this state.
        machine_.TransitTo(std::make_unique<ConnectingMrs>(machine_, channel_, channel_));
        return;
    }
    connection_ = std::make_unique<ChannelConnectionHandler>(*this, channel_);
}

void InNormalCall::Exit() {
    ORLISK_LOG(g_proxyChannel, orlisk::sev::debug)
        << L"LocalCallChannelProxyFsm::InNormalCall::OnExit";
    connection_.reset();
}

void InNormalCall::React(EvCallChannelAction& action) {
    ORLISK_LOG(g_proxyChannel, orlisk::sev::trace)
        << L"LocalCallChannelProxyFsm::InNormalCall:react: Handling "
        << static_cast<int>(action.code);
    using Code = CallChannelActionCode;
    switch (action.code) {
        // 1: the call's own session records; 0: the call moves into a recorded conference on
        // the server; 2: it cannot be recorded.
        case Code::StartRecording: {
            const int availability = channel_->GetRecordingAvailability();
            // With availability 2 neither branch runs, and no signal is raised from here.
            if (availability == 1)
                channel_->SetRecording(true);
            else if (availability == 0)
                StartMove();
            return;
        }
        case Code::StopRecording:
            if (channel_->GetRecordingAvailability() == 1) channel_->SetRecording(false);
            return;
        // CarryOut gets the action by reference, so the results it writes reach the caller of
        // Process.
        default: CarryOut(*channel_, action); return;
    }
}

void InNormalCall::StartMove() {
    sip::NameAddr server;
    std::shared_ptr<ILocalCallChannel> recording;
    // GetRecordingFactory fills in the server address. If it returns false, or the call cannot be
    // created, recording stays null and one branch deals with both.
    if (machine_.GetRecordingFactory(server)) recording = machine_.CreateCall(server, nullptr);
    if (!recording) {
        ORLISK_LOG(g_proxyChannel, orlisk::sev::warning)
            << L"LocalCallChannelProxyFsm::InNormalCall: no recording server to move the call to";
        // Reports a start request that failed, with code 0. The call stays in this state and goes
        // on unrecorded.
        machine_.Emitter().EmitRecordingRequestDone(true, false, 0);
        return;
    }
    // The new call has only been created so far; ConnectingMrs starts it with InitOutgoing on the
    // next tick.
    machine_.TransitTo(std::make_unique<ConnectingMrs>(machine_, channel_, recording));
}

void InNormalCall::OnChannelStopped(ILocalCallChannel& channel) {
    ORLISK_LOG(g_proxyChannel, orlisk::sev::debug)
        << L"LocalCallChannelProxyFsm::InNormalCall::OnChannelStopped: Number of ongoing "
           L"calls: "
        << machine_.RunningChannels();
    ProxyState::OnChannelStopped(channel);
}

void InNormalCall::OnStateChanged(const ChannelPtr& channel) {
    // The second test keeps a later return to kConnected from restarting the count. The start
    // comes before the forwarding, so listeners told of the change find the conversation already
    // started.
    if (channel->GetState() == ILocalCallChannel::kConnected && !machine_.HasConversationStarted())
        machine_.StartConversation();
    ProxyState::OnStateChanged(channel);
}

}  // namespace mdl
