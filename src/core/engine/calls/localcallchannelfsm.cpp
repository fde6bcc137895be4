#include "engine/calls/localcallchannelfsm.h"

#include "engine/calls/localcallchannelstates.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"

namespace mdl {

namespace {
orlisk::LogChannel g_localCallChannelFsmChannel(L"localcallchannel");
}  // namespace

fsm::TableState::TableState(const Answers& answers) : answers_(answers) {
    ORLISK_LOG(g_localCallChannelFsmChannel, orlisk::sev::debug)
        << L"LocalCallChannelFsm::" << answers_.name << L"::OnEntry";
}

fsm::TableState::~TableState() {
    ORLISK_LOG(g_localCallChannelFsmChannel, orlisk::sev::debug)
        << L"LocalCallChannelFsm::" << answers_.name << L"::OnExit";
}

LocalCallChannelFsm::LocalCallChannelFsm(LocalCallChannel& channel) : channel_(channel) {}

// The exit work of every active state runs while the channel still exists.
LocalCallChannelFsm::~LocalCallChannelFsm() { terminate(); }

void LocalCallChannelFsm::Start() { initiate(); }

void LocalCallChannelFsm::Deliver(const boost::statechart::event_base& event) {
    process_event(event);
}

void LocalCallChannelFsm::Stop() { terminate(); }

bool LocalCallChannelFsm::IsRunning() const { return !terminated(); }

const ILocalCallChannelActivityState* LocalCallChannelFsm::ActivityState() const {
    for (auto leaf = state_begin(); leaf != state_end(); ++leaf) {
        for (const state_base_type* state = &*leaf; state != nullptr;
             state = state->outer_state_ptr()) {
            if (auto* answering = dynamic_cast<const ILocalCallChannelActivityState*>(state))
                return answering;
        }
    }
    return nullptr;
}

const ILocalCallChannelState* LocalCallChannelFsm::ChannelState() const {
    for (auto leaf = state_begin(); leaf != state_end(); ++leaf) {
        for (const state_base_type* state = &*leaf; state != nullptr;
             state = state->outer_state_ptr()) {
            if (auto* answering = dynamic_cast<const ILocalCallChannelState*>(state))
                return answering;
        }
    }
    return nullptr;
}

std::wstring LocalCallChannelFsm::GetStateText() const {
    const auto* state = ActivityState();
    return state ? state->GetStateText() : L"Unknown";
}

namespace {
template <class Result>
Result Ask(const ILocalCallChannelActivityState* state,
           Result (ILocalCallChannelActivityState::*query)() const, Result fallback) {
    return state != nullptr ? (state->*query)() : fallback;
}
}  // namespace

bool LocalCallChannelFsm::IsIdle() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::IsIdle, false);
}
bool LocalCallChannelFsm::CanAnswer() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::CanAnswer, false);
}
bool LocalCallChannelFsm::CanHangup() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::CanHangup, false);
}
bool LocalCallChannelFsm::CanHold() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::CanHold, false);
}
bool LocalCallChannelFsm::CanResume() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::CanResume, false);
}
bool LocalCallChannelFsm::IsTransferring() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::IsTransferring, false);
}
bool LocalCallChannelFsm::CanTransfer() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::CanTransfer, false);
}
bool LocalCallChannelFsm::CanCompleteTransfer() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::CanCompleteTransfer, false);
}
bool LocalCallChannelFsm::CanSilenceRinger() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::CanSilenceRinger, false);
}
bool LocalCallChannelFsm::IsPresent() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::IsPresent, false);
}
int LocalCallChannelFsm::GetHoldResult() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::GetHoldResult, 2);
}
int LocalCallChannelFsm::GetUnholdResult() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::GetUnholdResult, 2);
}
int LocalCallChannelFsm::GetTransferResult() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::GetTransferResult, 2);
}

bool LocalCallChannelFsm::IsIncomingUnanswered() const {
    const auto* state = ChannelState();
    return state != nullptr && state->IsIncomingUnanswered();
}

bool LocalCallChannelFsm::IsHeldLocally() const {
    const auto* state = ChannelState();
    return state != nullptr && state->IsHeldLocally();
}

}  // namespace mdl
