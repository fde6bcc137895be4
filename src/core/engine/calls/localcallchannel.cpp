#include "engine/calls/localcallchannel.h"

#include <stdexcept>
#include <utility>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/calls/defaultreferredsessionhandler.h"
#include "engine/calls/defaultsessionhandler.h"
#include "engine/calls/ialerthandler.h"
#include "engine/calls/isdpchannel.h"
#include "engine/calls/localcallchannelevents.h"
#include "engine/calls/localcallchannelfsm.h"
#include "engine/calls/localcallchannelsignals.h"
#include "engine/calls/musiconholdfsm.h"
#include "engine/calls/musiconholdleg.h"
#include "engine/calls/sessionconnections.h"
#include "engine/core/callfailureinfo.h"
#include "engine/core/forceexception.h"
#include "engine/core/icontact.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "orliskutils/catchall.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "sip_manager/bodies/adhocconfevent.h"
#include "sip_manager/ua/infotransactionhandle.h"
#include "sipstack/dum/serversubscription.h"
#include "sipstack/message/extensionheader.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/sdp/sdpcontents.h"

namespace mdl {

namespace {

orlisk::LogChannel g_localCallChannelChannel(L"localcallchannel");

// Live channels, for the logs; changed on the GUI thread only.
int g_liveChannels = 0;

template <class Signal>
ICallControl::Connection ConnectTo(Signal& signal, const typename Signal::slot_type& slot) {
    return std::make_shared<boost::signals2::scoped_connection>(signal.connect(slot));
}

std::shared_ptr<const sip::SdpContents> CopyOf(const sip::SdpContents& sdp) {
    return std::make_shared<const sip::SdpContents>(sdp);
}

// The "cause" of the first Reason value that has one (RFC 3326); 0 when none.
int ReasonCause(const sip::SipMessage& request) {
    static const sip::ExtensionHeader reasonHeader("Reason");
    if (!request.exists(reasonHeader)) return 0;
    for (const auto& value : request.header(reasonHeader)) {
        const std::string& text = value.value();
        const auto at = text.find("cause=");
        if (at == std::string::npos) continue;
        try {
            return std::stoi(text.substr(at + 6));
        } catch (const std::exception&) {
            return 0;
        }
    }
    return 0;
}

int StatusCode(const sip::SipMessage& response) {
    return response.header(sip::h_StatusLine).statusCode();
}

}  // namespace

LocalCallChannel::LocalCallChannel(std::wstring name, IUserAccount& account,
                                   std::shared_ptr<IAlertHandler> alertHandler,
                                   std::unique_ptr<ISdpChannel> sdp, bool conferenceCall)
    : signals_(std::make_unique<Signals>()),
      name_(std::move(name)),
      account_(account),
      alertHandler_(std::move(alertHandler)),
      incoming_(false),
      conferenceCall_(conferenceCall),
      autoAnswerDelayMs_(-1),
      sdp_(std::move(sdp)),
      remoteContact_(std::make_shared<IContact>(sdp_->GetRemoteContact())) {
    ++g_liveChannels;
    ORLISK_LOG(g_localCallChannelChannel, orlisk::sev::info)
        << L"Created outgoing call " << L" Nb localCallChannel: " << g_liveChannels;
    Init();
}

LocalCallChannel::LocalCallChannel(std::wstring name, IUserAccount& account,
                                   std::shared_ptr<IAlertHandler> alertHandler,
                                   std::unique_ptr<ISdpChannel> sdp, std::wstring subject,
                                   int autoAnswerDelayMs)
    : signals_(std::make_unique<Signals>()),
      name_(std::move(name)),
      account_(account),
      alertHandler_(std::move(alertHandler)),
      incoming_(true),
      conferenceCall_(false),
      subject_(std::move(subject)),
      autoAnswerDelayMs_(autoAnswerDelayMs),
      sdp_(std::move(sdp)),
      remoteContact_(std::make_shared<IContact>(sdp_->GetRemoteContact())) {
    ++g_liveChannels;
    ORLISK_LOG(g_localCallChannelChannel, orlisk::sev::info)
        << L"Created incoming call "
        << orlisk::Utf8ToWideString(sdp_->GetRemoteNameAddr().uri().toString())
        << L" Nb localCallChannel: " << g_liveChannels;
    Init();
    ConnectSession();
}

LocalCallChannel::~LocalCallChannel() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    --g_liveChannels;
    const std::wstring callId = sdp_ ? sdp_->GetCallId() : std::wstring();
    ORLISK_LOG_UC(g_localCallChannelChannel, orlisk::sev::info, callId.c_str())
        << L"LocalCallChannel::~LocalCallChannel Nb localCallChannel: " << g_liveChannels;
    timers_.clear();
    durationTimer_.reset();
    // The exit work of the active states still finds every member in place.
    fsm_.reset();
}

void LocalCallChannel::Init() {
    tickCount_ = 0;
    transferFailed_ = connectedOnce_ = transferInProgress_ = userStartedTransfer_ = false;
    const auto settings = account_.GetRemoteSettingsManager()->GetRemoteSettings();
    const std::wstring mohUri = settings ? settings->GetMusicOnHoldUri() : std::wstring();
    if (!mohUri.empty()) {
        try {
            musicOnHoldAddress_.emplace(orlisk::ToNarrowString(mohUri));
        } catch (const sip::ParseException&) {
            musicOnHoldAddress_.reset();
            ORLISK_LOG(g_localCallChannelChannel, orlisk::sev::error)
                << L"LocalCallChannel::Init, Can't parse music server uri: " << mohUri;
        }
    }
    fsm_ = std::make_unique<LocalCallChannelFsm>(*this);
    processing_ = true;
    fsm_->Start();
    processing_ = false;
}

std::shared_ptr<ILocalCallChannel> LocalCallChannel::Self() {
    auto self = weak_from_this().lock();
    if (!self) throw std::logic_error("LocalCallChannel: a channel must be owned by a shared_ptr");
    return self;
}

void LocalCallChannel::Handle(const boost::statechart::event_base& event) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (!fsm_ || !fsm_->IsRunning()) return;
    if (processing_) {
        pending_.push_back(event.intrusive_from_this());
        return;
    }
    // Observers may drop their last reference to the call from inside its signals.
    const auto keepAlive = weak_from_this().lock();
    processing_ = true;
    try {
        fsm_->Deliver(event);
        while (!pending_.empty() && !!fsm_->IsRunning()) {
            const auto next = pending_.front();
            pending_.pop_front();
            fsm_->Deliver(*next);
        }
    } catch (...) {
        processing_ = false;
        pending_.clear();
        if (!fsm_->IsRunning()) EndAfterBrokenMachine();
        throw;
    }
    processing_ = false;
    pending_.clear();
}

// An exception that leaves a reaction terminates the state machine: no state answers any more
// and nothing would ever end the call. It is ended here, so that it neither lingers in the list
// of calls nor keeps its peer waiting.
void LocalCallChannel::EndAfterBrokenMachine() {
    ORLISK_LOG_UC(g_localCallChannelChannel, orlisk::sev::error, GetCallId().c_str())
        << L"LocalCallChannel: the call state machine stopped on an exception; ending the call";
    try {
        if (sdp_) sdp_->ReleaseMedia();
    }
    ORLISK_CATCH_ALL
    ScheduleDelayedRemoval(1);
}

bool LocalCallChannel::HandleRequest(const boost::statechart::event_base& event) {
    try {
        Handle(event);
        return true;
    } catch (const std::exception& e) {
        // A machine that stopped on it has ended the call already (Handle).
        ORLISK_LOG_UC(g_localCallChannelChannel, orlisk::sev::error, GetCallId().c_str())
            << L"LocalCallChannel: the request failed: " << orlisk::Utf8ToWideString(e.what());
    }
    return false;
}

ICallControl::OperationResult LocalCallChannel::HandOverIfAllowed(
    int result, const boost::statechart::event_base& event) {
    if (result != Done && result != Pending) return NotAllowed;
    if (!HandleRequest(event)) return NotAllowed;
    return static_cast<OperationResult>(result);
}

void LocalCallChannel::InitOutgoing() { HandleRequest(EvInitOutgoing()); }

void LocalCallChannel::AnswerClick() { HandleRequest(EvAnswerClicked()); }

ICallControl::OperationResult LocalCallChannel::Hold() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return HandOverIfAllowed(fsm_->GetHoldResult(), EvHoldCalled());
}

int LocalCallChannel::GetHoldState() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    const int result = fsm_->GetHoldResult();
    return result == Done || result == Pending ? result : NotAllowed;
}

ICallControl::OperationResult LocalCallChannel::TransferToChannel(
    const std::shared_ptr<ICallControl>& other) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (transferTarget_) throw std::runtime_error("Transfer channel already set");
    if (const auto local = std::dynamic_pointer_cast<ILocalCallChannel>(other)) {
        if (const auto contact = local->GetRemoteContact())
            transferTargetName_ = contact->GetDisplayName();
    }
    const auto result = HandOverIfAllowed(fsm_->GetTransferResult(), EvTransferToChannel(other));
    if (result != NotAllowed) transferFailed_ = false;
    return result;
}

bool LocalCallChannel::IsCampOnCall() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_ && sdp_->IsCampOn();
}

ICallControl::OperationResult LocalCallChannel::Unhold() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return HandOverIfAllowed(fsm_->GetUnholdResult(), EvUnholdCalled());
}

void LocalCallChannel::HangupClick() { HandleRequest(EvHangupCalled()); }

bool LocalCallChannel::IsHeldLocally() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return fsm_->IsHeldLocally();
}
bool LocalCallChannel::IsIncomingUnanswered() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return fsm_->IsIncomingUnanswered();
}
bool LocalCallChannel::IsTerminated() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return state_ == kTerminated;
}

ICallControl::Connection LocalCallChannel::ConnectHoldSucceeded(const Slot& slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return ConnectTo(signals_->holdSucceeded, slot);
}
ICallControl::Connection LocalCallChannel::ConnectHoldFailed(const Slot& slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return ConnectTo(signals_->holdFailed, slot);
}
ICallControl::Connection LocalCallChannel::ConnectUnholdSucceeded(const Slot& slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return ConnectTo(signals_->unholdSucceeded, slot);
}
ICallControl::Connection LocalCallChannel::ConnectUnholdFailed(const Slot& slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return ConnectTo(signals_->unholdFailed, slot);
}
ICallControl::Connection LocalCallChannel::ConnectTransferSucceeded(const Slot& slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return ConnectTo(signals_->transferSucceeded, slot);
}
ICallControl::Connection LocalCallChannel::ConnectTransferFailed(const Slot& slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return ConnectTo(signals_->transferFailed, slot);
}
ICallControl::Connection LocalCallChannel::ConnectTerminated(const TerminatedSlot& slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return ConnectTo(signals_->terminated, slot);
}

void LocalCallChannel::Stop() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    HangupClick();
}

void LocalCallChannel::ForceStop() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    throw ForceException();
}

ICallControl::Connection LocalCallChannel::ConnectOnStopped(std::function<void()> slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return ConnectTo(signals_->stopped, slot);
}

std::wstring LocalCallChannel::GetStateText() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return fsm_->GetStateText();
}

bool LocalCallChannel::GetFailureInfo(CallFailureInfo& out) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (!finalFailure_) {
        if (ownFailure_.empty()) return false;
        out = CallFailureInfo{};
        out.reason = ownFailure_;
        return true;
    }
    const auto& status = finalFailure_->header(sip::h_StatusLine);
    out = CallFailureInfo{};
    out.code = status.statusCode();
    out.reason = orlisk::Utf8ToWideString(status.reason());
    if (finalFailure_->exists(sip::h_Warnings)) {
        const auto& warning = finalFailure_->header(sip::h_Warnings).front();
        out.warningCode = std::to_wstring(warning.code());
        out.warningAgent = orlisk::Utf8ToWideString(warning.hostname());
        out.warningText = orlisk::Utf8ToWideString(warning.text());
    }
    return true;
}

sip::NameAddr LocalCallChannel::GetRemoteNameAddr() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_->GetRemoteNameAddr();
}

// The handle stays, so listeners keep following the party as the call learns who it is.
void LocalCallChannel::FollowRemoteContact() {
    remoteContact_->SetContact(sdp_->GetRemoteContact());
}

void LocalCallChannel::Answer() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    transferFailed_ = false;
    HandleRequest(EvAnswerClicked());
    FireAnswerRequested();
}

void LocalCallChannel::FireAnswerRequested() {
    if (!incoming_) return;
    signals_->answerRequested(Self());
}

ICallControl::Connection LocalCallChannel::ConnectAnswerRequested(const ChannelSlot& slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return ConnectTo(signals_->answerRequested, slot);
}

void LocalCallChannel::Hangup() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    transferFailed_ = false;
    HandleRequest(EvHangupCalled());
}

void LocalCallChannel::HoldClick() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    transferFailed_ = false;
    HandleRequest(EvHoldClicked());
}

void LocalCallChannel::ResumeClick() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    transferFailed_ = false;
    HandleRequest(EvHoldClicked());
}

void LocalCallChannel::TransferClick() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    transferFailed_ = false;
    HandleRequest(EvTransferClicked());
}

void LocalCallChannel::TransferCancelClick() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    transferFailed_ = false;
    HandleRequest(EvTransferCancelClicked());
}

void LocalCallChannel::SilenceRingerClick() { HandleRequest(EvSilenceRingerClicked()); }
void LocalCallChannel::UnsilenceRingerClick() { HandleRequest(EvUnsilenceRingerClicked()); }

void LocalCallChannel::HeadsetAcceptCall() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    HandleRequest(EvHeadsetAcceptCall());
    FireAnswerRequested();
}

void LocalCallChannel::HeadsetTerminateCall() { HandleRequest(EvHeadsetTerminateCall()); }
void LocalCallChannel::HeadsetHoldCall() { HandleRequest(EvHeadsetHoldCall()); }
void LocalCallChannel::HeadsetResumeCall() { HandleRequest(EvHeadsetResumeCall()); }

bool LocalCallChannel::IsIdle() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return fsm_->IsIdle();
}
bool LocalCallChannel::CanAnswer() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return fsm_->CanAnswer();
}
bool LocalCallChannel::CanHangup() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return fsm_->CanHangup();
}
bool LocalCallChannel::CanHold() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return fsm_->CanHold();
}
bool LocalCallChannel::CanResume() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return fsm_->CanResume();
}
bool LocalCallChannel::IsTransferring() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return fsm_->IsTransferring();
}
bool LocalCallChannel::CanTransfer() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return fsm_->CanTransfer();
}
bool LocalCallChannel::CanCompleteTransfer() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return fsm_->CanCompleteTransfer();
}
bool LocalCallChannel::CanSilenceRinger() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return fsm_->CanSilenceRinger();
}
bool LocalCallChannel::IsPresent() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return fsm_->IsPresent();
}

std::shared_ptr<Session> LocalCallChannel::GetSession() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_ ? sdp_->GetSession() : nullptr;
}

bool LocalCallChannel::GetAcdSupport(sip::NameAddr& out) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (!acdSupport_) return false;
    out = *acdSupport_;
    return true;
}

void LocalCallChannel::SetAcdSupport(const sip::NameAddr& address) { acdSupport_ = address; }

const std::optional<sip::NameAddr>& LocalCallChannel::GetMusicOnHoldAddress() const {
    return musicOnHoldAddress_;
}

void LocalCallChannel::SetMicrophoneMute(bool mute) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (sdp_) sdp_->SetInputMute(mute);
}

bool LocalCallChannel::IsMicrophoneMuted() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_ && sdp_->IsInputMuted();
}

boost::posix_time::time_duration LocalCallChannel::GetDuration() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return boost::posix_time::microsec_clock::local_time() - startTime_;
}

VoiceChannel* LocalCallChannel::GetVoiceChannel() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_ ? sdp_->GetVoiceChannel() : nullptr;
}

std::wstring LocalCallChannel::GetSubject() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (!subject_.empty() || !sdp_) return subject_;
    return sdp_->GetSubject();
}

std::wstring LocalCallChannel::GetCallId() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_ ? sdp_->GetCallId() : std::wstring();
}

bool LocalCallChannel::OwnsCallId(const std::wstring& callId) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (callId.empty()) return false;
    if (musicOnHoldLeg_ && musicOnHoldLeg_->Fsm().IsCallId(callId)) return true;
    // The dialogs the call keeps count as its own: their requests belong to a known call.
    if (defaultHandler_ && defaultHandler_->OwnsCallId(callId)) return true;
    if (referredSessionHandler_ && referredSessionHandler_->OwnsCallId(callId)) return true;
    return callId == GetCallId();
}

ICallControl::Connection LocalCallChannel::ConnectStateChanged(const ChannelSlot& slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return ConnectTo(signals_->stateChanged, slot);
}
ICallControl::Connection LocalCallChannel::ConnectLevelsChanged(const LevelsSlot& slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return ConnectTo(signals_->levels, slot);
}
ICallControl::Connection LocalCallChannel::ConnectDurationChanged(const DurationSlot& slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return ConnectTo(signals_->duration, slot);
}
ICallControl::Connection LocalCallChannel::ConnectTransferCompleted(
    const TransferCompletedSlot& slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return ConnectTo(signals_->transferCompleted, slot);
}
ICallControl::Connection LocalCallChannel::ConnectSilentMicrophone(const FlagSlot& slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return ConnectTo(signals_->silentMicrophone, slot);
}
ICallControl::Connection LocalCallChannel::ConnectHoldReminder(const ChannelSlot& slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return ConnectTo(signals_->holdReminder, slot);
}
ICallControl::Connection LocalCallChannel::ConnectCallFailure(const TextSlot& slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return ConnectTo(signals_->callFailure, slot);
}

void LocalCallChannel::DoCallingEntry() { SetStatus(kConnecting); }

void LocalCallChannel::DoInitOutgoing() {
    if (!sdp_) return;
    sdp_->CreateSession();
    ConnectSession();
}

void LocalCallChannel::ConnectSession() {
    const auto session = sdp_ ? sdp_->GetSession() : nullptr;
    // The old holder goes first: nothing of the earlier session reaches the call any more.
    sessionConnections_.reset();
    if (session) sessionConnections_ = std::make_unique<SessionConnections>(*session, *this);
}

void LocalCallChannel::DoFailedEntry() {
    AddTimer([this] { HangupClick(); }, 5000);
    SetStatus(kFailed);
}

void LocalCallChannel::DoFailedExit() { alertHandler_->StopAlerts(); }

// The SIP work runs on the next tick, after the state machine has finished this event.
void LocalCallChannel::DoDisconnectingOutgoingEntry() {
    AddNextTurn([this] {
        if (sdp_) sdp_->ReleaseMedia();
    });
    ScheduleDelayedRemoval(500);
    SetStatus(kDisconnecting);
}

void LocalCallChannel::DoDisconnectingIncomingEntry() {
    ScheduleDelayedRemoval(2000);
    SetStatus(kDisconnected);
}

// RFC 3261 21.6.2: 603 Decline, the user does not want the call.
void LocalCallChannel::DoRejectingEntry() {
    AddNextTurn([this] {
        if (sdp_) sdp_->Reject(603);
    });
    ScheduleDelayedRemoval(1000);
    SetStatus(kDeclining);
}

void LocalCallChannel::FireHoldSucceeded() { signals_->holdSucceeded(*this); }
void LocalCallChannel::FireHoldFailed() { signals_->holdFailed(*this); }
void LocalCallChannel::FireUnholdSucceeded() { signals_->unholdSucceeded(*this); }
void LocalCallChannel::FireUnholdFailed() { signals_->unholdFailed(*this); }
void LocalCallChannel::FireHoldReminder() { signals_->holdReminder(Self()); }
void LocalCallChannel::FireLevelsCleared() { signals_->levels(Self(), 0, 0, 0); }

void LocalCallChannel::FireCallFailure(const std::wstring& text) {
    ownFailure_ = text;
    signals_->callFailure(Self(), text);
}

void LocalCallChannel::AddTimer(std::function<void()> callback, int intervalMs) {
    timers_.push_back(std::make_unique<AsyncExec>(std::move(callback), intervalMs, true));
}

void LocalCallChannel::AddNextTurn(std::function<void()> callback) {
    timers_.push_back(std::make_unique<AsyncExec>(std::move(callback), AsyncExec::kNextTurn));
}

void LocalCallChannel::ScheduleDelayedRemoval(int delayMs) {
    StopDurationTimer();
    AddTimer([this] { OnAsyncDelayedRemovalTimer(); }, delayMs);
}

// Removal runs once, however many removal timers were armed: a channel reports its end once.
void LocalCallChannel::OnAsyncDelayedRemovalTimer() {
    StopDurationTimer();
    if (removed_) return;
    removed_ = true;
    const auto self = weak_from_this().lock();
    try {
        if (state_ != kTerminated) SetStatus(kTerminated);
        signals_->terminated(*this, static_cast<sip::TerminatedReason>(terminatedReason_),
                             finalCode_.value_or(0));
    }
    ORLISK_CATCH_ALL
    pending_.clear();
    if (fsm_) fsm_->Stop();
    signals_->stopped();
}

void LocalCallChannel::SetStatus(const State& state) {
    state_ = state;
    FollowConferenceFocus(state);
    const auto self = Self();
    try {
        signals_->stateChanged(self);
    }
    ORLISK_CATCH_ALL
    if (state == kBlindTransferring) {
        FireTransferCompleted();
    } else if (state_ == kConnected) {
        connectedOnce_ = true;
    }
}

void LocalCallChannel::FireTransferCompleted() {
    long code = 0;
    const sip::SipMessage* outcome = referFailure_ ? referFailure_.get() : notifyFragment_.get();
    if (outcome != nullptr) {
        code = StatusCode(*outcome);
        if (code >= 400) transferFailed_ = true;
    }
    // The party the call goes to: the call's own party is the one being transferred.
    signals_->transferCompleted(Self(), code, transferTargetName_);
}

void LocalCallChannel::StartDurationTimer() {
    if (durationTimer_) return;
    durationTimer_ = std::make_unique<AsyncExec>([this] { OnDurationTimer(); }, 1000, false);
    startTime_ = boost::posix_time::microsec_clock::local_time();
}

void LocalCallChannel::StopDurationTimer() {
    durationTimer_.reset();
    tickCount_ = 0;
}

void LocalCallChannel::OnDurationTimer() {
    if (!sdp_) return;
    const int inputLevel = sdp_->GetSpeechInputLevel();
    peakMicrophoneLevel_ = std::max(peakMicrophoneLevel_, inputLevel);
    if (!sdp_->HasVoiceChannel()) {
        ORLISK_LOG_UC(g_localCallChannelChannel, orlisk::sev::info, GetCallId().c_str())
            << L"VoiceChannel is no longer available";
        return;
    }
    const auto self = Self();
    try {
        signals_->levels(self, inputLevel, sdp_->GetSpeechOutputLevel(),
                         sdp_->GetPerceivedQuality());
    }
    ORLISK_CATCH_ALL
    try {
        ++tickCount_;
        duration_ = boost::posix_time::microsec_clock::local_time() - startTime_;
        signals_->duration(self, duration_);
    }
    ORLISK_CATCH_ALL
    // A microphone that stays silent for eight seconds of a sending, unheld, unmuted call is
    // most likely the wrong device.
    if (tickCount_ == 8 && peakMicrophoneLevel_ < 2 && sdp_->IsSending() && !IsHeldLocally() &&
        !sdp_->IsInputMuted())
        signals_->silentMicrophone(self, true);
    if (peakMicrophoneLevel_ >= 2) signals_->silentMicrophone(self, false);
}

void LocalCallChannel::OnProvisional(const sip::SipMessage& response) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (sdp_) sdp_->ReadPeerHeaders(response);
    Handle(EvOnProvisional());
    if (StatusCode(response) == 180) Handle(EvOnAlerting());
}

void LocalCallChannel::OnEarlyMedia(sip::ClientInviteSessionHandle session, const sip::SipMessage&,
                                    const sip::SdpContents& sdp) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    Handle(EvOnEarlyMedia(std::move(session), CopyOf(sdp)));
}

void LocalCallChannel::OnAnswer(sip::InviteSessionHandle session, const sip::SipMessage&,
                                const sip::SdpContents& sdp) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    Handle(EvOnRemoteAnswer(CopyOf(sdp), std::move(session)));
}

void LocalCallChannel::OnRemoteSdpChanged(sip::InviteSessionHandle session, const sip::SipMessage&,
                                          const sip::SdpContents& sdp) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    Handle(EvOnRemoteSdpChanged(CopyOf(sdp), std::move(session)));
}

void LocalCallChannel::OnOutgoingConnected(const sip::SipMessage& response) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    Handle(EvOnConnectedUac());
    if (sdp_) sdp_->ReadPeerHeaders(response);
}

void LocalCallChannel::OnIncomingConnected() { Handle(EvOnConnectedUas()); }

void LocalCallChannel::OnTerminated(sip::TerminatedReason reason, const sip::SipMessage* related) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    transferFailed_ = false;
    terminatedReason_ = static_cast<int>(reason);
    if (related != nullptr) {
        if (related->isResponse()) {
            finalCode_ = StatusCode(*related);
        } else {
            if (reason == sip::TerminatedReason::RemoteCancel) cancelCause_ = ReasonCause(*related);
            terminatingRequest_ = std::make_unique<sip::SipMessage>(*related);
        }
    }
    Handle(EvOnTerminated());
}

void LocalCallChannel::OnFailure(const sip::SipMessage& response) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    finalFailure_ = std::make_unique<sip::SipMessage>(response);
    Handle(EvOnFinalFailure());
}

void LocalCallChannel::OnOffer(const sip::SipMessage& message, const sip::SdpContents& sdp) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (sdp_) sdp_->ReadPeerHeaders(message);
    Handle(EvOnRemoteOffer(CopyOf(sdp)));
}

void LocalCallChannel::OnOfferRequired(const sip::SipMessage& message) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (sdp_) sdp_->ReadPeerHeaders(message);
    Handle(EvOnOfferRequired());
}

void LocalCallChannel::OnOfferRejected(const sip::SipMessage* response) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    Handle(EvOnRemoteOfferRejected(response ? std::make_shared<const sip::SipMessage>(*response)
                                            : nullptr));
}

void LocalCallChannel::OnReferAccepted() { Handle(EvReferAccepted()); }

void LocalCallChannel::OnReferRejected(const sip::SipMessage& response) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    referFailure_ = std::make_unique<sip::SipMessage>(response);
    Handle(EvReferFailed());
}

void LocalCallChannel::OnRefer(sip::ServerSubscriptionHandle subscription,
                               const sip::SipMessage& refer) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    receivedRefer_ = std::make_unique<sip::SipMessage>(refer);
    referSubscription_ = subscription;
    Handle(EvOnRefer());
}

bool LocalCallChannel::HasIncomingRefer() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return receivedRefer_ && referSubscription_.isValid();
}

void LocalCallChannel::OnReplaced(std::shared_ptr<Session> replacement,
                                  const sip::SipMessage& invite, bool join) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    replacement_ = Replacement{std::move(replacement), invite.header(sip::h_From), join};
    Handle(EvOnReplaced());
}

void LocalCallChannel::OnHoldOthersResult(bool succeeded) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (succeeded)
        Handle(EvHoldOtherSuccess());
    else
        Handle(EvHoldOtherFailed());
}

}  // namespace mdl
