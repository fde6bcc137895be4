// The in-call services of a local call: recording on the server, park, requeue, DTMF, the alert
// sound, the media around a change of sound devices and the conference-info document.
#include <stdexcept>
#include <string>

#include <boost/signals2/signal.hpp>

#include "engine/calls/ialerthandler.h"
#include "engine/calls/isdpchannel.h"
#include "engine/calls/localcallchannel.h"
#include "engine/calls/localcallchannelevents.h"
#include "engine/calls/localcallchannelfsm.h"
#include "engine/calls/localcallchannelsignals.h"
#include "engine/calls/sessionconnections.h"
#include "engine/core/camponinfo.h"
#include "engine/core/iengine.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/iuaservices.h"
#include "engine/core/iuseraccount.h"
#include "orliskutils/catchall.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "sip_manager/bodies/adhocconfevent.h"
#include "sip_manager/bodies/customsipheaders.h"
#include "sip_manager/ua/adhocconfsubscription.h"
#include "sip_manager/ua/iadhocconferenceuac.h"
#include "sip_manager/ua/infotransactionhandle.h"
#include "sip_manager/ua/session.h"
#include "sipstack/message/extensionparameter.h"
#include "sipstack/message/parseexception.h"

namespace mdl {

namespace {

orlisk::LogChannel g_callChannelServicesChannel(L"localcallchannel");

std::wstring ParkUri(IUserAccount& account) {
    const auto settings = account.GetRemoteSettingsManager()->GetRemoteSettings();
    return settings ? settings->GetParkUri() : std::wstring();
}

// The provisioned park server; none (and the reason logged) when it is missing or unreadable.
std::optional<sip::NameAddr> ParkServer(const std::wstring& uri) {
    if (uri.empty()) {
        ORLISK_LOG(g_callChannelServicesChannel, orlisk::sev::error)
            << L"LocalCallChannel, Park uri is empty";
        return std::nullopt;
    }
    try {
        return sip::NameAddr(orlisk::ToNarrowString(uri));
    } catch (const sip::ParseException&) {
        ORLISK_LOG(g_callChannelServicesChannel, orlisk::sev::error)
            << L"LocalCallChannel, Can't parse park server uri: " << uri;
        return std::nullopt;
    }
}

}  // namespace

int LocalCallChannel::GetRecordingAvailability() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    const auto session = GetSession();
    if (!session) return 2;
    const int support = session->GetRecordingSupport();
    return support == 1 || support == 2 ? support : 0;
}

// 0 off, 1 stop requested, 2 start requested, 3 on. One request at a time: a request made while
// another is outstanding, or one that asks for what is already asked for, changes nothing.
void LocalCallChannel::SetRecording(bool on) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (pendingRecording_) return;
    if (on ? recordingState_ >= 2 : recordingState_ <= 1) return;
    recordingState_ = on ? 2 : 1;
    const auto session = GetSession();
    auto request = session ? session->StartRecording(on) : nullptr;
    if (!request) {
        // No INFO went out: nothing will ever answer, so the request fails at once.
        ORLISK_LOG_UC(g_callChannelServicesChannel, orlisk::sev::error, GetCallId().c_str())
            << L"LocalCallChannel::SetRecording, the recording request could not be sent";
        OnRecordRequestDone(InfoTransactionHandle::Failed, on, 0);
        return;
    }
    pendingRecording_ = std::move(request);
    pendingRecordingDone_ =
        std::make_shared<boost::signals2::scoped_connection>(pendingRecording_->SignalDone.connect(
            [this](InfoTransactionHandle::RecordingRequestState state, bool start, int code) {
                OnRecordRequestDone(state, start, code);
            }));
}

void LocalCallChannel::OnRecordRequestDone(int requestState, bool start, int code) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    const bool succeeded = requestState == InfoTransactionHandle::Succeeded;
    recordingState_ = succeeded == start ? 3 : 0;
    pendingRecordingDone_.reset();
    pendingRecording_.reset();
    try {
        const auto self = Self();
        signals_->recordingRequestDone(self, start, succeeded, code);
        signals_->stateChanged(self);
    }
    ORLISK_CATCH_ALL
}

ICallControl::Connection LocalCallChannel::ConnectRecordingRequestDone(
    const RecordingRequestDoneSlot& slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return std::make_shared<boost::signals2::scoped_connection>(
        signals_->recordingRequestDone.connect(slot));
}

void LocalCallChannel::ParkClick() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    transferFailed_ = false;
    const auto server = ParkServer(ParkUri(account_));
    if (!server) return;
    HandleRequest(EvTransferToNameAddr(RemoteId(*server, false), true, true));
}

bool LocalCallChannel::GetParkState() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    const std::wstring uri = ParkUri(account_);
    if (GetRecordingAvailability() == 2) return false;
    if (uri.empty()) {
        ORLISK_LOG(g_callChannelServicesChannel, orlisk::sev::error)
            << L"LocalCallChannel, Park uri is empty";
        return false;
    }
    const sip::NameAddr remote = GetRemoteNameAddr();
    ORLISK_LOG(g_callChannelServicesChannel, orlisk::sev::debug)
        << L"LocalCallChannel::GetParkState: [" << GetCallId() << L"], contact URI: "
        << orlisk::Utf8ToWideString(remote.uri().toString());
    const auto server = ParkServer(uri);
    // A call with the park server itself cannot be parked there.
    if (!server || remote == *server) return false;
    return fsm_->CanTransfer();
}

void LocalCallChannel::RequeueClick() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (!sdp_) return;
    transferFailed_ = false;
    sip::NameAddr origin;
    std::map<std::wstring, std::wstring> parameters;
    if (!sdp_->GetCallOrigin(origin, parameters)) return;
    origin.uri().param(p_xCampOn) = "true";
    for (const auto* parameter : {&p_xAttendantGroup, &p_xQueueIndex}) {
        const auto found = parameters.find(orlisk::ToWideString(parameter->getName()));
        if (found != parameters.end())
            origin.uri().param(*parameter) = orlisk::ToNarrowString(found->second);
    }
    const int result = fsm_->GetTransferResult();
    if (result == Done || result == Pending)
        HandleRequest(EvTransferToNameAddr(RemoteId(origin, false), true, true));
}

bool LocalCallChannel::CanRequeue() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sip::NameAddr origin;
    std::map<std::wstring, std::wstring> parameters;
    return CanTransfer() && sdp_ && sdp_->GetCallOrigin(origin, parameters);
}

bool LocalCallChannel::GetCampOnInfo(CampOnInfo& out) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sip::NameAddr origin;
    std::map<std::wstring, std::wstring> parameters;
    if (!sdp_ || !sdp_->GetCallOrigin(origin, parameters)) return false;
    if (parameters.count(orlisk::ToWideString(kXCampOnDuration)) == 0) return false;
    out.target = RemoteId(origin, false);
    out.initialReceived = -1;
    const auto received = parameters.find(orlisk::ToWideString(kXInitialReceived));
    if (received != parameters.end()) {
        try {
            out.initialReceived = std::stoi(received->second);
        } catch (const std::exception&) {
            out.initialReceived = -1;
        }
    }
    return true;
}

bool LocalCallChannel::SendDtmf(int tone) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (state_ != kConnected || !sdp_) return false;
    return sdp_->SendDtmf(tone);
}

bool LocalCallChannel::StopSendAndPlayout() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (!sdp_) return false;
    sdp_->StopSendAndPlayout();
    return true;
}

bool LocalCallChannel::RestoreSendAndPlayout() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (!sdp_) return false;
    sdp_->RestoreSendAndPlayout();
    return true;
}

// Asked for by local API clients: a file the voice engine cannot play is logged, not thrown.
void LocalCallChannel::PlayAlertSoundInCall(const std::wstring& path) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (!sdp_ || !sdp_->HasVoiceChannel()) return;
    try {
        sdp_->PlayAlertSound(path);
    }
    ORLISK_CATCH_ALL
}

void LocalCallChannel::SetAlertHandler(std::shared_ptr<IAlertHandler> handler) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    alertHandler_ = std::move(handler);
}

void LocalCallChannel::FollowConferenceFocus(State state) {
    if (state == kTerminated) {
        // The conference is followed as long as the call lasts; the subscriber ends its
        // subscription (RFC 6665 4.1.2.3) rather than leave the focus notifying until it expires.
        if (conferenceSubscription_) {
            conferenceUpdated_.disconnect();
            conferenceSubscription_->Stop();
        }
        return;
    }
    const auto session = conferenceSubscription_ ? nullptr : GetSession();
    const sip::NameAddr contact = session ? session->GetRemoteTarget() : sip::NameAddr();
    // RFC 4579 3.3: a feature parameter of the Contact; some focuses put it in the URI.
    const sip::ExtensionParameter isFocus("isfocus");
    if (!session || !(contact.exists(isFocus) || contact.uri().exists(isFocus))) {
        ORLISK_LOG_UC(g_callChannelServicesChannel, orlisk::sev::info, GetCallId().c_str())
            << L"LocalCallChannel::FollowConferenceFocus: Didnt find isFocus";
        return;
    }
    ORLISK_LOG_UC(g_callChannelServicesChannel, orlisk::sev::info, GetCallId().c_str())
        << L"LocalCallChannel::FollowConferenceFocus: Found isFocus";
    if (state != kConnected) return;
    IUAServices* agent = account_.GetEngine() ? account_.GetEngine()->GetUserAgent() : nullptr;
    if (agent == nullptr || !account_.GetUserProfile()) {
        ORLISK_LOG_UC(g_callChannelServicesChannel, orlisk::sev::error, GetCallId().c_str())
            << L"LocalCallChannel: no SIP user agent to follow the conference";
        return;
    }
    try {
        conferenceUpdated_.disconnect();
        conferenceSubscription_ =
            agent->GetAdHocConferenceUac().Subscribe(contact.uri(), account_.GetUserProfile());
        if (conferenceSubscription_) {
            conferenceUpdated_ = conferenceSubscription_->ConnectOnConfUpdated(
                [this](const AdHocConfSubscription& subscription, const AdHocConfEvent& event) {
                    OnConfUpdated(subscription, event);
                });
        }
    }
    ORLISK_CATCH_ALL
}

void LocalCallChannel::OnConfUpdated(const AdHocConfSubscription&, const AdHocConfEvent& event) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    const std::wstring callId = GetCallId();
    // Read in full before anything changes: a document that cannot be read is refused (the
    // subscription answers its NOTIFY from the exception) and the last good one stays.
    std::unique_ptr<AdHocConfEvent> copy;
    try {
        copy = std::make_unique<AdHocConfEvent>(event);
    } catch (const std::exception& e) {
        ORLISK_LOG_UC(g_callChannelServicesChannel, orlisk::sev::error, callId.c_str())
            << L"LocalCallChannel::OnConfUpdated, the conference document cannot be read: "
            << orlisk::Utf8ToWideString(e.what());
        throw;
    }
    try {
        const AdHocConfEvent& document = *copy;
        ORLISK_LOG_UC(g_callChannelServicesChannel, orlisk::sev::trace, callId.c_str())
            << L"LocalCallChannel::OnConfUpdated: ----\n Entity: "
            << orlisk::Utf8ToWideString(document.GetEntity().toString()) << L"\n Version: "
            << document.GetVersion() << L"\n Number of users " << document.GetUserCount()
            << L"\n Recording active " << document.GetRecordingState();
        for (const auto& user : document.GetUsers()) {
            ORLISK_LOG_UC(g_callChannelServicesChannel, orlisk::sev::trace, callId.c_str())
                << L" -- User: " << user.displayText;
            for (const auto& endpoint : user.endpoints) {
                ORLISK_LOG_UC(g_callChannelServicesChannel, orlisk::sev::trace, callId.c_str())
                    << L" Status: " << endpoint.status << L"\n  CallId: " << endpoint.callId
                    << L"\n  To: " << endpoint.toTag << L"\n  From: " << endpoint.fromTag;
            }
        }
        lastConferenceEvent_ = std::move(copy);
        const std::wstring& recording = lastConferenceEvent_->GetRecordingState();
        if (recording == L"off" && (recordingState_ == 1 || recordingState_ == 3)) {
            recordingState_ = 0;
        } else if (recording == L"on" && recordingState_ != 3) {
            recordingState_ = 3;
        }
        signals_->stateChanged(Self());
    }
    ORLISK_CATCH_ALL
    ORLISK_LOG_UC(g_callChannelServicesChannel, orlisk::sev::trace, callId.c_str())
        << L"LocalCallChannel::OnConfUpdated: ----";
}

bool LocalCallChannel::IsConferenceFocus() const {
    return lastConferenceEvent_ && !lastConferenceEvent_->GetEntity().toString().empty();
}

sip::Uri LocalCallChannel::GetConferenceUri() const {
    return IsConferenceFocus() ? lastConferenceEvent_->GetEntity() : sip::Uri();
}

std::unique_ptr<AdHocConfEvent> LocalCallChannel::GetConferenceEvent() const {
    return lastConferenceEvent_ ? std::make_unique<AdHocConfEvent>(*lastConferenceEvent_)
                                : std::make_unique<AdHocConfEvent>();
}

void LocalCallChannel::StoreStateAndSignal(const State& state) {
    state_ = state;
    signals_->stateChanged(Self());
}

void LocalCallChannel::RefuseIncoming(int code) {
    // Nothing more of this session reaches the call.
    sessionConnections_.reset();
    try {
        if (sdp_) sdp_->Reject(code);
    }
    ORLISK_CATCH_ALL
    ScheduleDelayedRemoval(1);
}

}  // namespace mdl
