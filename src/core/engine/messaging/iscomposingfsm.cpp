/*
 * Runs the two state machines that trade typing indications with the peer of an instant-message
 * conversation. Each state's constructor posts an entry event, and the reaction to it does the
 * work of entering: sending an indication, raising a channel signal or starting timers. Timers
 * belong to the active states, so a transition destroys them with the state. The idle timer and
 * the incoming timeout feed EvComposingStopped back into their machine. Both machines reach the
 * conversation through a raw channel pointer and must not outlive the channel.
 */
#include "engine/messaging/iscomposingfsm.h"

#include "engine/messaging/imchannel.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"
#include "sip_manager/bodies/iscomposingcontents.h"

namespace mdl {
namespace {

orlisk::LogChannel g_channel(L"messaging");

namespace sc = boost::statechart;

}  // namespace

// Tears the current state down while the derived machine is still whole; the base destructor would
// do it only after owner_ is gone.
IsComposingOutgoingFsm::~IsComposingOutgoingFsm() { terminate(); }

void IsComposingOutgoingFsm::SendActive() {
    auto body = std::make_unique<IsComposingContents>();
    body->SetState(1);
    // Announces the same 120 seconds after which OutgoingActive repeats the indication.
    body->SetRefresh(kRefreshSeconds);
    owner_->SendContents(std::move(body));
}

void IsComposingOutgoingFsm::SendIdle() {
    auto body = std::make_unique<IsComposingContents>();
    body->SetState(0);
    owner_->SendContents(std::move(body));
}

IsComposingIncomingFsm::~IsComposingIncomingFsm() { terminate(); }

OutgoingIdle::OutgoingIdle(my_context context) : my_base(context) {
    ORLISK_LOG(g_channel, orlisk::sev::debug) << L"OutgoingIdle::OutgoingIdle";
    // Posted, not processed: the machine handles the event once the transition is complete and
    // this state is in place.
    post_event(EvOutgoingIdleEntry());
}

OutgoingIdle::~OutgoingIdle() {
    ORLISK_LOG(g_channel, orlisk::sev::debug) << L"OutgoingIdle::~OutgoingIdle";
}

sc::result OutgoingIdle::react(const EvOutgoingIdleEntry&) { return discard_event(); }
sc::result OutgoingIdle::react(const EvComposing&) { return transit<OutgoingActive>(); }
// A stop while already idle sends no second "idle". EvMessageCompleted has no reaction here, so
// the machine drops it.
sc::result OutgoingIdle::react(const EvComposingStopped&) { return discard_event(); }

OutgoingActive::OutgoingActive(my_context context) : my_base(context) {
    ORLISK_LOG(g_channel, orlisk::sev::debug) << L"OutgoingActive::OutgoingActive";
    post_event(EvOutgoingActiveEntry());
}

// Leaving the state cancels its timers and sends nothing.
OutgoingActive::~OutgoingActive() {
    ORLISK_LOG(g_channel, orlisk::sev::debug) << L"OutgoingActive::~OutgoingActive";
}

sc::result OutgoingActive::react(const EvOutgoingActiveEntry&) {
    // With no further typing the idle timer ends the state after 15 s, well before the first 120 s
    // refresh.
    outermost_context().SendActive();
    StartRefreshTimer();
    StartIdleTimer();
    return discard_event();
}

sc::result OutgoingActive::react(const EvComposing&) {
    // Only the pause starts again. Typing at 0 s and 10 s puts the idle point at 25 s, and no
    // extra "active" is sent.
    StartIdleTimer();
    return discard_event();
}

sc::result OutgoingActive::react(const EvComposingStopped&) {
    // Must come before transit, which destroys this state and with it the way to the machine.
    outermost_context().SendIdle();
    return transit<OutgoingIdle>();
}

// The text itself tells the peer that composing is over.
sc::result OutgoingActive::react(const EvMessageCompleted&) { return transit<OutgoingIdle>(); }

void OutgoingActive::OnRefreshTimer() {
    outermost_context().SendActive();
    StartRefreshTimer();
}

// The reaction destroys this state and its timers, so nothing of the state may be used after the
// call.
void OutgoingActive::OnIdleTimer() { outermost_context().process_event(EvComposingStopped()); }

void OutgoingActive::StartRefreshTimer() {
    refreshTimer_ = std::make_unique<AsyncExec>(
        [this] { OnRefreshTimer(); }, IsComposingOutgoingFsm::kRefreshSeconds * 1000, true);
}

void OutgoingActive::StartIdleTimer() {
    // Assigning the new timer destroys the previous one and its pending expiry, which is how
    // typing postpones the pause.
    idleTimer_ = std::make_unique<AsyncExec>([this] { OnIdleTimer(); },
                                             IsComposingOutgoingFsm::kIdleAfterMs, true);
}

IncomingIdle::IncomingIdle(my_context context) : my_base(context) {
    ORLISK_LOG(g_channel, orlisk::sev::debug) << L"IncomingIdle::IncomingIdle";
    post_event(EvIncomingIdleEntry());
}

IncomingIdle::~IncomingIdle() {
    ORLISK_LOG(g_channel, orlisk::sev::debug) << L"IncomingIdle::~IncomingIdle";
}

sc::result IncomingIdle::react(const EvIncomingIdleEntry&) {
    // Also raised when the machine is first started, since this is the initial state: a stop can
    // reach the channel without an earlier start.
    outermost_context().Owner()->RaiseRemoteComposingStopped();
    return discard_event();
}

sc::result IncomingIdle::react(const EvComposing&) { return transit<IncomingActive>(); }
sc::result IncomingIdle::react(const EvComposingStopped&) { return discard_event(); }

IncomingActive::IncomingActive(my_context context) : my_base(context) {
    ORLISK_LOG(g_channel, orlisk::sev::debug) << L"IncomingActive::IncomingActive";
    post_event(EvIncomingActiveEntry());
}

IncomingActive::~IncomingActive() {
    ORLISK_LOG(g_channel, orlisk::sev::debug) << L"IncomingActive::~IncomingActive";
}

// The refresh the peer announces does not matter: an "active" holds for the fixed timeout.
sc::result IncomingActive::react(const EvIncomingActiveEntry&) {
    // Raised on entry only; a repeated "active" just restarts the timeout.
    outermost_context().Owner()->RaiseRemoteComposing();
    StartActiveTimeout();
    return discard_event();
}

sc::result IncomingActive::react(const EvComposing&) {
    // An "active" at 0 s and another at 100 s keep the peer shown as composing until 220 s.
    StartActiveTimeout();
    return discard_event();
}

sc::result IncomingActive::react(const EvComposingStopped&) { return transit<IncomingIdle>(); }
sc::result IncomingActive::react(const EvMessageCompleted&) { return transit<IncomingIdle>(); }

// As with OnIdleTimer, this state no longer exists when the call returns.
void IncomingActive::OnActiveTimeout() { outermost_context().process_event(EvComposingStopped()); }

void IncomingActive::StartActiveTimeout() {
    activeTimeout_ = std::make_unique<AsyncExec>([this] { OnActiveTimeout(); },
                                                 IsComposingIncomingFsm::kActiveTimeoutMs, true);
}

}  // namespace mdl
