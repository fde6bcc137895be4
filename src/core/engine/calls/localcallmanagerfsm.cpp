/*
 * Runs the manager's call creation and its hold and unhold batches through one Boost.Statechart
 * machine, so that one such operation is under way at a time. The machine rests in LcmIdle, where
 * a creation request builds and lists the channel, then passes through LcmCreateHolding if other
 * calls must be held first, and LcmCreating, which starts the call. LcmHolding and LcmUnholding
 * each run one CallController batch and report its result through the manager. Initiate must come
 * first. An event the current state has no reaction for is dropped, such as a creation request
 * during a hold batch.
 */
#include "engine/calls/localcallmanagerfsm.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/event.hpp>
#include <boost/statechart/exception_translator.hpp>
#include <boost/statechart/state.hpp>
#include <boost/statechart/state_machine.hpp>
#include <boost/statechart/transition.hpp>

#include "engine/calls/callcontroller.h"
#include "engine/calls/createchanneldata.h"
#include "engine/calls/icallchannelfactory.h"
#include "engine/calls/invitereader.h"
#include "engine/calls/localcallmanager.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/media/gipsexception.h"
#include "orliskutils/logstatement.h"

namespace mdl {

namespace sc = boost::statechart;
namespace mpl = boost::mpl;

namespace {

orlisk::LogChannel g_localCallManagerFsmChannel(L"localcallmanager");

using ChannelPtr = std::shared_ptr<ILocalCallChannel>;

// A creation request and the place for the channel it made; copies share both.
struct EvCreateChannel : sc::event<EvCreateChannel> {
    EvCreateChannel(std::shared_ptr<CreateChannelData> request)
        : data(std::move(request)), created(std::make_shared<ChannelPtr>()) {}
    std::shared_ptr<CreateChannelData> data;
    // Points to an empty ChannelPtr until LcmIdle has built the channel. Sharing matters because
    // post_event queues a copy of the event, and the caller reads the result from its own one.
    std::shared_ptr<ChannelPtr> created;
};
struct EvCreateChannelSuccess : sc::event<EvCreateChannelSuccess> {};
struct EvCreateChannelFailure : sc::event<EvCreateChannelFailure> {};
struct EvHoldChannels : sc::event<EvHoldChannels> {};
struct EvUnholdChannels : sc::event<EvUnholdChannels> {};
// LcmHolding and LcmCreateHolding both consume this pair; the current state decides whether the
// result is reported to the manager or settles the fate of a new call.
struct EvHoldingSuccess : sc::event<EvHoldingSuccess> {};
struct EvHoldingFailure : sc::event<EvHoldingFailure> {};
struct EvUnholdingSuccess : sc::event<EvUnholdingSuccess> {};
struct EvUnholdingFailure : sc::event<EvUnholdingFailure> {};

// What the manager asks of the current state.
class ILocalCallManagerFsmState {
public:
    virtual ~ILocalCallManagerFsmState() = default;
    virtual bool IsIdle() const = 0;
};

// Declared ahead because Machine names it as its initial state, while the states themselves need
// Machine complete.
struct LcmIdle;

}  // namespace

// The exception_translator turns an exception thrown in a state's code into an
// sc::exception_thrown event. Only LcmIdle reacts to that event; from the other states the
// exception ends the machine and leaves process_event.
struct LocalCallManagerFsm::Machine
    : sc::state_machine<Machine, LcmIdle, std::allocator<sc::none>, sc::exception_translator<>> {
    explicit Machine(LocalCallManager& owner) : manager(owner) {}

    // Hands `event` over now, or right after the event being processed.
    void Process(const sc::event_base& event) {
        // A statechart machine must not be re-entered through process_event. A state's work can
        // call back into the manager and from there into this machine, so such an event waits its
        // turn and its effect is not yet visible when Process returns.
        if (processing) {
            post_event(event);
            return;
        }
        processing = true;
        try {
            process_event(event);
        } catch (...) {
            // Cleared on this path too, else every later event would only be queued and nothing
            // would process it.
            processing = false;
            // A machine that ended on an exception would refuse every call from now on.
            if (terminated()) {
                ORLISK_LOG(g_localCallManagerFsmChannel, orlisk::sev::error)
                    << L"LocalCallManagerFsm: the machine ended on an exception; restarting it";
                // The restarted machine begins in LcmIdle, so it must not keep the channel or
                // request of the creation that broke off.
                createdChannel.reset();
                creationData.reset();
                initiate();
            }
            throw;
        }
        processing = false;
    }

    // Processed right after the event being processed.
    void Post(const sc::event_base& event) { post_event(event); }

    // Carries the new channel from LcmIdle to the state that starts it (LcmCreating) or hangs it
    // up (LcmCreateHolding). Empty between creations.
    ChannelPtr createdChannel;
    std::shared_ptr<CreateChannelData> creationData;
    LocalCallManager& manager;
    bool processing = false;
};

namespace {

using Machine = LocalCallManagerFsm::Machine;

// Base of the states. It adds the interface that IsIdle looks up with state_cast, answers "not
// idle" unless the state overrides it, and keeps the manager at hand for entry and exit work.
template <class Derived>
struct LcmState : sc::state<Derived, Machine>, ILocalCallManagerFsmState {
    using Base = LcmState;
    using my_context = typename sc::state<Derived, Machine>::my_context;
    explicit LcmState(my_context ctx)
        : sc::state<Derived, Machine>(ctx), manager(this->outermost_context().manager) {}
    bool IsIdle() const override { return false; }
    LocalCallManager& manager;
};

void LogGipsException(const wchar_t* where, const GipsException& e) {
    ORLISK_LOG(g_localCallManagerFsmChannel, orlisk::sev::error)
        << where << L" Can't create IntercomCallChannel. Caugh't GipsException: " << e.what()
        << L", " << e.Code();
}

// Runs the entry of a batch state: a batch that cannot start fails at once.
template <class Failure>
void RunBatch(LocalCallManager& manager, std::unique_ptr<CallController>& controller,
              CallController::Calls calls, bool hold, void (LocalCallManager::*slot)(bool),
              Machine& machine) {
    bool started = false;
    // A std::exception leaving a batch state's constructor would end the machine, since no
    // reaction covers it there; here it becomes the Failure event instead.
    try {
        controller = std::make_unique<CallController>(manager, std::move(calls));
        controller->ConnectCompleted([&manager, slot](bool result) { (manager.*slot)(result); });
        started = hold ? controller->HoldAll() : controller->UnholdAll();
    } catch (const std::exception& e) {
        ORLISK_LOG(g_localCallManagerFsmChannel, orlisk::sev::error)
            << L"LocalCallManagerFsm: the batch could not start: " << e.what();
    }
    // Posted, not processed: this runs inside the state's constructor, and the state can react
    // only once it is active. If HoldAll returns false for LcmHolding, EvHoldingFailure is queued,
    // the constructor finishes, then the reaction fires the result false and the machine returns
    // to LcmIdle.
    if (!started) machine.Post(Failure());
}

struct LcmCreating;
struct LcmCreateHolding;
struct LcmHolding;
struct LcmUnholding;

struct LcmIdle : LcmState<LcmIdle> {
    using reactions =
        mpl::list<sc::transition<EvHoldChannels, LcmHolding>,
                  sc::transition<EvUnholdChannels, LcmUnholding>,
                  sc::custom_reaction<EvCreateChannel>, sc::custom_reaction<sc::exception_thrown>>;
    explicit LcmIdle(my_context ctx) : Base(ctx) {
        ORLISK_LOG(g_localCallManagerFsmChannel, orlisk::sev::trace) << L"LcmIdle::LcmIdle";
    }
    ~LcmIdle() override {
        ORLISK_LOG(g_localCallManagerFsmChannel, orlisk::sev::trace) << L"LcmIdle::~LcmIdle";
    }
    bool IsIdle() const override { return true; }

    // Builds and lists the channel, then picks the next state. The ringing calls are silenced
    // before the build, so they stay silenced even when it fails. On a GipsException the machine
    // stays in LcmIdle and CreateChannel returns empty.
    sc::result react(const EvCreateChannel& ev) {
        ORLISK_LOG(g_localCallManagerFsmChannel, orlisk::sev::trace) << L"LcmIdle::EvCreateChannel";
        Machine& machine = outermost_context();
        machine.creationData = ev.data;
        const CreateChannelData& data = *ev.data;
        // Placing a call silences every incoming call still ringing.
        for (const auto& ringing : manager.GetRingingCalls()) ringing->SilenceRingerClick();
        ChannelPtr channel;
        try {
            channel = Build(data);
        } catch (const GipsException& e) {
            LogGipsException(L"LcmCreating::LcmCreating.", e);
            post_event(EvCreateChannelFailure());
            return discard_event();
        }
        machine.createdChannel = channel;
        *ev.created = channel;
        // Read before AddChannel, so the new call cannot count itself as one that needs holding.
        const auto holdable = manager.GetHoldableCalls();
        manager.AddChannel(channel);
        // Counts the calls that would have to be held. With one call held locally, one incoming
        // still unanswered and one in conversation, active is 1 and holdOthers leads to
        // LcmCreateHolding; without the last it is 0 and the call starts directly. A conference
        // call skips the count, so it never holds the others here.
        int active = 0;
        if (!data.conferenceCall) {
            for (const auto& call : holdable)
                if (!call->IsHeldLocally() && !call->IsIncomingUnanswered()) ++active;
        }
        if (data.holdOthers && active > 0) return transit<LcmCreateHolding>();
        return transit<LcmCreating>();
    }

    // Takes what the creation reaction let through, such as the runtime_error from Build. The
    // translator dispatches this event from within its catch block, so a bare throw brings the
    // original exception back for sorting by type. Known types are logged and the machine stays in
    // LcmIdle; an unknown one is forwarded, finds no other reaction, and ends the machine, which
    // Process then restarts.
    sc::result react(const sc::exception_thrown&) {
        ORLISK_LOG(g_localCallManagerFsmChannel, orlisk::sev::error)
            << L"LcmIdle::react: exception_thrown: ";
        try {
            throw;
        } catch (const GipsException& e) {
            LogGipsException(L"LcmIdle::LcmCreating.", e);
        } catch (const std::exception& e) {
            ORLISK_LOG(g_localCallManagerFsmChannel, orlisk::sev::error)
                << L"LcmIdle::react: std::exception occurred: " << e.what();
        } catch (...) {
            ORLISK_LOG(g_localCallManagerFsmChannel, orlisk::sev::error)
                << L"LcmIdle::react: Unknown exception occurred: ";
            return forward_event();
        }
        post_event(EvCreateChannelFailure());
        return discard_event();
    }

private:
    ChannelPtr Build(const CreateChannelData& data) {
        OutgoingCallRequest request;
        // The number is used up even when the factory fails: if "4" is lost that way, the next
        // channel is at least "5".
        request.name = LocalCallManager::TakeChannelName();
        request.voiceEngine = data.voiceEngine;
        request.alertHandler = manager.GetAlertHandler();
        request.manager = &manager;
        request.target = data.target;
        // Points into `data`, which the machine's creationData keeps alive during the build; null
        // when no call is replaced.
        request.replace = data.replace ? &*data.replace : nullptr;
        request.direction = data.direction;
        request.answerMode = data.answerMode;
        request.encryption = manager.GetEncryptionLevel();
        request.conferenceCall = data.conferenceCall;
        request.intercom = InviteReader::HasIntercomParameter(data.target.uri());
        auto channel = manager.GetFactory().CreateOutgoing(request);
        if (!channel) throw std::runtime_error("the channel factory built no channel");
        return channel;
    }
};

// A passing state: its constructor does the work and queues the event that leads back to LcmIdle.
// With startAtOnce false the channel is only listed, and starting it is left to others.
struct LcmCreating : LcmState<LcmCreating> {
    using reactions = mpl::list<sc::transition<EvCreateChannelSuccess, LcmIdle>,
                                sc::transition<EvCreateChannelFailure, LcmIdle>>;
    explicit LcmCreating(my_context ctx) : Base(ctx) {
        ORLISK_LOG(g_localCallManagerFsmChannel, orlisk::sev::trace) << L"LcmCreating::LcmCreating";
        Machine& machine = outermost_context();
        if (machine.creationData && machine.creationData->startAtOnce && machine.createdChannel) {
            try {
                machine.createdChannel->InitOutgoing();
            } catch (const std::exception& e) {
                // The channel ends itself when its own machine broke; the creation is over.
                ORLISK_LOG(g_localCallManagerFsmChannel, orlisk::sev::error)
                    << L"LcmCreating::LcmCreating. The call could not start: " << e.what();
            }
        }
        post_event(EvCreateChannelSuccess());
    }
    ~LcmCreating() override {
        ORLISK_LOG(g_localCallManagerFsmChannel, orlisk::sev::trace)
            << L"LcmCreating::~LcmCreating";
        // Drops only the machine's shares; the channel lives on with its other owners.
        Machine& machine = outermost_context();
        machine.creationData.reset();
        machine.createdChannel.reset();
    }
};

struct LcmCreateHolding : LcmState<LcmCreateHolding> {
    using reactions = mpl::list<sc::transition<EvHoldingSuccess, LcmCreating>,
                                sc::custom_reaction<EvHoldingFailure>>;
    explicit LcmCreateHolding(my_context ctx) : Base(ctx) {
        ORLISK_LOG(g_localCallManagerFsmChannel, orlisk::sev::trace)
            << L"LcmCreateHolding::LcmCreateHolding";
        CallController::Calls calls;
        // The calls are read anew, so the batch can differ from the set counted in LcmIdle. Calls
        // already held are not filtered out here, unlike in that count.
        for (const auto& call : manager.GetHoldableCalls())
            if (!call->IsIncomingUnanswered() && call->GetHoldState() != ICallControl::NotAllowed)
                calls.push_back(call);
        RunBatch<EvHoldingFailure>(manager, controller, std::move(calls), true,
                                   &LocalCallManager::OnHoldResult, outermost_context());
    }
    ~LcmCreateHolding() override {
        ORLISK_LOG(g_localCallManagerFsmChannel, orlisk::sev::trace)
            << L"LcmCreateHolding::~LcmCreateHolding";
    }

    // The new call does not start; it is hung up so that it leaves the list instead of staying
    // there unstarted.
    sc::result react(const EvHoldingFailure&) {
        ORLISK_LOG(g_localCallManagerFsmChannel, orlisk::sev::info)
            << L"LcmCreateHolding::EvHoldingFailure, the new call is abandoned";
        Machine& machine = outermost_context();
        // The local share keeps the channel alive through HangupClick, even if the manager drops
        // it from its list meanwhile. LcmCreating, whose exit normally clears both members, is not
        // entered on this path.
        const ChannelPtr abandoned = std::move(machine.createdChannel);
        machine.creationData.reset();
        if (abandoned) abandoned->HangupClick();
        return transit<LcmIdle>();
    }

    std::unique_ptr<CallController> controller;
};

// The calls of a chosen set: the manager's list when not empty, else every holdable call.
CallController::Calls ChosenCalls(LocalCallManager& manager, std::vector<ChannelPtr>& list) {
    if (list.empty()) return manager.GetHoldableCalls();
    return CallController::Calls(list.begin(), list.end());
}

struct LcmHolding : LcmState<LcmHolding> {
    using reactions =
        mpl::list<sc::custom_reaction<EvHoldingSuccess>, sc::custom_reaction<EvHoldingFailure>>;
    explicit LcmHolding(my_context ctx) : Base(ctx) {
        ORLISK_LOG(g_localCallManagerFsmChannel, orlisk::sev::trace) << L"LcmHolding::LcmHolding";
        RunBatch<EvHoldingFailure>(manager, controller, ChosenCalls(manager, manager.HoldList()),
                                   true, &LocalCallManager::OnHoldResult, outermost_context());
    }
    ~LcmHolding() override {
        ORLISK_LOG(g_localCallManagerFsmChannel, orlisk::sev::trace) << L"LcmHolding::~LcmHolding";
        // Emptied on every way out, else the next hold without a choice would repeat this set
        // instead of taking all holdable calls.
        manager.HoldList().clear();
    }
    sc::result react(const EvHoldingSuccess&) {
        ORLISK_LOG(g_localCallManagerFsmChannel, orlisk::sev::trace)
            << L"LcmHolding::EvHoldingSuccess";
        // Fired before the transition, so the chosen list and the controller still exist while the
        // listeners run.
        manager.FireHoldResult(true);
        return transit<LcmIdle>();
    }
    sc::result react(const EvHoldingFailure&) {
        ORLISK_LOG(g_localCallManagerFsmChannel, orlisk::sev::trace)
            << L"LcmHolding::EvHoldingFailure";
        manager.FireHoldResult(false);
        return transit<LcmIdle>();
    }

    std::unique_ptr<CallController> controller;
};

struct LcmUnholding : LcmState<LcmUnholding> {
    using reactions =
        mpl::list<sc::custom_reaction<EvUnholdingSuccess>, sc::custom_reaction<EvUnholdingFailure>>;
    explicit LcmUnholding(my_context ctx) : Base(ctx) {
        ORLISK_LOG(g_localCallManagerFsmChannel, orlisk::sev::trace)
            << L"LcmUnholding::LcmUnholding";
        RunBatch<EvUnholdingFailure>(manager, controller,
                                     ChosenCalls(manager, manager.UnholdList()), false,
                                     &LocalCallManager::OnUnholdResult, outermost_context());
    }
    ~LcmUnholding() override {
        ORLISK_LOG(g_localCallManagerFsmChannel, orlisk::sev::trace)
            << L"LcmUnholding::~LcmUnholding";
        // If two calls were chosen, this batch covers those two; after this exit an unhold with no
        // new choice covers every holdable call.
        manager.UnholdList().clear();
    }
    sc::result react(const EvUnholdingSuccess&) {
        manager.FireUnholdResult(true);
        return transit<LcmIdle>();
    }
    sc::result react(const EvUnholdingFailure&) {
        manager.FireUnholdResult(false);
        return transit<LcmIdle>();
    }

    std::unique_ptr<CallController> controller;
};

}  // namespace

LocalCallManagerFsm::LocalCallManagerFsm(LocalCallManager& manager)
    : machine_(std::make_unique<Machine>(manager)) {}

// Defined here because Machine is an incomplete type outside this file, and machine_ needs it
// complete to delete it.
LocalCallManagerFsm::~LocalCallManagerFsm() = default;

// A machine that was never started counts as terminated. The check makes a repeated call harmless:
// initiate on a running machine would throw away its current state and begin again.
void LocalCallManagerFsm::Initiate() {
    if (machine_->terminated()) machine_->initiate();
}

// Returns the channel as soon as it is built, possibly while the other calls are still being held
// and before it starts. Returns empty when the build failed, when the machine was not in LcmIdle,
// or when the request was only queued because another event was being processed.
std::shared_ptr<ILocalCallChannel> LocalCallManagerFsm::CreateChannel(
    std::shared_ptr<CreateChannelData> data) {
    const EvCreateChannel event(std::move(data));
    machine_->Process(event);
    return *event.created;
}

void LocalCallManagerFsm::HoldChannels() { machine_->Process(EvHoldChannels()); }

void LocalCallManagerFsm::UnholdChannels() { machine_->Process(EvUnholdChannels()); }

// Unless the event is only queued, the batch state is left before this returns, and its
// CallController is destroyed with it. A result that arrives in LcmIdle is dropped.
void LocalCallManagerFsm::HoldingResult(bool succeeded) {
    if (succeeded)
        machine_->Process(EvHoldingSuccess());
    else
        machine_->Process(EvHoldingFailure());
}

void LocalCallManagerFsm::UnholdingResult(bool succeeded) {
    if (succeeded)
        machine_->Process(EvUnholdingSuccess());
    else
        machine_->Process(EvUnholdingFailure());
}

// While this is true a Process call is still on the stack, so the machine must not be destroyed.
bool LocalCallManagerFsm::IsProcessing() const { return machine_->processing; }

bool LocalCallManagerFsm::IsIdle() const {
    // The pointer form of state_cast gives null when no state is active, as before Initiate, so a
    // stopped machine does not pass for an idle one.
    const auto* state = machine_->state_cast<const ILocalCallManagerFsmState*>();
    return state != nullptr && state->IsIdle();
}

}  // namespace mdl
