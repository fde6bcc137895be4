// The connected states: the call up, held by either side, resumed, and the local hold's
// music-on-hold relay states.

#include <exception>

#include "engine/calls/isdpchannel.h"
#include "engine/calls/localcallchannelstates.h"
#include "engine/calls/musiconholdfsm.h"
#include "engine/calls/musiconholdleg.h"
#include "engine/media/gipsexception.h"
#include "orliskutils/catchall.h"
#include "orliskutils/logstatement.h"
#include "sip_manager/ua/session.h"
#include "sipstack/dum/usageuseexception.h"
#include "sipstack/message/extensionparameter.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {

namespace {

orlisk::LogChannel g_callChannelConnectedStatesChannel(L"localcallchannel");

using State = ILocalCallChannel::State;

// What the user is told when the far end's answer to a hold or resume cannot be used.
constexpr const wchar_t* kIncompatibleMedia =
    L"Call failed. Reason: Incompatible media or encryption";
constexpr int kHoldReminderMs = 30000;

// The code a relayed rejection passes on: the other side's, or 491 (Request Pending, RFC 3261
// 14.2) when the exchange ended without a response.
int RejectionCode(const std::shared_ptr<const sip::SipMessage>& response) {
    if (response && response->isResponse()) return response->header(sip::h_StatusLine).statusCode();
    return 491;
}

moh::MusicOnHoldFsm* LegOf(LocalCallChannel& channel) {
    MusicOnHoldLeg* leg = channel.GetMusicOnHoldLeg();
    return leg != nullptr ? &leg->Fsm() : nullptr;
}

// The leg the far end's offers go to; none once it can no longer relay them, so that they are
// answered by the connected call rather than left waiting until the hold ends.
moh::MusicOnHoldFsm* RelayingLegOf(LocalCallChannel& channel) {
    moh::MusicOnHoldFsm* leg = LegOf(channel);
    return leg != nullptr && leg->CanRelay() ? leg : nullptr;
}

const sip::ExtensionParameter p_confId{"conf-id"};
const sip::ExtensionParameter p_adHocConfId{"ad-hoc-conf-id"};

// What the far end said of server-side recording: 1 supported, 2 refused (or no session), 0
// unknown. A conference focus announces it.
int RecordingAvailability(LocalCallChannel& channel) {
    const auto session = channel.GetSession();
    if (!session) return 2;
    const int support = session->GetRecordingSupport();
    return support == 1 || support == 2 ? support : 0;
}

}  // namespace

Connected::~Connected() {
    ORLISK_LOG(g_callChannelConnectedStatesChannel, orlisk::sev::trace)
        << L"LocalCallChannelFsm::Connected::OnExit";
    try {
        Channel().FireLevelsCleared();
    }
    ORLISK_CATCH_ALL
}

sc::result Connected::react(const EvOnReplaced&) {
    Channel().RejectReplacement(486);
    return discard_event();
}
sc::result Connected::react(const EvOnRemoteOffer& ev) {
    if (ISdpChannel* sdp = Channel().GetSdpChannel()) sdp->AnswerOffer(*ev.sdp);
    ReportMediaState();
    return discard_event();
}
sc::result Connected::react(const EvOnRemoteAnswer&) {
    if (ISdpChannel* sdp = Channel().GetSdpChannel()) sdp->ExecuteCurrentSdps();
    ReportMediaState();
    return discard_event();
}
sc::result Connected::react(const EvOnRemoteSdpChanged&) {
    LocalCallChannel& channel = Channel();
    if (ISdpChannel* sdp = channel.GetSdpChannel()) sdp->ExecuteCurrentSdps();
    channel.SetStatus(channel.GetState());
    return discard_event();
}
sc::result Connected::react(const EvOnOfferRequired&) {
    if (ISdpChannel* sdp = Channel().GetSdpChannel()) sdp->DoOfferRequired();
    return discard_event();
}
sc::result Connected::react(const EvOnRefer&) {
    Channel().RejectIncomingRefer(486);
    return discard_event();
}
sc::result Connected::react(const EvConnectedEntry&) {
    Channel().StartDurationTimer();
    return discard_event();
}

void Connected::ReportMediaState() {
    LocalCallChannel& channel = Channel();
    ISdpChannel* sdp = channel.GetSdpChannel();
    channel.SetStatus(sdp != nullptr && sdp->IsHeldByRemote() ? State::kRemoteHold
                                                              : State::kConnected);
}

std::wstring Active::GetStateText() const { return HeldByRemote() ? L"Remote hold" : L"Connected"; }
bool Active::CanHold() const { return !HeldByRemote(); }
bool Active::CanTransfer() const { return !HeldByRemote(); }

sc::result Active::react(const EvTransferToChannel& ev) {
    Channel().WatchTransferTarget(ev.other);
    return transit<Transferring>();
}
sc::result Active::react(const EvActiveEntry&) {
    context<Connected>().ReportMediaState();
    return discard_event();
}

bool Active::HeldByRemote() const {
    ISdpChannel* sdp = Channel().GetSdpChannel();
    return sdp != nullptr && sdp->IsHeldByRemote();
}

Holding::~Holding() { pending_.reset(); }

sc::result Holding::react(const EvHoldingEntry&) {
    LocalCallChannel& channel = Channel();
    channel.SetStatus(State::kHolding);
    const int recording = RecordingAvailability(channel);
    const sip::Uri remote = channel.GetRemoteNameAddr().uri();
    const bool confId = remote.exists(p_confId);
    const bool adHocConfId = remote.exists(p_adHocConfId);
    ORLISK_LOG(g_callChannelConnectedStatesChannel, orlisk::sev::trace)
        << L"LocalCallChannelFsm::Connected::Holding:: EvHoldingEntry: rec availability is:"
        << recording << L", conf-id exists=" << confId << L", ad-hoc-conf-id exists="
        << adHocConfId;
    const bool music = channel.GetMusicOnHoldAddress().has_value();
    // A leg kept through a transfer already carries the held party's media.
    if (music && channel.GetMusicOnHoldLeg() != nullptr) return transit<LocalHold>();
    // A conference focus keeps the media of all its parties: it gets no music of ours.
    const bool conference = recording == 1 || confId || adHocConfId;
    if (music && !conference && channel.CreateMusicOnHoldLeg()) {
        return discard_event();  // the server's offer comes as EvOnMohOffer
    }
    DoSafeHold();
    return discard_event();
}

void Holding::DoSafeHold() {
    ORLISK_LOG(g_callChannelConnectedStatesChannel, orlisk::sev::trace)
        << L"LocalCallChannelFsm::Connected::Holding:: Doing safe local safe hold - no sdp";
    LocalCallChannel& channel = Channel();
    auto next = std::make_unique<SafeSessionModification>(
        [&channel] {
            if (ISdpChannel* sdp = channel.GetSdpChannel()) sdp->DoHold();
        },
        [&channel] { channel.OnOfferRejected(nullptr); });
    pending_ = std::move(next);
}

void Holding::DoSafeHold(const sip::SdpContents& serverOffer) {
    ORLISK_LOG(g_callChannelConnectedStatesChannel, orlisk::sev::trace)
        << L"LocalCallChannelFsm::Connected::Holding:: Doing safe local safe hold - with sdp, moh";
    LocalCallChannel& channel = Channel();
    auto next = std::make_unique<SafeSessionModification>(
        [&channel, offer = serverOffer] {
            if (ISdpChannel* sdp = channel.GetSdpChannel()) sdp->ForwardOffer(offer);
        },
        [&channel] { channel.OnOfferRejected(nullptr); });
    pending_ = std::move(next);
}

sc::result Holding::react(const EvOnRemoteAnswer& ev) {
    LocalCallChannel& channel = Channel();
    // The server learns the held party's answer (in the ACK of its 200) before anyone hears of
    // the hold.
    moh::MusicOnHoldFsm* leg = LegOf(channel);
    if (leg != nullptr) leg->ProvideAnswer(*ev.sdp);
    ISdpChannel* sdp = channel.GetSdpChannel();
    const bool executed = sdp != nullptr && sdp->ExecuteAnswer(ev.session);
    // With music the media run between the held party and the server, not here.
    if (!executed && leg == nullptr) {
        channel.FireHoldFailed();
        channel.FireCallFailure(kIncompatibleMedia);
        return transit<DisconnectingOutgoing>();
    }
    if (sdp != nullptr) sdp->StopSend();
    channel.FireHoldSucceeded();
    return transit<LocalHold>();
}

sc::result Holding::react(const EvOnRemoteOfferRejected&) {
    LocalCallChannel& channel = Channel();
    channel.FireHoldFailed();
    if (ISdpChannel* sdp = channel.GetSdpChannel()) {
        // The refused offer's "inactive" must not shape the answers to the far end's offers.
        sdp->SetRtpDirection(kRtpSendRecv);
        sdp->StartPlayout();
        sdp->StartSend();
    }
    // The held party never reached the server: a leg left behind would make the next hold
    // look done without an offer.
    channel.DestroyMusicOnHoldLeg(true);
    return transit<Active>();
}

sc::result Holding::react(const EvOnMohOffer& ev) {
    DoSafeHold(*ev.sdp);
    return discard_event();
}

sc::result Holding::react(const EvOnMohTerminated&) {
    DoSafeHold();
    Channel().DestroyMusicOnHoldLeg(true);
    return discard_event();
}

Unholding::~Unholding() {
    Channel().DestroyMusicOnHoldLeg();
    pending_.reset();
}

sc::result Unholding::react(const EvUnholdingEntry&) {
    LocalCallChannel& channel = Channel();
    channel.SetStatus(State::kResuming);
    std::function<void()> resume;
    if (auto saved = channel.TakeSavedLocalSdp()) {
        resume = [&channel, body = std::shared_ptr<sip::SdpContents>(std::move(saved))] {
            if (ISdpChannel* sdp = channel.GetSdpChannel()) sdp->DoUnholdFromSdp(*body);
        };
    } else {
        resume = [&channel] {
            if (ISdpChannel* sdp = channel.GetSdpChannel()) sdp->DoUnhold();
        };
    }
    auto next = std::make_unique<SafeSessionModification>(
        std::move(resume), [&channel] { channel.OnOfferRejected(nullptr); });
    pending_ = std::move(next);
    return discard_event();
}

sc::result Unholding::react(const EvOnRemoteAnswer& ev) {
    LocalCallChannel& channel = Channel();
    ISdpChannel* sdp = channel.GetSdpChannel();
    if (sdp == nullptr || !sdp->ExecuteAnswer(ev.session)) {
        // Resumed without audio would be no call at all.
        channel.FireUnholdFailed();
        channel.FireCallFailure(kIncompatibleMedia);
        return transit<DisconnectingOutgoing>();
    }
    channel.FireUnholdSucceeded();
    return transit<Active>();
}

sc::result Unholding::react(const EvOnRemoteOfferRejected&) {
    LocalCallChannel& channel = Channel();
    // Still held: the refused "sendrecv" must not shape the answers to the far end's offers.
    if (ISdpChannel* sdp = channel.GetSdpChannel()) sdp->SetRtpDirection(kRtpInactive);
    channel.FireUnholdFailed();
    return transit<LocalHold>();
}

sc::result UnholdingHoldingOthers::react(const EvUnholdingHoldingOthersEntry&) {
    LocalCallChannel& channel = Channel();
    channel.SetStatus(State::kResuming);
    channel.HoldOtherCalls();
    return discard_event();
}

LocalHold::LocalHold(my_context ctx) : my_base(ctx), channel_(outermost_context().Channel()) {
    ORLISK_LOG(g_callChannelConnectedStatesChannel, orlisk::sev::trace)
        << L"LocalCallChannelFsm::Connected::LocalHold::OnEntry";
    post_event(EvLocalHoldEntry());
}

LocalHold::~LocalHold() {
    ORLISK_LOG(g_callChannelConnectedStatesChannel, orlisk::sev::trace)
        << L"LocalCallChannelFsm::Connected::LocalHold::OnExit";
    try {
        channel_.SetMicrophoneMute(false);
    } catch (const GipsException&) {
        // The voice engine may be gone with the call; the microphone then is too.
    }
    // A transfer started from here still needs the held party on the music.
    if (!channel_.IsTransferInProgress()) channel_.DestroyMusicOnHoldLeg();
    timers_.clear();
}

sc::result LocalHold::react(const EvTransferClicked&) {
    channel_.MarkUserStartedTransfer();
    return transit<Transferring>();
}
sc::result LocalHold::react(const EvTransferToChannel& ev) {
    channel_.WatchTransferTarget(ev.other);
    return transit<Transferring>();
}
sc::result LocalHold::react(const EvHoldCalled&) { return discard_event(); }
sc::result LocalHold::react(const EvHoldClicked&) { return Resume(); }
sc::result LocalHold::react(const EvHeadsetResumeCall&) { return Resume(); }

sc::result LocalHold::Resume() {
    if (channel_.GetNonHoldedCallsCount() != 0) return transit<UnholdingHoldingOthers>();
    return transit<Unholding>();
}

sc::result LocalHold::react(const EvLocalHoldEntry&) {
    channel_.SetStatus(State::kOnHold);
    channel_.FireLevelsCleared();
    channel_.SetMicrophoneMute(true);
    LocalCallChannel* channel = &channel_;
    timers_.push_back(std::make_unique<AsyncExec>([channel] { channel->FireHoldReminder(); },
                                                  kHoldReminderMs, true));
    return discard_event();
}

sc::result B2BUATxIdle::react(const EvOnRemoteOffer& ev) {
    LocalCallChannel& channel = Channel();
    moh::MusicOnHoldFsm* leg = RelayingLegOf(channel);
    if (leg == nullptr) return forward_event();
    try {
        leg->ProvideOffer(*ev.sdp);
    } catch (const sip::UsageUseException&) {
        if (ISdpChannel* sdp = channel.GetSdpChannel()) sdp->Reject(491);
        return discard_event();
    }
    return transit<B2BUATxWaitMohAnswer>();
}

sc::result B2BUATxIdle::react(const EvOnOfferRequired&) {
    LocalCallChannel& channel = Channel();
    moh::MusicOnHoldFsm* leg = RelayingLegOf(channel);
    if (leg == nullptr) return forward_event();
    try {
        leg->RequestOffer();  // the server's offer comes as EvOnMohOffer
    } catch (const sip::UsageUseException&) {
        if (ISdpChannel* sdp = channel.GetSdpChannel()) sdp->Reject(491);
    }
    return discard_event();
}

sc::result B2BUATxIdle::react(const EvOnMohOffer& ev) {
    LocalCallChannel& channel = Channel();
    ISdpChannel* sdp = channel.GetSdpChannel();
    try {
        if (sdp == nullptr) throw sip::UsageUseException("the call has no session");
        sdp->ForwardOffer(*ev.sdp);
    } catch (const sip::UsageUseException&) {
        if (moh::MusicOnHoldFsm* leg = LegOf(channel)) leg->RejectOffer(491);
        return discard_event();
    }
    return transit<B2BUATxWaitRemoteAnswer>();
}

sc::result B2BUATxIdle::react(const EvOnMohOfferRequired&) {
    LocalCallChannel& channel = Channel();
    ISdpChannel* sdp = channel.GetSdpChannel();
    try {
        if (sdp == nullptr) throw sip::UsageUseException("the call has no session");
        sdp->RequestOffer();  // the peer's offer comes as EvOnRemoteOffer
    } catch (const sip::UsageUseException&) {
        if (moh::MusicOnHoldFsm* leg = LegOf(channel)) leg->RejectOffer(491);
    }
    return discard_event();
}

B2BUATxWaitMohAnswer::B2BUATxWaitMohAnswer(my_context ctx) : Base(ctx, fsm::kOnHold) {
    ORLISK_LOG(g_callChannelConnectedStatesChannel, orlisk::sev::trace)
        << L"LocalCallChannelFsm::Connected::LocalHold::B2BUATxWaitMohAnswer::OnEntry";
    if (ISdpChannel* sdp = Channel().GetSdpChannel())
        pendingAnswer_ = std::make_unique<sip::SdpContents>(sdp->GetLocalSdp());
}

B2BUATxWaitMohAnswer::~B2BUATxWaitMohAnswer() {
    ORLISK_LOG(g_callChannelConnectedStatesChannel, orlisk::sev::trace)
        << L"LocalCallChannelFsm::Connected::LocalHold::B2BUATxWaitMohAnswer::OnExit";
    if (!pendingAnswer_) return;
    try {
        if (ISdpChannel* sdp = Channel().GetSdpChannel()) sdp->ProvideAnswer(*pendingAnswer_);
    } catch (const std::exception& e) {
        ORLISK_LOG(g_callChannelConnectedStatesChannel, orlisk::sev::error)
            << "LocalCallChannelFsm::Connected::LocalHold::~B2BUATxWaitMohAnswer, Caught "
               "unexpected exception: "
            << e.what();
    }
}

sc::result B2BUATxWaitMohAnswer::react(const EvOnMohAnswer& ev) {
    pendingAnswer_ = std::make_unique<sip::SdpContents>(*ev.sdp);
    return transit<B2BUATxIdle>();
}

sc::result B2BUATxWaitMohAnswer::react(const EvOnMohOfferRejected& ev) {
    pendingAnswer_.reset();
    if (ISdpChannel* sdp = Channel().GetSdpChannel()) sdp->Reject(RejectionCode(ev.message));
    return transit<B2BUATxIdle>();
}

// The peer's dialog is gone: nothing is answered, and the call ends as a far-end hang-up.
sc::result B2BUATxWaitMohAnswer::react(const EvOnTerminated&) {
    pendingAnswer_.reset();
    return forward_event();
}

B2BUATxWaitRemoteAnswer::B2BUATxWaitRemoteAnswer(my_context ctx) : Base(ctx, fsm::kOnHold) {
    ORLISK_LOG(g_callChannelConnectedStatesChannel, orlisk::sev::trace)
        << L"LocalCallChannelFsm::Connected::LocalHold::B2BUATxWaitRemoteAnswer::OnEntry";
    if (moh::MusicOnHoldFsm* leg = LegOf(Channel()))
        pendingAnswer_ = std::make_unique<sip::SdpContents>(leg->GetLocalSdp());
}

B2BUATxWaitRemoteAnswer::~B2BUATxWaitRemoteAnswer() {
    ORLISK_LOG(g_callChannelConnectedStatesChannel, orlisk::sev::trace)
        << L"LocalCallChannelFsm::Connected::LocalHold::B2BUATxWaitRemoteAnswer::OnExit";
    if (!pendingAnswer_) return;
    try {
        if (moh::MusicOnHoldFsm* leg = LegOf(Channel())) leg->ProvideAnswer(*pendingAnswer_);
    } catch (const std::exception& e) {
        ORLISK_LOG(g_callChannelConnectedStatesChannel, orlisk::sev::error)
            << "LocalCallChannelFsm::Connected::LocalHold::~B2BUATxWaitRemoteAnswer unexpected "
               "exception: "
            << e.what();
    }
}

sc::result B2BUATxWaitRemoteAnswer::react(const EvOnRemoteAnswer& ev) {
    if (pendingAnswer_) pendingAnswer_ = std::make_unique<sip::SdpContents>(*ev.sdp);
    return transit<B2BUATxIdle>();
}

sc::result B2BUATxWaitRemoteAnswer::react(const EvOnRemoteOfferRejected& ev) {
    pendingAnswer_.reset();
    if (moh::MusicOnHoldFsm* leg = LegOf(Channel())) leg->RejectOffer(RejectionCode(ev.message));
    return transit<B2BUATxIdle>();
}

// Nothing goes to a leg that has ended.
sc::result B2BUATxWaitRemoteAnswer::react(const EvOnMohTerminated&) {
    pendingAnswer_.reset();
    return forward_event();
}

}  // namespace mdl
