#include "engine/proxy/adhocconfchannelfsm.h"

#include <vector>

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/event.hpp>
#include <boost/statechart/state.hpp>
#include <boost/statechart/transition.hpp>

#include "engine/calls/runmachineevent.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/core/remoteid.h"
#include "engine/proxy/adhocconfchannel.h"
#include "engine/proxy/recordingconference.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "sipstack/message/parseexception.h"

namespace mdl::adhocconf {

namespace sc = boost::statechart;
namespace mpl = boost::mpl;

namespace {

orlisk::LogChannel g_meetChannel(L"adhocconf");

}  // namespace

struct EvAdHocConfChannelConnectSuccess : sc::event<EvAdHocConfChannelConnectSuccess> {};
struct EvAdHocConfChannelConnectFailure : sc::event<EvAdHocConfChannelConnectFailure> {};
// The leg has stopped.
struct EvAdHocConfChannelDisconnected : sc::event<EvAdHocConfChannelDisconnected> {};
// The conference's state is new.
struct EvADHocConfChannelEvent : sc::event<EvADHocConfChannelEvent> {};
struct EvAdHocConfChannelDisconnect : sc::event<EvAdHocConfChannelDisconnect> {
    explicit EvAdHocConfChannelDisconnect(bool p) : park(p) {}
    bool park;
};
struct EvAdHocConfChannelAddParticipant : sc::event<EvAdHocConfChannelAddParticipant> {
    explicit EvAdHocConfChannelAddParticipant(std::shared_ptr<ILocalCallChannel> c)
        : call(std::move(c)) {}
    std::shared_ptr<ILocalCallChannel> call;
};
struct EvPickupRemoteConference : sc::event<EvPickupRemoteConference> {
    EvPickupRemoteConference(const sip::NameAddr& t, const ReplaceCallInfo* r)
        : target(t), replace(r) {}
    sip::NameAddr target;
    // Used while the event is handled, within the request that made it.
    const ReplaceCallInfo* replace;
};
struct EvStartRecord : sc::event<EvStartRecord> {
    explicit EvStartRecord(bool o) : on(o) {}
    bool on;
};
struct EvInfoRequestDone : sc::event<EvInfoRequestDone> {
    explicit EvInfoRequestDone(bool o) : on(o) {}
    bool on;
};
// A recording request went unanswered for the time limit.
struct EvRecordingUnanswered : sc::event<EvRecordingUnanswered> {};

struct AdHocConfChannelConnecting;
struct AdHocConfChannelRetrievingConfInfo;
struct AdHocConfChannelConnected;

// A state that logs its entry and exit.
template <class Derived>
struct MeetState : sc::state<Derived, AdHocConfChannelFsm> {
    using Base = sc::state<Derived, AdHocConfChannelFsm>;
    MeetState(typename Base::my_context context, const wchar_t* name) : Base(context), name_(name) {
        ORLISK_LOG(g_meetChannel, orlisk::sev::info) << name_ << L"::" << name_ << L": Enter";
    }
    ~MeetState() {
        ORLISK_LOG(g_meetChannel, orlisk::sev::info) << name_ << L"::" << name_ << L": Exit";
    }
    AdHocConfChannelFsm& Fsm() { return this->outermost_context(); }
    sc::result AddPending(const EvAdHocConfChannelAddParticipant& ev) {
        Fsm().AddPending(ev.call);
        return this->discard_event();
    }

private:
    const wchar_t* name_;
};

struct AdHocConfChannelDisconnected : MeetState<AdHocConfChannelDisconnected> {
    using reactions = mpl::list<sc::custom_reaction<EvAdHocConfChannelAddParticipant>,
                                sc::custom_reaction<EvPickupRemoteConference>>;
    explicit AdHocConfChannelDisconnected(my_context context)
        : MeetState(context, L"AdHocConfChannelDisconnected") {
        Fsm().Reset();
    }
    sc::result react(const EvAdHocConfChannelAddParticipant& ev) {
        const auto target = Fsm().GetFactoryAddress();
        // Without a factory there is no meet to move the call into: it is not kept.
        if (!target) return discard_event();
        if (!Fsm().CreateLeg(*target, nullptr)) return discard_event();
        Fsm().AddPending(ev.call);
        return transit<AdHocConfChannelConnecting>();
    }
    sc::result react(const EvPickupRemoteConference& ev) {
        if (!Fsm().CreateLeg(ev.target, ev.replace)) return discard_event();
        return transit<AdHocConfChannelConnecting>();
    }
};

struct AdHocConfChannelConnecting : MeetState<AdHocConfChannelConnecting> {
    using reactions = mpl::list<
        sc::custom_reaction<EvAdHocConfChannelDisconnect>,
        sc::custom_reaction<EvAdHocConfChannelAddParticipant>,
        sc::transition<EvAdHocConfChannelConnectSuccess, AdHocConfChannelRetrievingConfInfo>,
        sc::transition<EvAdHocConfChannelConnectFailure, AdHocConfChannelDisconnected>,
        sc::transition<EvAdHocConfChannelDisconnected, AdHocConfChannelDisconnected>>;
    explicit AdHocConfChannelConnecting(my_context context)
        : MeetState(context, L"AdHocConfChannelConnecting") {
        Fsm().WatchLeg();
        Fsm().RaiseConnecting();
        // The manager has sent the INVITE already; a leg that got its answer meanwhile goes on.
        const auto state = Fsm().GetLeg()->GetState();
        if (state == ILocalCallChannel::kConnected) post_event(EvAdHocConfChannelConnectSuccess());
        if (state == ILocalCallChannel::kFailed || state == ILocalCallChannel::kTerminated)
            post_event(EvAdHocConfChannelConnectFailure());
    }
    sc::result react(const EvAdHocConfChannelDisconnect&) {
        Fsm().GetLeg()->Hangup();
        return transit<AdHocConfChannelDisconnected>();
    }
    sc::result react(const EvAdHocConfChannelAddParticipant& ev) { return AddPending(ev); }
};

// The conference has answered; its first state is awaited. The leg follows the conference
// itself (its Contact says "isfocus"), and the machine reads the state the leg holds.
struct AdHocConfChannelRetrievingConfInfo : MeetState<AdHocConfChannelRetrievingConfInfo> {
    using reactions =
        mpl::list<sc::transition<EvAdHocConfChannelConnectFailure, AdHocConfChannelDisconnected>,
                  sc::transition<EvAdHocConfChannelDisconnected, AdHocConfChannelDisconnected>,
                  sc::transition<EvADHocConfChannelEvent, AdHocConfChannelConnected>,
                  sc::custom_reaction<EvAdHocConfChannelAddParticipant>,
                  sc::custom_reaction<EvAdHocConfChannelDisconnect>>;
    explicit AdHocConfChannelRetrievingConfInfo(my_context context)
        : MeetState(context, L"AdHocConfChannelRetrievingConfInfo") {}
    sc::result react(const EvAdHocConfChannelAddParticipant& ev) { return AddPending(ev); }
    // Nobody else is in the conference yet, so there is nothing to park for: the leg is hung up
    // and the machine waits for it to stop.
    sc::result react(const EvAdHocConfChannelDisconnect&) {
        Fsm().GetLeg()->Hangup();
        return discard_event();
    }
};

struct AdHocConfChannelConnected : MeetState<AdHocConfChannelConnected> {
    using reactions =
        mpl::list<sc::transition<EvAdHocConfChannelDisconnected, AdHocConfChannelDisconnected>,
                  sc::custom_reaction<EvAdHocConfChannelDisconnect>,
                  sc::custom_reaction<EvAdHocConfChannelAddParticipant>,
                  sc::custom_reaction<EvStartRecord>, sc::custom_reaction<EvInfoRequestDone>,
                  sc::custom_reaction<EvRecordingUnanswered>>;
    explicit AdHocConfChannelConnected(my_context context)
        : MeetState(context, L"AdHocConfChannelConnected") {
        Fsm().DoAddParticipants();
    }
    sc::result react(const EvAdHocConfChannelDisconnect& ev) {
        if (ev.park)
            Fsm().GetLeg()->ParkClick();
        else
            Fsm().GetLeg()->Hangup();
        return discard_event();
    }
    sc::result react(const EvAdHocConfChannelAddParticipant& ev) {
        Fsm().AddPending(ev.call);
        Fsm().DoAddParticipants();
        return discard_event();
    }
    sc::result react(const EvStartRecord& ev) {
        Fsm().RequestRecording(ev.on);
        return discard_event();
    }
    sc::result react(const EvInfoRequestDone& ev) {
        Fsm().FinishRecordingRequest(ev.on);
        return discard_event();
    }
    sc::result react(const EvRecordingUnanswered&) {
        ORLISK_LOG(g_meetChannel, orlisk::sev::warning)
            << L"AdHocConfChannelConnected: the recording request went unanswered";
        Fsm().FinishRecordingRequest(false);
        return discard_event();
    }
};

AdHocConfChannelFsm::AdHocConfChannelFsm(std::weak_ptr<AdHocConfChannel> channel,
                                         ILocalCallManager& manager, IUserAccount& account)
    : channel_(std::move(channel)),
      manager_(manager),
      account_(account),
      conference_(std::make_shared<AdHocConfEvent>()) {}

AdHocConfChannelFsm::~AdHocConfChannelFsm() { terminate(); }

void AdHocConfChannelFsm::Start() { initiate(); }

void AdHocConfChannelFsm::Run(const sc::event_base& event) {
    RunMachineEvent(*this, running_, event, [this](const auto& posted) { post_event(posted); });
}

void AdHocConfChannelFsm::AddParticipant(const ChannelPtr& call) {
    if (!call) return;
    Run(EvAdHocConfChannelAddParticipant(call));
}

void AdHocConfChannelFsm::Disconnect(bool park) { Run(EvAdHocConfChannelDisconnect(park)); }

void AdHocConfChannelFsm::PickupRemoteConference(const sip::NameAddr& target,
                                                 const ReplaceCallInfo* replace) {
    Run(EvPickupRemoteConference(target, replace));
}

void AdHocConfChannelFsm::StartRecord(bool on) { Run(EvStartRecord(on)); }

std::optional<sip::NameAddr> AdHocConfChannelFsm::GetFactoryAddress() const {
    IRemoteSettingsManager* manager = account_.GetRemoteSettingsManager();
    const auto settings = manager != nullptr ? manager->GetRemoteSettings() : nullptr;
    const std::wstring uri = settings ? settings->GetConferenceFactoryUri() : std::wstring();
    try {
        // The setting is a URI: its parameters (";transport=tcp") belong to it, not to a header.
        sip::NameAddr address{sip::Uri(orlisk::ToNarrowString(uri))};
        if (!address.uri().host().empty()) return address;
    } catch (const sip::ParseException&) {
    }
    ORLISK_LOG(g_meetChannel, orlisk::sev::error)
        << L"AdHocConfChannelFsm: no usable conference factory address: \"" << uri << L"\"";
    return std::nullopt;
}

bool AdHocConfChannelFsm::CreateLeg(const sip::NameAddr& target, const ReplaceCallInfo* replace) {
    leg_ = manager_.CreateConferenceCall(target, replace);
    if (!leg_) {
        ORLISK_LOG(g_meetChannel, orlisk::sev::error)
            << L"AdHocConfChannelFsm: the call to the conference could not be made";
        return false;
    }
    return true;
}

void AdHocConfChannelFsm::WatchLeg() {
    legState_ =
        leg_->ConnectStateChanged([this](const ChannelPtr& call) { OnChannelStateChanged(call); });
    legStopped_ = leg_->ConnectOnStopped([this] { OnChannelStopped(); });
}

void AdHocConfChannelFsm::Reset() {
    leg_.reset();
    legState_.reset();
    pending_.clear();
    conference_ = std::make_shared<AdHocConfEvent>();
    recordingState_ = IAdHocConfChannel::kNoAnswer;
    recordingRequest_.reset();
    recordingLimit_.reset();
    RaiseDisconnected();
}

void AdHocConfChannelFsm::AddPending(const ChannelPtr& call) {
    ILocalCallChannel* raw = call.get();
    if (pending_.count(raw) > 0) return;
    Transfer& transfer = pending_[raw];
    transfer.call = call;
    // A call that ends before it is moved has nothing left to move.
    transfer.stopped =
        call->ConnectOnStopped([this, raw] { OnTransferFinished(raw, 0, L"the call ended"); });
}

void AdHocConfChannelFsm::DoAddParticipants() {
    const sip::Uri entity = conference_->GetEntity();
    std::vector<ChannelPtr> waiting;
    for (const auto& [raw, transfer] : pending_)
        if (!transfer.completed) waiting.push_back(transfer.call);
    for (const auto& call : waiting) {
        ORLISK_LOG(g_meetChannel, orlisk::sev::info)
            << L"AdHocConfChannelConnected::DoAddParticipants: Adding "
            << orlisk::Utf8ToWideString(entity.toString());
        RemoteId target(sip::NameAddr(entity), false);
        target.AddAddressFlag(sip::ExtensionParameter("control"));
        const auto result = call->TransferTo(target, false, false, true);
        const auto it = pending_.find(call.get());
        if (it == pending_.end()) continue;  // its transfer finished at once
        if (result == ICallControl::NotAllowed) {
            ORLISK_LOG(g_meetChannel, orlisk::sev::warning)
                << L"AdHocConfChannelConnected::DoAddParticipants: the call refused the transfer";
            DropPending(call.get());
            continue;
        }
        ILocalCallChannel* raw = call.get();
        it->second.completed = call->ConnectTransferCompleted(
            [this, raw](const ChannelPtr&, long code, const std::wstring& text) {
                OnTransferFinished(raw, code, text);
            });
    }
}

void AdHocConfChannelFsm::OnTransferFinished(ILocalCallChannel* call, long code,
                                             const std::wstring& text) {
    ORLISK_LOG(g_meetChannel, orlisk::sev::info)
        << L"AdHocConfChannelConnected::OnTransferCompleted: " << text << L". Response code="
        << code;
    DropPending(call);
}

void AdHocConfChannelFsm::DropPending(ILocalCallChannel* call) {
    const auto it = pending_.find(call);
    if (it == pending_.end()) return;
    // The entry may hold the connection of the signal being raised: released on return.
    Transfer released = std::move(it->second);
    pending_.erase(it);
}

void AdHocConfChannelFsm::OnChannelStateChanged(const ChannelPtr& call) {
    if (call.get() != leg_.get()) return;
    const ChannelPtr keep = leg_;
    const auto state = keep->GetState();
    ORLISK_LOG(g_meetChannel, orlisk::sev::info)
        << L"AdHocConfChannelFsm::OnChannelStateChanged: " << state;
    if (state == ILocalCallChannel::kFailed) Run(EvAdHocConfChannelConnectFailure());
    if (state == ILocalCallChannel::kConnected) Run(EvAdHocConfChannelConnectSuccess());
    if (state == ILocalCallChannel::kHolding) Run(EvStartRecord(false));
    Participants added, removed, remaining;
    if (leg_ == keep && OnConfUpdated(added, removed, remaining)) {
        Run(EvADHocConfChannelEvent());
        if (auto self = Self()) participantsChanged(self, added, removed, remaining);
    }
    RaiseChanged();
}

void AdHocConfChannelFsm::OnChannelStopped() {
    const ChannelPtr keep = leg_;
    Run(EvAdHocConfChannelDisconnected());
}

bool AdHocConfChannelFsm::OnConfUpdated(Participants& added, Participants& removed,
                                        Participants& remaining) {
    auto latest = ConferenceOf(*leg_);
    if (latest->GetEntity().host().empty()) return false;
    if (latest->GetVersion() == conference_->GetVersion() &&
        latest->GetEntity() == conference_->GetEntity())
        return false;
    const Participants& old = conference_->GetUsers();
    for (const auto& user : latest->GetUsers())
        (old.count(user) > 0 ? remaining : added).insert(user);
    for (const auto& user : old)
        if (latest->GetUsers().count(user) == 0) removed.insert(user);
    ORLISK_LOG(g_meetChannel, orlisk::sev::info)
        << L"AdHocConfChannelFsm::OnConfUpdated: Entity: "
        << orlisk::Utf8ToWideString(latest->GetEntity().toString()) << L" Version: "
        << latest->GetVersion() << L" Number of users " << latest->GetUserCount()
        << L" Recording active " << latest->GetRecordingState();
    conference_ = std::move(latest);
    return true;
}

bool AdHocConfChannelFsm::RequestRecording(bool on) {
    // Only a recording meet has anything to stop: the leg sends no stop for a recording it never
    // started, so that request would go unanswered and hold recording up until the limit.
    if (recordingRequest_ || (on && recordingState_ == IAdHocConfChannel::kOn) ||
        (!on && recordingState_ != IAdHocConfChannel::kOn))
        return false;
    recordingRequest_ = leg_->ConnectRecordingRequestDone(
        [this](const ChannelPtr&, bool start, bool succeeded, int) {
            Run(EvInfoRequestDone(start && succeeded));
        });
    recordingLimit_ = std::make_unique<AsyncExec>([this] { Run(EvRecordingUnanswered()); },
                                                  kRecordingAnswerLimitMs, true);
    leg_->SetRecording(on);
    recordingState_ = on ? IAdHocConfChannel::kStartRequested : IAdHocConfChannel::kStopRequested;
    RaiseChanged();
    return true;
}

void AdHocConfChannelFsm::FinishRecordingRequest(bool on) {
    // The request is answered; its connection may be the one being raised.
    const auto answered = std::move(recordingRequest_);
    recordingLimit_.reset();
    recordingState_ = on ? IAdHocConfChannel::kOn : IAdHocConfChannel::kOff;
    if (auto self = Self()) recordingRequestDone(self);
    RaiseChanged();
}

IAdHocConfChannel::Ptr AdHocConfChannelFsm::Self() const { return channel_.lock(); }

void AdHocConfChannelFsm::RaiseChanged() {
    if (auto self = Self()) changed(self);
}

void AdHocConfChannelFsm::RaiseConnecting() {
    if (auto self = Self()) connecting(self);
}

void AdHocConfChannelFsm::RaiseDisconnected() {
    if (auto self = Self()) disconnected(self);
}

}  // namespace mdl::adhocconf
