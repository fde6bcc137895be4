/*
 * Forwards the signals of one inner channel to the matching handler methods of a target. The
 * constructor makes the connections and keeps them in one vector, and the destructor empties that
 * vector before it lets the channel go. The slots hold plain pointers to the target and the
 * channel, so the target must outlive this object.
 */
#include "engine/proxy/channelconnectionhandler.h"

#include <utility>

#include "engine/proxy/ilocalchanneleventshandler.h"

namespace mdl {

ChannelConnectionHandler::ChannelConnectionHandler(ILocalChannelEventsHandler& target,
                                                   std::shared_ptr<ILocalCallChannel> channel)
    : target_(target), channel_(std::move(channel)) {
    using ChannelPtr = ILocalCallChannel::ChannelPtr;
    ILocalCallChannel& c = *channel_;
    // The slots capture this pointer by value, so they call the target directly and never go
    // through the handler object.
    auto* t = &target_;
    // The stopped signal carries nothing: the handler names its own channel. A raw reference
    // is enough, the handler keeps the channel alive while connected.
    ILocalCallChannel* self = channel_.get();
    // An initializer list gives out copies, so the vector's own copy of each Connection is what
    // keeps its slot connected once this statement ends.
    connections_ = {
        c.ConnectOnStopped([t, self] { t->OnChannelStopped(*self); }),
        c.ConnectStateChanged([t](const ChannelPtr& ch) { t->OnStateChanged(ch); }),
        c.ConnectLevelsChanged([t](const ChannelPtr& ch, int input, int output, int quality) {
            t->OnLevelsChanged(ch, input, output, quality);
        }),
        c.ConnectDurationChanged(
            [t](const ChannelPtr& ch, const boost::posix_time::time_duration& duration) {
                t->OnDurationChanged(ch, duration);
            }),
        c.ConnectTransferCompleted(
            [t](const ChannelPtr& ch, long code, const std::wstring& destination) {
                t->OnTransferCompleted(ch, code, destination);
            }),
        c.ConnectSilentMicrophone(
            [t](const ChannelPtr& ch, bool silent) { t->OnSilentMicrophone(ch, silent); }),
        c.ConnectCallFailure(
            [t](const ChannelPtr& ch, const std::wstring& text) { t->OnCallFailure(ch, text); }),
        c.ConnectHoldReminder([t](const ChannelPtr& ch) { t->OnHoldReminder(ch); }),
        c.ConnectRecordingRequestDone(
            [t](const ChannelPtr& ch, bool start, bool succeeded, int code) {
                t->OnRecordingRequestDone(ch, start, succeeded, code);
            }),
        c.ConnectAnswerRequested([t](const ChannelPtr& ch) { t->OnAnswerRequested(ch); }),
        c.ConnectTerminated([t](ICallControl& ch, sip::TerminatedReason reason, int code) {
            // This signal and the hold and transfer ones below pass a plain ICallControl
            // reference, not a shared pointer. A target that must tell channels apart compares
            // addresses.
            t->OnTerminated(ch, reason, code);
        }),
        c.ConnectHoldSucceeded([t](ICallControl& ch) { t->OnHoldSucceeded(ch); }),
        c.ConnectHoldFailed([t](ICallControl& ch) { t->OnHoldFailed(ch); }),
        c.ConnectUnholdSucceeded([t](ICallControl& ch) { t->OnUnholdSucceeded(ch); }),
        c.ConnectUnholdFailed([t](ICallControl& ch) { t->OnUnholdFailed(ch); }),
        c.ConnectTransferSucceeded([t](ICallControl& ch) { t->OnTransferSucceeded(ch); }),
        c.ConnectTransferFailed([t](ICallControl& ch) { t->OnTransferFailed(ch); }),
    };
}

ChannelConnectionHandler::~ChannelConnectionHandler() {
    // Disconnect before the channel may go: a slot must not outlive the handler's target.
    connections_.clear();
    // Member destruction would follow the same order, as connections_ is declared last. Spelling
    // it out keeps the order if the declarations are ever rearranged.
    channel_.reset();
}

}  // namespace mdl
