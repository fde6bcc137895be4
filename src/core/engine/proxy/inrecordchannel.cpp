/*
 * Runs the conversation on the recording call once that call is in the conference. Entry makes it
 * the machine's current channel and switches recording on, while a stop request leads to
 * StoppingRecording instead of switching recording off here. Operations not about recording are
 * carried out on the recording call.
 */
#include "engine/proxy/inrecordchannel.h"

#include <utility>

#include "engine/proxy/channelconnectionhandler.h"
#include "engine/proxy/localcallchannelproxyfsm.h"
#include "engine/proxy/stoppingrecording.h"
#include "orliskutils/logstatement.h"

namespace mdl {

namespace {

orlisk::LogChannel g_inRecordChannel(L"localcallchannelproxy");

}  // namespace

// The base may be null: ConnectingMrs passes none when the call was its own recording call. Check
// base_ before any use.
InRecordChannel::InRecordChannel(LocalCallChannelProxyFsm& machine,
                                 std::shared_ptr<ILocalCallChannel> base,
                                 std::shared_ptr<ILocalCallChannel> recording)
    : ProxyState(machine), base_(std::move(base)), recording_(std::move(recording)) {}

InRecordChannel::~InRecordChannel() = default;

void InRecordChannel::Entry() {
    ORLISK_LOG(g_inRecordChannel, orlisk::sev::debug)
        << L"LocalCallChannelProxyFsm::InRecordChannel::OnEntry";
    connection_ = std::make_unique<ChannelConnectionHandler>(*this, recording_);
    machine_.SetCurrentChannel(recording_);
    // Comes last, so that signals raised by the switch are already connected and the proxy's
    // queries already reach this channel.
    recording_->SetRecording(true);
}

void InRecordChannel::Exit() {
    ORLISK_LOG(g_inRecordChannel, orlisk::sev::debug)
        << L"LocalCallChannelProxyFsm::InRecordChannel::OnExit";
    connection_.reset();
}

void InRecordChannel::React(EvCallChannelAction& action) {
    ORLISK_LOG(g_inRecordChannel, orlisk::sev::trace)
        << L"LocalCallChannelProxyFsm::InRecordChannel:react: Handling "
        << static_cast<int>(action.code);
    switch (action.code) {
        case CallChannelActionCode::StartRecording:
            if (recording_->GetRecordingAvailability() == 1) recording_->SetRecording(true);
            return;
        case CallChannelActionCode::StopRecording:
            // Recording is not switched off here; the next state gets the recording call and takes
            // over.
            if (recording_->GetRecordingAvailability() == 1)
                machine_.TransitTo(std::make_unique<StoppingRecording>(machine_, recording_));
            return;
        // A transfer out of the conference ends this leg only on the transfer's outcome.
        case CallChannelActionCode::TransferTo: action.waitForNotify = true; break;
        default: break;
    }
    CarryOut(*recording_, action);
}

}  // namespace mdl
