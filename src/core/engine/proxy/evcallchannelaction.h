#pragma once

#include <memory>

#include "engine/core/icallcontrol.h"
#include "engine/core/remoteid.h"

namespace mdl {

class ILocalCallChannel;

// The operations of a call that the proxy hands to its current state; the state decides which
// inner channel, if any, carries them out.
enum class CallChannelActionCode {
    InitOutgoing = 0,
    AnswerClick = 1,
    Answer = 2,
    HangupClick = 3,
    Hangup = 4,
    Park = 5,
    // Hold and resume are one toggle on the inner channel.
    HoldToggle = 6,
    TransferClick = 7,
    TransferCancelClick = 8,
    Requeue = 9,
    SilenceRinger = 10,
    UnsilenceRinger = 11,
    SetMicrophoneMute = 12,
    HeadsetAccept = 13,
    HeadsetTerminate = 14,
    HeadsetHold = 15,
    HeadsetResume = 16,
    SendDtmf = 17,
    StartRecording = 18,
    StopRecording = 19,
    RestoreSendAndPlayout = 20,
    StopSendAndPlayout = 21,
    Hold = 22,
    Unhold = 23,
    TransferToNameAddr = 24,
    TransferTo = 25,
    TransferToChannel = 26,
};

// One operation with its arguments, and what the state answered. The proxy reads the results
// once the state has handled it; a state that does not carry it out leaves them as they are.
struct EvCallChannelAction {
    explicit EvCallChannelAction(CallChannelActionCode c) : code(c) {}

    CallChannelActionCode code;
    bool boolResult = false;
    ICallControl::OperationResult operationResult = ICallControl::NotAllowed;
    bool boolArgument = false;
    int intArgument = 0;
    RemoteId target;
    std::shared_ptr<ICallControl> channelArgument;
    // TransferTo's last argument: the call ends only on the transfer's final NOTIFY.
    bool waitForNotify = true;
};

}  // namespace mdl
