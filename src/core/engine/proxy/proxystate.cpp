/*
 * Gives the proxy's states their default behaviour. Operations reach a channel through CarryOut,
 * which turns an action's code into a call and writes any result back into the same action.
 * Queries go to whatever channel Queried() names at that moment, and signals leave through the
 * machine's emitter without the channel that raised them. No call data is kept here, so a state
 * that handles two channels, or has its own view of the call, has to override the functions
 * concerned.
 */
#include "engine/proxy/proxystate.h"

#include "engine/media/gipsexception.h"
#include "engine/proxy/ilocalcallchanneleventemitter.h"
#include "engine/proxy/localcallchannelproxyfsm.h"
#include "orliskutils/logstatement.h"

namespace mdl {

namespace {

orlisk::LogChannel g_proxyStateChannel(L"localcallchannelproxy");

}  // namespace

// The channel is the caller's choice: being static, this uses neither Queried() nor the machine.
// Where an operation has a result, carrying out one action on two channels leaves the second
// channel's result in it.
void ProxyState::CarryOut(ILocalCallChannel& channel, EvCallChannelAction& action) {
    using Code = CallChannelActionCode;
    // There is no default, so a code without a case would call nothing and leave the action as it
    // came in. Results have to go into the action, since the function returns nothing.
    switch (action.code) {
        case Code::InitOutgoing: channel.InitOutgoing(); break;
        case Code::AnswerClick: channel.AnswerClick(); break;
        case Code::Answer: channel.Answer(); break;
        case Code::HangupClick: channel.HangupClick(); break;
        case Code::Hangup: channel.Hangup(); break;
        case Code::Park: channel.ParkClick(); break;
        case Code::HoldToggle: channel.HoldClick(); break;
        case Code::TransferClick: channel.TransferClick(); break;
        case Code::TransferCancelClick: channel.TransferCancelClick(); break;
        case Code::Requeue: channel.RequeueClick(); break;
        case Code::SilenceRinger: channel.SilenceRingerClick(); break;
        case Code::UnsilenceRinger: channel.UnsilenceRingerClick(); break;
        case Code::SetMicrophoneMute: channel.SetMicrophoneMute(action.boolArgument); break;
        case Code::HeadsetAccept: channel.HeadsetAcceptCall(); break;
        case Code::HeadsetTerminate: channel.HeadsetTerminateCall(); break;
        case Code::HeadsetHold: channel.HeadsetHoldCall(); break;
        case Code::HeadsetResume: channel.HeadsetResumeCall(); break;
        case Code::SendDtmf: action.boolResult = channel.SendDtmf(action.intArgument); break;
        // Two codes share one channel operation and differ in the argument alone.
        case Code::StartRecording: channel.SetRecording(true); break;
        case Code::StopRecording: channel.SetRecording(false); break;
        // GipsException alone is caught, and for this code alone; other exceptions reach the
        // caller. The throw comes before the assignment, so boolResult keeps the value the action
        // arrived with and has to start as false for a failure to read as one.
        case Code::RestoreSendAndPlayout: try { action.boolResult = channel.RestoreSendAndPlayout();
            } catch (const GipsException& e) {
                ORLISK_LOG(g_proxyStateChannel, orlisk::sev::error)
                    << L"LocalChannelProxy::react, Can't ResumeChannel. Error=" << e.Code();
            }
            break;
        case Code::StopSendAndPlayout: action.boolResult = channel.StopSendAndPlayout(); break;
        // The codes from here on answer through operationResult and leave boolResult untouched.
        case Code::Hold: action.operationResult = channel.Hold(); break;
        case Code::Unhold: action.operationResult = channel.Unhold(); break;
        case Code::TransferToNameAddr:
            action.operationResult = channel.TransferToNameAddr(action.target);
            break;
        // The proxy has marked the target with the user's options already.
        case Code::TransferTo:
            // The two false arguments are fixed for that reason; waitForNotify still comes from
            // the action.
            action.operationResult =
                channel.TransferTo(action.target, false, false, action.waitForNotify);
            break;
        case Code::TransferToChannel:
            action.operationResult = channel.TransferToChannel(action.channelArgument);
            break;
    }
}

// Queried() is asked anew for each query, so a state that changes its channel changes these
// answers together. A state may also replace single answers: MovingToRecording gives its own
// GetRecordingState but leaves IsIncoming to its base call.
bool ProxyState::IsIncoming() { return Queried().IsIncoming(); }
bool ProxyState::IsIncomingUnanswered() { return Queried().IsIncomingUnanswered(); }
bool ProxyState::IsTerminated() { return Queried().IsTerminated(); }
bool ProxyState::IsHeldLocally() { return Queried().IsHeldLocally(); }
std::wstring ProxyState::GetStateText() { return Queried().GetStateText(); }
bool ProxyState::IsIdle() { return Queried().IsIdle(); }
bool ProxyState::CanAnswer() { return Queried().CanAnswer(); }
bool ProxyState::CanHangup() { return Queried().CanHangup(); }
bool ProxyState::CanHold() { return Queried().CanHold(); }
bool ProxyState::CanResume() { return Queried().CanResume(); }
bool ProxyState::IsTransferring() { return Queried().IsTransferring(); }
bool ProxyState::CanTransfer() { return Queried().CanTransfer(); }
bool ProxyState::CanCompleteTransfer() { return Queried().CanCompleteTransfer(); }
bool ProxyState::CanSilenceRinger() { return Queried().CanSilenceRinger(); }
bool ProxyState::GetParkState() { return Queried().GetParkState(); }
bool ProxyState::CanRequeue() { return Queried().CanRequeue(); }
int ProxyState::GetHoldState() { return Queried().GetHoldState(); }
bool ProxyState::IsCampOnCall() { return Queried().IsCampOnCall(); }
int ProxyState::GetRecordingState() { return Queried().GetRecordingState(); }
int ProxyState::GetRecordingAvailability() { return Queried().GetRecordingAvailability(); }
bool ProxyState::IsRecording() { return Queried().IsRecording(); }
ILocalCallChannel::State ProxyState::GetState() { return Queried().GetState(); }
bool ProxyState::OwnsCallId(const std::wstring& callId) { return Queried().OwnsCallId(callId); }
bool ProxyState::HasTransferFailed() { return Queried().HasTransferFailed(); }
bool ProxyState::HasIncomingRefer() { return Queried().HasIncomingRefer(); }

// Signals are passed on at once and unconditionally, which suits a state with one channel. With
// two, listeners would hear two stops for one call, so MovingToRecording holds this signal back
// until both have stopped.
void ProxyState::OnChannelStopped(ILocalCallChannel&) { machine_.Emitter().EmitStopped(); }
void ProxyState::OnStateChanged(const ChannelPtr&) { machine_.Emitter().EmitStateChanged(); }
void ProxyState::OnLevelsChanged(const ChannelPtr&, int input, int output, int quality) {
    machine_.Emitter().EmitLevelsChanged(input, output, quality);
}
// The call's duration counts from its first connection, whichever channel carries it now.
void ProxyState::OnDurationChanged(const ChannelPtr&, const boost::posix_time::time_duration&) {
    // The channel's own figure is dropped: if the machine counts 60 s and the call has just moved
    // to a channel that reports 2 s, listeners get 60 s.
    machine_.Emitter().EmitDurationChanged(machine_.GetDuration());
}
void ProxyState::OnTransferCompleted(const ChannelPtr&, long code,
                                     const std::wstring& destination) {
    machine_.Emitter().EmitTransferCompleted(code, destination);
}
void ProxyState::OnSilentMicrophone(const ChannelPtr&, bool silent) {
    machine_.Emitter().EmitSilentMicrophone(silent);
}
void ProxyState::OnCallFailure(const ChannelPtr&, const std::wstring& text) {
    machine_.Emitter().EmitCallFailure(text);
}
void ProxyState::OnHoldReminder(const ChannelPtr&) { machine_.Emitter().EmitHoldReminder(); }
void ProxyState::OnAnswerRequested(const ChannelPtr&) { machine_.Emitter().EmitAnswerRequested(); }
// Only the signal goes out; the machine is not switched here, so a state that must be left when
// its channel ends has to override this.
void ProxyState::OnTerminated(ICallControl&, sip::TerminatedReason reason, int code) {
    machine_.Emitter().EmitTerminated(reason, code);
}
void ProxyState::OnRecordingRequestDone(const ChannelPtr&, bool start, bool succeeded, int code) {
    machine_.Emitter().EmitRecordingRequestDone(start, succeeded, code);
}
void ProxyState::OnHoldSucceeded(ICallControl&) { machine_.Emitter().EmitHoldSucceeded(); }
void ProxyState::OnHoldFailed(ICallControl&) { machine_.Emitter().EmitHoldFailed(); }
void ProxyState::OnUnholdSucceeded(ICallControl&) { machine_.Emitter().EmitUnholdSucceeded(); }
void ProxyState::OnUnholdFailed(ICallControl&) { machine_.Emitter().EmitUnholdFailed(); }
void ProxyState::OnTransferSucceeded(ICallControl&) { machine_.Emitter().EmitTransferSucceeded(); }
void ProxyState::OnTransferFailed(ICallControl&) { machine_.Emitter().EmitTransferFailed(); }

}  // namespace mdl
