#include "sip_manager/ua/session.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/uuid.h"
#include "sip_manager/bodies/customsipheaders.h"
#include "sip_manager/ua/infotransactionhandle.h"
#include "sip_manager/ua/inviteappdialogset.h"
#include "sip_manager/ua/replacedialoginfo.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/clientinvitesession.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/serverinvitesession.h"
#include "sipstack/dum/usageuseexception.h"
#include "sipstack/message/plaincontents.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/sdp/sdpcontents.h"

namespace mdl {
namespace {

orlisk::LogChannel g_sessionChannel(L"session");

// The auto-answer Alert-Info points nowhere: only its parameters mean anything to the callee.
constexpr const char* kAutoAnswerAlertUri = "http://localhost/autoanswer";
const char* const kRecordOn = "Record: on";
const char* const kRecordOff = "Record: off";

// The headers of a Refer-To target that a referred INVITE takes over: the program's routing
// headers. Any other embedded header is left out: a referrer must not be able to set the new
// call's Call-ID, Via, From or routes (RFC 3261 19.1.5). Built on first use: the program's
// header constants belong to another unit's static initialisation.
const std::vector<sip::ExtensionHeader>& ReferredHeaders() {
    static const std::vector<sip::ExtensionHeader> headers = {sip::ExtensionHeader("Diversion"),
                                                              h_OrliskAcdSupport, h_XOrliskService,
                                                              sip::ExtensionHeader("History-Info")};
    return headers;
}

// The peer's address for a message that may lack Contact: a peer that leaves it out (which
// RFC 3261 forbids on INVITE and its 2xx) still gets a usable target.
sip::NameAddr ContactOr(const sip::SipMessage& message, const sip::NameAddr& fallback) {
    const auto& contacts = message.header(sip::h_Contacts);
    sip::NameAddr target =
        contacts.empty() || contacts.front().isAllContacts() ? fallback : contacts.front();
    target.displayName() = fallback.displayName();
    return target;
}

std::wstring Flag(bool value) { return value ? L"1" : L"0"; }

const sip::SdpContents& EmptySdp() {
    static const sip::SdpContents empty;
    return empty;
}

}  // namespace

Session::Session(sip::DialogUsageManager* dum, std::shared_ptr<sip::UserProfile> profile,
                 const sip::NameAddr& target)
    : remoteParty_(target),
      dum_(dum),
      profile_(std::move(profile)),
      sessionId_(orlisk::WideToNarrow(GenerateUuid())) {
    ORLISK_LOG(g_sessionChannel, orlisk::sev::trace)
        << L"Session::Session: New outgoing session created";
}

Session::Session(sip::DialogUsageManager* dum, std::shared_ptr<sip::UserProfile> profile,
                 sip::ServerInviteSessionHandle server, const sip::SipMessage& invite)
    : server_(server), dum_(dum), profile_(std::move(profile)) {
    ORLISK_LOG(g_sessionChannel, orlisk::sev::trace)
        << L"Session::Session: New incoming session created";
    remoteParty_ = invite.header(sip::h_From);
    remoteTarget_ = ContactOr(invite, remoteParty_);
    TakeUnsupported(invite);
    if (invite.exists(h_XOrliskOriginalTargetUser)) {
        originalTargetUser_ = invite.header(h_XOrliskOriginalTargetUser).front().value();
    }
    if (invite.exists(h_XOrliskSessionId)) {
        sessionId_ = invite.header(h_XOrliskSessionId).front().value();
    }
}

Session::~Session() {
    try {
        End();
    } catch (const std::exception& e) {
        ORLISK_LOG(g_sessionChannel, orlisk::sev::error)
            << L"Session::~Session: ending the call failed, " << e.what();
    }
}

void Session::SetAppDialogSet(InviteAppDialogSet* dialogSet) {
    dialogSet_ = dialogSet->getHandle();
}

void Session::SetAppDialogSet(std::unique_ptr<InviteAppDialogSet> dialogSet) {
    SetAppDialogSet(dialogSet.get());
    unsentDialogSet_ = std::move(dialogSet);
}

void Session::SendInvite(const sip::SdpContents* offer, const AnswerMode* answerMode,
                         const std::string& requireTag) {
    SendInitialInvite(offer, [&](sip::SipMessage& invite) {
        if (answerMode != nullptr && *answerMode == AnswerMode::Auto) {
            sip::GenericUri alert(std::string("<") + kAutoAnswerAlertUri + ">");
            alert.param(p_info) = kAlertAutoAnswer;
            alert.param(p_delay) = "0";
            invite.header(sip::h_AlertInfos).push_back(alert);
        }
        if (!requireTag.empty()) {
            invite.header(sip::h_Requires).push_back(sip::Token(requireTag));
        }
    });
}

void Session::SendOfferlessInvite(const std::string& requireTag) {
    SendInvite(nullptr, nullptr, requireTag);
}

void Session::SendInviteWithReplaces(const sip::SdpContents* offer, const ReplaceDialogInfo* dialog,
                                     bool earlyOnly) {
    SendInitialInvite(offer, [&](sip::SipMessage& invite) {
        sip::CallID& replaces = invite.header(sip::h_Replaces);
        replaces.value() = dialog->callId;
        replaces.param(sip::p_toTag) = dialog->toTag;
        replaces.param(sip::p_fromTag) = dialog->fromTag;
        if (earlyOnly) {
            replaces.param(sip::p_earlyOnly);
        }
    });
}

void Session::SendInitialInvite(const sip::SdpContents* offer,
                                const std::function<void(sip::SipMessage&)>& decorate) {
    if (!unsentDialogSet_) {
        throw sip::UsageUseException("Session: the initial INVITE was sent already");
    }
    sip::DialogUsageManager::InviteSessionOptions options;
    options.target = remoteParty_;
    options.userProfile = profile_;
    options.appDialogSet = std::move(unsentDialogSet_);
    if (offer != nullptr) {
        options.offer = std::make_shared<sip::SdpContents>(*offer);
    }
    std::shared_ptr<sip::SipMessage> invite = dum_->makeInviteSession(std::move(options));
    decorate(*invite);
    AddSessionHeaders(*invite, sessionId_);
    SetSessionTimerRefresher(*invite);
    dum_->send(invite);
}

void Session::SendInviteFromRefer(const sip::SipMessage& refer, const sip::SdpContents* offer,
                                  sip::ServerSubscriptionHandle subscription) {
    if (!unsentDialogSet_) {
        throw sip::UsageUseException("Session: the initial INVITE was sent already");
    }
    sip::DialogUsageManager::InviteSessionOptions options;
    options.userProfile = profile_;
    options.appDialogSet = std::move(unsentDialogSet_);
    if (offer != nullptr) {
        options.offer = std::make_shared<sip::SdpContents>(*offer);
    }
    std::shared_ptr<sip::SipMessage> invite =
        dum_->makeInviteSessionFromRefer(refer, subscription, std::move(options));
    const sip::Uri& referTo = refer.header(sip::h_ReferTo).uri();
    if (referTo.hasEmbedded()) {
        for (const sip::ExtensionHeader& header : ReferredHeaders()) {
            if (referTo.embedded().exists(header)) {
                invite->remove(header);
                for (const auto& value : referTo.embedded().header(header)) {
                    invite->addHeaderText(header.getName(), value.value());
                }
            }
        }
    }
    // Referred-By is optional (RFC 3892): the stack copied it when the REFER had one.
    if (refer.exists(sip::h_ReferredBy) && invite->exists(sip::h_ReferredBy)) {
        invite->header(sip::h_ReferredBy).displayName() =
            refer.header(sip::h_ReferredBy).displayName();
    }
    remoteParty_ = invite->header(sip::h_To);
    AddSessionHeaders(*invite, sessionId_);
    SetSessionTimerRefresher(*invite);
    dum_->send(invite);
}

void Session::Provisional(int statusCode) {
    // Early media goes with the 1xx once the answer is given; before that the 1xx goes alone.
    server_->provisional(statusCode,
                         server_->getState() == sip::InviteSession::State::UasOfferAnswered);
}

bool Session::RangEarly() const { return server_.isValid() && server_->rangEarly(); }

void Session::Accept() { server_->accept(200); }

void Session::Reject(int statusCode, const sip::WarningCategory* warning) {
    sip::InviteSession* session = GetInviteSession();
    if (session == nullptr) {
        ORLISK_LOG(g_sessionChannel, orlisk::sev::trace) << L"Session::Reject: no invite session";
        return;
    }
    session->reject(statusCode, warning != nullptr ? std::optional<sip::WarningCategory>(*warning)
                                                   : std::nullopt);
}

void Session::End() {
    if (server_.isValid()) {
        if (server_->isConnected()) {
            server_->end();
        } else if (server_->isAccepted() && !server_->isTerminated() && dialogSet_.isValid()) {
            dialogSet_->end();
        }
        return;
    }
    if (connected_.isValid()) {
        if (connected_->isConnected()) {
            connected_->end();
        }
        return;
    }
    endRequested_ = true;
    if (dialogSet_.isValid()) {
        dialogSet_->end();
    }
}

void Session::ProvideOffer(const sip::SdpContents& offer) {
    GetInviteSession()->provideOffer(offer);
}

void Session::ProvideAnswer(const sip::SdpContents& answer) {
    GetInviteSession()->provideAnswer(answer);
}

void Session::RequestOffer() { GetInviteSession()->requestOffer(); }

void Session::SendDtmf(int digit) {
    sip::InviteSession* session = GetInviteSession();
    if (session == nullptr) {
        return;
    }
    const std::string text = digit == 10 ? "*" : digit == 11 ? "#" : std::to_string(digit);
    sip::PlainContents body("Signal= " + text + "\r\nDuration= 100\r\n",
                            sip::Mime("application", "dtmf-relay"));
    try {
        session->info(body);
    } catch (const sip::UsageUseException& e) {
        ORLISK_LOG(g_sessionChannel, orlisk::sev::trace) << L"Session::SendDtmf: " << e.what();
    }
}

void Session::Refer(const sip::NameAddr& target) {
    sip::InviteSession* session = GetInviteSession();
    if (session == nullptr || !session->isConnected()) {
        ORLISK_LOG(g_sessionChannel, orlisk::sev::trace)
            << L"Session::Refer: the call is not connected";
        return;
    }
    session->refer(target, true);
}

void Session::ReferWithReplaces(const std::shared_ptr<Session>& other) {
    sip::InviteSession* session = GetInviteSession();
    sip::InviteSession* replaced = other ? other->GetInviteSession() : nullptr;
    if (session == nullptr || !session->isConnected() || replaced == nullptr) {
        ORLISK_LOG(g_sessionChannel, orlisk::sev::trace)
            << L"Session::ReferWithReplaces: a call is not connected";
        return;
    }
    session->refer(other->remoteTarget_, replaced->getSessionHandle(), true);
}

std::shared_ptr<InfoTransactionHandle> Session::StartRecording(bool on) {
    sip::InviteSession* session = GetInviteSession();
    if (session == nullptr) {
        return nullptr;
    }
    try {
        session->info(sip::PlainContents(on ? kRecordOn : kRecordOff));
    } catch (const sip::UsageUseException& e) {
        ORLISK_LOG(g_sessionChannel, orlisk::sev::trace)
            << L"Session::StartRecording: " << e.what();
        return nullptr;
    }
    if (!pendingRecording_) {
        ORLISK_LOG(g_sessionChannel, orlisk::sev::trace)
            << L"Session::StartRecording, Didnt get a valid transaction handle";
        return nullptr;
    }
    std::shared_ptr<InfoTransactionHandle> handle = std::move(pendingRecording_);
    recordingTransactions_[handle->GetCSeq()] = handle;
    return handle;
}

int Session::GetRecordingSupport() const {
    const sip::Token recording(kOptionTagRecording);
    if (std::find(peerUnsupported_.begin(), peerUnsupported_.end(), recording) !=
        peerUnsupported_.end()) {
        return 2;
    }
    return RemoteSupportsOption(kOptionTagRecording) ? 1 : 0;
}

sip::InviteSession* Session::GetInviteSession() const {
    if (server_.isValid()) {
        return server_.get();
    }
    if (connected_.isValid()) {
        return connected_.get();
    }
    if (!earlyDialogs_.empty() && earlyDialogs_.begin()->second.isValid()) {
        return earlyDialogs_.begin()->second.get();
    }
    return nullptr;
}

const sip::SdpContents& Session::GetLocalSdp() const {
    sip::InviteSession* session = GetInviteSession();
    return session != nullptr && session->hasLocalSdp() ? session->getLocalSdp() : EmptySdp();
}

const sip::SdpContents& Session::GetRemoteSdp() const {
    sip::InviteSession* session = GetInviteSession();
    return session != nullptr && session->hasRemoteSdp() ? session->getRemoteSdp() : EmptySdp();
}

sip::DialogSetId Session::GetDialogSetId() const {
    return dialogSet_.isValid() ? dialogSet_->getDialogSetId() : sip::DialogSetId();
}

bool Session::RemoteSupportsOption(const std::string& optionTag) const {
    sip::InviteSession* session = GetInviteSession();
    if (session == nullptr) {
        return false;
    }
    const auto& tags = session->getPeerSupportedOptionTags();
    return std::find(tags.begin(), tags.end(), sip::Token(optionTag)) != tags.end();
}

void Session::SetReferBody(const sip::Contents* body) {
    referBody_ = body != nullptr ? body->clone() : nullptr;
}

void Session::OnNewSession(sip::ClientInviteSessionHandle handle, OfferAnswerType type,
                           const sip::SipMessage& message) {
    ORLISK_LOG(g_sessionChannel, orlisk::sev::trace)
        << L"Session::OnNewSession, cis id=" << handle.getId();
    earlyDialogs_[handle.getId()] = handle;
    TakeUnsupported(message);
    if (endRequested_) {
        End();
        return;
    }
    SignalNewSession(type, message);
}

void Session::OnProvisional(sip::ClientInviteSessionHandle handle, const sip::SipMessage& message) {
    ORLISK_LOG(g_sessionChannel, orlisk::sev::trace)
        << L"Session::OnProvisional, cis id=" << handle.getId();
    if (endRequested_) {
        End();
        return;
    }
    SignalProvisional(message);
}

void Session::OnEarlyMedia(sip::ClientInviteSessionHandle handle, const sip::SipMessage& message,
                           const sip::SdpContents& sdp) {
    ORLISK_LOG(g_sessionChannel, orlisk::sev::trace)
        << L"Session::OnEarlyMedia, cis id=" << handle.getId();
    SignalEarlyMedia(handle, message, sdp);
}

void Session::OnOutgoingConnected(sip::ClientInviteSessionHandle handle,
                                  const sip::SipMessage& message) {
    ORLISK_LOG(g_sessionChannel, orlisk::sev::trace)
        << L"Session::OnOutgoingConnected, cis id=" << handle.getId() << L". hasUnsupported: "
        << Flag(message.exists(sip::h_Unsupporteds));
    if (connected_.isValid() && connected_ != handle) {
        // A second fork answered: the first one stays the call (RFC 3261 13.2.2.4).
        handle->end();
    } else {
        connected_ = handle;
        remoteTarget_ = ContactOr(message, message.header(sip::h_To));
        TakeUnsupported(message);
    }
    earlyDialogs_.clear();
    if (endRequested_) {
        End();
        return;
    }
    SignalConnectedUac(message);
}

void Session::OnIncomingConnected(sip::InviteSessionHandle handle, const sip::SipMessage& message) {
    ORLISK_LOG(g_sessionChannel, orlisk::sev::trace)
        << L"Session::OnIncomingConnected, cis id=" << handle.getId() << L". hasUnsupported: "
        << Flag(message.exists(sip::h_Unsupporteds));
    TakeUnsupported(message);
    SignalConnectedUas(message);
}

void Session::OnFailure(sip::ClientInviteSessionHandle, const sip::SipMessage& message) {
    earlyDialogs_.clear();
    SignalFailure(message);
}

void Session::OnTerminated(sip::InviteSessionHandle handle, TerminatedReason reason,
                           const sip::SipMessage* message) {
    earlyDialogs_.clear();
    if (connected_.isValid() && connected_.getId() != handle.getId()) {
        return;
    }
    SignalTerminated(reason, message);
}

void Session::onRedirected(sip::ClientInviteSessionHandle, const sip::SipMessage& message) {
    const auto& contacts = message.header(sip::h_Contacts);
    ORLISK_LOG(g_sessionChannel, orlisk::sev::trace)
        << L"Session::onRedirected, contact="
        << (contacts.empty() ? std::string() : contacts.front().uri().toString());
}

void Session::OnAnswer(sip::InviteSessionHandle handle, const sip::SipMessage& message,
                       const sip::SdpContents& sdp) {
    SignalAnswer(handle, message, sdp);
}

void Session::OnOffer(sip::InviteSessionHandle, const sip::SipMessage& message,
                      const sip::SdpContents& sdp) {
    SignalOffer(message, sdp);
}

void Session::OnOfferRequired(sip::InviteSessionHandle, const sip::SipMessage& message) {
    SignalOfferRequired(message);
}

void Session::OnOfferRejected(sip::InviteSessionHandle, const sip::SipMessage* message) {
    SignalOfferRejected(message);
}

void Session::OnRemoteSdpChanged(sip::InviteSessionHandle handle, const sip::SipMessage& message,
                                 const sip::SdpContents& sdp) {
    SignalRemoteSdpChanged(handle, message, sdp);
}

void Session::OnInfo(sip::InviteSessionHandle handle, const sip::SipMessage& message) {
    handle->acceptNIT(200);
    SignalInfo(message);
}

void Session::OnInfoSuccess(sip::InviteSessionHandle handle, const sip::SipMessage& message) {
    ORLISK_LOG(g_sessionChannel, orlisk::sev::trace)
        << L"Session::OnInfoSuccess, cis id=" << handle.getId() << L". CSeq="
        << message.header(sip::h_CSeq).sequence();
    ReportRecordingOutcome(message, true);
}

void Session::OnInfoFailure(sip::InviteSessionHandle handle, const sip::SipMessage& message) {
    ORLISK_LOG(g_sessionChannel, orlisk::sev::trace)
        << L"Session::OnInfoFailure, cis id=" << handle.getId() << L". CSeq="
        << message.header(sip::h_CSeq).sequence()
        << (message.isResponse()
                ? L" status: " + std::to_wstring(message.header(sip::h_StatusLine).statusCode())
                : std::wstring());
    ReportRecordingOutcome(message, false);
}

void Session::OnRefer(sip::InviteSessionHandle, sip::ServerSubscriptionHandle subscription,
                      const sip::SipMessage& message) {
    ORLISK_LOG(g_sessionChannel, orlisk::sev::trace)
        << L"Session::OnRefer: hasUnsupported: " << Flag(message.exists(sip::h_Unsupporteds));
    TakeUnsupported(message);
    SignalRefer(subscription, message);
}

void Session::OnReferAccepted(sip::InviteSessionHandle, sip::ClientSubscriptionHandle,
                              const sip::SipMessage& message) {
    SignalReferAccepted(message);
}

void Session::OnReferRejected(sip::InviteSessionHandle, const sip::SipMessage& message) {
    SignalReferRejected(message);
}

void Session::OnReferNewSubscription(sip::ClientSubscriptionHandle handle,
                                     const sip::SipMessage& message) {
    SignalReferNewSubscription(handle, message);
}

void Session::OnReferUpdateActive(sip::ClientSubscriptionHandle handle,
                                  const sip::SipMessage& message, bool outOfOrder) {
    SignalReferUpdateActive(handle, message, outOfOrder);
}

void Session::OnReferSubscriptionTerminated(sip::ClientSubscriptionHandle handle,
                                            const sip::SipMessage* message) {
    SignalReferSubscriptionTerminated(handle, message);
}

void Session::OnReplaced(const std::shared_ptr<Session>& replacement, const sip::SipMessage& invite,
                         bool join) {
    ORLISK_LOG(g_sessionChannel, orlisk::sev::trace)
        << L"Session::OnReplaced: hasUnsupported: " << Flag(invite.exists(sip::h_Unsupporteds));
    TakeUnsupported(invite);
    SignalReplaced(replacement, invite, join);
}

void Session::OnReadyToSend(sip::InviteSessionHandle, sip::SipMessage& message) {
    AddSessionHeaders(message, sessionId_);
    SignalReadyToSend(message);
    if (message.isRequest() && message.method() == sip::INFO) {
        NoteRecordingRequest(message);
    }
}

void Session::AddSessionHeaders(sip::SipMessage& message, const std::string& sessionId) {
    if (!message.exists(h_XOrliskDtmf)) {
        message.header(h_XOrliskDtmf).push_back(sip::StringCategory(kDtmfOobSupported));
    }
    if (!message.exists(h_XOrliskSessionId) && !sessionId.empty()) {
        message.header(h_XOrliskSessionId).push_back(sip::StringCategory(sessionId));
    }
}

void Session::SetSessionTimerRefresher(sip::SipMessage& invite) const {
    if (!invite.exists(sip::h_SessionExpires) ||
        invite.header(sip::h_SessionExpires).exists(sip::p_refresher)) {
        return;
    }
    const bool local = dum_->getMasterProfile()->getDefaultSessionTimerMode() ==
                       sip::Profile::SessionTimerMode::PreferLocalRefreshes;
    invite.header(sip::h_SessionExpires).param(sip::p_refresher) = local ? "uac" : "uas";
}

void Session::TakeUnsupported(const sip::SipMessage& message) {
    if (message.exists(sip::h_Unsupporteds)) {
        const auto& tokens = message.header(sip::h_Unsupporteds);
        peerUnsupported_.assign(tokens.begin(), tokens.end());
    }
}

void Session::NoteRecordingRequest(sip::SipMessage& info) {
    const sip::Contents* body = info.getContents();
    if (body == nullptr) {
        ORLISK_LOG(g_sessionChannel, orlisk::sev::trace)
            << L"Session::NoteRecordingRequest, Didnt get a body in INFO request";
        return;
    }
    const std::string text = body->getBodyData();
    if (text != kRecordOn && text != kRecordOff) {
        return;
    }
    const bool on = text == kRecordOn;
    info.header(h_Record).push_back(sip::StringCategory(on ? "on" : "off"));
    pendingRecording_ =
        std::make_shared<InfoTransactionHandle>(info.header(sip::h_CSeq).sequence(), on);
}

void Session::ReportRecordingOutcome(const sip::SipMessage& message, bool success) {
    const std::uint32_t cseq = message.header(sip::h_CSeq).sequence();
    auto entry = recordingTransactions_.find(cseq);
    if (entry == recordingTransactions_.end()) {
        ORLISK_LOG(g_sessionChannel, orlisk::sev::trace)
            << (success ? L"Session::OnInfoSuccess:  Didnt find handler for this cseq: "
                        : L"Session::OnInfoFailure:  Didnt find handler for this cseq: ")
            << cseq;
        return;
    }
    std::shared_ptr<InfoTransactionHandle> handle = entry->second.lock();
    recordingTransactions_.erase(entry);
    if (!handle) {
        return;
    }
    if (success) {
        handle->SignalDone(InfoTransactionHandle::Succeeded, handle->IsRecording(), -1);
    } else {
        const int code = message.isResponse() ? message.header(sip::h_StatusLine).statusCode() : 0;
        handle->SignalDone(InfoTransactionHandle::Failed, handle->IsRecording(), code);
    }
}

}  // namespace mdl
