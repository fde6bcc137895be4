#include "engine/media/sdpchannel.h"

#include <strings.h>

#include <stdexcept>
#include <utility>

#include <boost/assert.hpp>
#include <boost/signals2/signal.hpp>

#include "codecs/amr/amrcodecbase.h"
#include "engine/core/individualcontact.h"
#include "engine/media/applyaudiodirection.h"
#include "engine/media/codecnegotiator.h"
#include "engine/media/gipsexception.h"
#include "engine/media/imediaaccount.h"
#include "engine/media/imediamodule.h"
#include "engine/media/mediamodule.h"
#include "engine/media/remotesdpcheck.h"
#include "engine/media/sdescrypto.h"
#include "engine/media/voicechannel.h"
#include "engine/media/voiceengine.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "sip_manager/bodies/customsipheaders.h"
#include "sip_manager/ua/session.h"
#include "sipstack/dum/clientinvitesession.h"
#include "sipstack/dum/invitesession.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/sdp/sdpcontents.h"
#include "sipstack/sdp/sdpmedium.h"

namespace mdl {
namespace {

orlisk::LogChannel g_sdpChannelChannel(L"sdpchannel");

constexpr const char* kDirectionAttributes[] = {"sendrecv", "recvonly", "inactive", "sendonly"};

const sip::SdpMedium* FirstAudio(const sip::SdpContents* body) {
    if (body == nullptr) {
        return nullptr;
    }
    for (const sip::SdpMedium& medium : body->session().media()) {
        if (medium.name() == "audio") {
            return &medium;
        }
    }
    return nullptr;
}

bool HasCodec(const sip::SdpMedium& medium, const char* name) {
    for (const sip::SdpCodec& codec : medium.codecs()) {
        if (codec.getName() == name) {
            return true;
        }
    }
    return false;
}

// Equal for media execution: what a restart would set up differently. The origin takes no
// part, so a body that only raised its version is the same media.
bool MediaEqual(const sip::SdpContents& aBody, const sip::SdpMedium& a,
                const sip::SdpContents& bBody, const sip::SdpMedium& b) {
    if (a.port() != b.port() || a.protocol() != b.protocol()) {
        return false;
    }
    const auto aCodecs = a.codecs();
    const auto bCodecs = b.codecs();
    if (aCodecs.size() != bCodecs.size()) {
        return false;
    }
    for (auto x = aCodecs.begin(), y = bCodecs.begin(); x != aCodecs.end(); ++x, ++y) {
        if (!(*x == *y) || x->payloadType() != y->payloadType() ||
            x->parameters() != y->parameters()) {
            return false;
        }
    }
    if (aBody.session().getDirection(a) != bBody.session().getDirection(b)) {
        return false;
    }
    for (const char* name : kDirectionAttributes) {
        if (a.exists(name) != b.exists(name)) {
            return false;
        }
    }
    if (aBody.session().getConnectionAddress(a) != bBody.session().getConnectionAddress(b)) {
        return false;
    }
    return CryptoAttributesEqual(a, b);
}

void RaiseOriginVersion(sip::SdpContents& body) {
    ++body.session().origin().version;
    body.markChanged();
}

template <typename Step>
bool Guarded(const char* what, Step step) {
    try {
        step();
        return true;
    } catch (const GipsException& e) {
        ORLISK_LOG(g_sdpChannelChannel, orlisk::sev::error)
            << "SdpChannel::ExecuteMediaAudio. " << what << "Caugh't GipsException: " << e.what()
            << ", " << e.Code();
    }
    return false;
}

}  // namespace

struct SdpChannel::Signals {
    boost::signals2::signal<void(const RTPEncryptionLevel&)> encryptionLevelChanged;
    boost::signals2::signal<void()> rtpReceived;
};

SdpChannel::SdpChannel(IMediaAccount& account, std::shared_ptr<VoiceEngine> voiceEngine,
                       VoiceEngineMaker makeEngine, std::optional<CodecNegotiator> negotiator,
                       const sip::NameAddr& remote, const RemoteId& remoteId,
                       PreferedRTPEncryptionLevel encryptionLevel, RtpDirection direction,
                       AnswerMode answerMode)
    : account_(account),
      encryptionLevel_(encryptionLevel),
      direction_(direction),
      answerMode_(answerMode),
      voiceEngine_(std::move(voiceEngine)),
      makeEngine_(std::move(makeEngine)),
      negotiator_(std::move(negotiator)),
      remote_(remote),
      remoteContact_(
          std::make_shared<IndividualContact>(account.GetContactServices(), remote, remoteId)),
      signals_(std::make_unique<Signals>()) {
    if (voiceEngine_) MakeMedia();
}

SdpChannel::SdpChannel(IMediaAccount& account, VoiceEngineMaker makeEngine,
                       CodecNegotiator negotiator, const sip::NameAddr& caller,
                       std::shared_ptr<Session> session, const RtpDirection& direction,
                       const PreferedRTPEncryptionLevel& encryptionLevel)
    : SdpChannel(account, nullptr, std::move(makeEngine), std::move(negotiator), caller,
                 RemoteId::FromCaller(caller), encryptionLevel, direction, AnswerMode::Normal) {
    session_ = std::move(session);
}

void SdpChannel::MakeMedia() {
    if (voiceChannel_) return;
    if (!voiceEngine_ && makeEngine_) {
        voiceEngine_ = makeEngine_();
        if (!voiceEngine_) throw GipsException("Can't instantiate voice engine", 0);
    }
    if (!voiceEngine_) {
        // Released: the call has no media any more.
        RequireVoiceChannel();
        return;
    }
    voiceChannel_ = voiceEngine_->CreateChannel(account_.GetLocalIp());
    makeEngine_ = nullptr;
    negotiator_.reset();
    Signals* signals = signals_.get();
    voiceChannel_->SetRtpReceivedCallback([signals] { signals->rtpReceived(); });
    if (inputMuted_) voiceChannel_->SetInputMute(true);
}

bool SdpChannel::TryMakeMedia() {
    try {
        MakeMedia();
        return true;
    } catch (const GipsException& e) {
        ORLISK_LOG(g_sdpChannelChannel, orlisk::sev::error)
            << "SdpChannel::TryMakeMedia: no media for the call: " << e.what() << ", " << e.Code();
    }
    return false;
}

const CodecNegotiator& SdpChannel::Negotiator() const {
    RequireVoiceEngine();
    return voiceEngine_ ? voiceEngine_->Negotiator() : *negotiator_;
}

SdpChannel::SdpChannel(IMediaAccount& account, std::shared_ptr<VoiceEngine> voiceEngine,
                       const sip::NameAddr& target, const ReplaceCallInfo* replace,
                       const RtpDirection& direction, const AnswerMode& answerMode,
                       const PreferedRTPEncryptionLevel& encryptionLevel)
    : SdpChannel(account, std::move(voiceEngine), nullptr, std::nullopt, target,
                 RemoteId(target, false), encryptionLevel, direction, answerMode) {
    if (replace != nullptr) {
        replaceInfo_ = *replace;
    }
}

SdpChannel::SdpChannel(IMediaAccount& account, std::shared_ptr<VoiceEngine> voiceEngine,
                       const sip::NameAddr& caller, std::shared_ptr<Session> session,
                       const RtpDirection& direction,
                       const PreferedRTPEncryptionLevel& encryptionLevel)
    : SdpChannel(account, std::move(voiceEngine), nullptr, std::nullopt, caller,
                 RemoteId::FromCaller(caller), encryptionLevel, direction, AnswerMode::Normal) {
    session_ = std::move(session);
}

SdpChannel::SdpChannel(IMediaAccount& account, const SdpChannel& referring,
                       const sip::NameAddr& target, const RtpDirection& direction)
    : SdpChannel(account, referring.voiceEngine_, referring.makeEngine_, referring.negotiator_,
                 target, RemoteId(target, false), referring.encryptionLevel_, direction,
                 referring.answerMode_) {}

SdpChannel::SdpChannel(IMediaAccount& account, const SdpChannel& replaced,
                       std::shared_ptr<Session> session, const sip::NameAddr& remote,
                       const RtpDirection& direction)
    : SdpChannel(account, replaced.voiceEngine_, replaced.makeEngine_, replaced.negotiator_, remote,
                 RemoteId::FromCaller(remote), replaced.encryptionLevel_, direction,
                 AnswerMode::Normal) {
    session_ = std::move(session);
}

SdpChannel::SdpChannel(IMediaAccount& account, std::shared_ptr<VoiceEngine> voiceEngine,
                       const sip::NameAddr& target, const RtpDirection& direction,
                       const PreferedRTPEncryptionLevel& encryptionLevel)
    : SdpChannel(account, std::move(voiceEngine), nullptr, std::nullopt, target,
                 RemoteId(target, false), encryptionLevel, direction, AnswerMode::Normal) {}

std::shared_ptr<Contact> SdpChannel::GetRemoteContact() const { return remoteContact_; }

SdpChannel::~SdpChannel() {
    ORLISK_LOG(g_sdpChannelChannel, orlisk::sev::trace) << "SdpChannel::~SdpChannel: ";
    voiceChannel_.reset();
    voiceEngine_.reset();
    codec_.reset();
}

// Use after ReleaseMedia is a programming error; the assertion handler reports it.
void SdpChannel::RequireVoiceChannel() const {
    BOOST_ASSERT_MSG(voiceChannel_, "Attempt to access a NULL voiceChannel_");
}

void SdpChannel::RequireVoiceEngine() const {
    BOOST_ASSERT_MSG(voiceEngine_ || makeEngine_, "Attempt to access a NULL voiceEngine_");
}

void SdpChannel::RequireSession() const {
    if (!session_) {
        throw std::logic_error("SdpChannel: the call has no session");
    }
}

sip::SdpContents SdpChannel::CreateInitialLocalSdp(const PreferedRTPEncryptionLevel& level,
                                                   const RtpDirection& direction) {
    MakeMedia();
    sip::SdpContents offer = voiceChannel_->CreateLocalSdp(level, direction, nullptr);
    // Early media runs against the offer as sent (its keys above all), both ways.
    initialOffer_ = std::make_unique<sip::SdpContents>(offer);
    ApplyAudioDirection(*initialOffer_, kRtpSendRecv, nullptr);
    return offer;
}

std::shared_ptr<Session> SdpChannel::CreateSession() {
    MakeMedia();
    session_ = account_.CreateOutgoingSession(remote_);
    const sip::SdpContents offer = CreateInitialLocalSdp(encryptionLevel_, direction_);
    if (replaceInfo_) {
        session_->SendInviteWithReplaces(&offer, &*replaceInfo_, replaceInfo_->earlyOnly);
    } else {
        session_->SendInvite(&offer, &answerMode_, std::string());
    }
    return session_;
}

std::shared_ptr<Session> SdpChannel::CreateReferredSession(
    const sip::SipMessage& refer, sip::ServerSubscriptionHandle subscription) {
    MakeMedia();
    session_ = account_.CreateOutgoingSession(remote_);
    const sip::SdpContents offer = CreateInitialLocalSdp(encryptionLevel_, direction_);
    session_->SendInviteFromRefer(refer, &offer, subscription);
    return session_;
}

void SdpChannel::DoHold() {
    RequireVoiceEngine();
    RequireSession();
    SendReoffer(Negotiator().GenerateNewSdpFromLocalSdp(session_->GetLocalSdp(), nullptr), true);
}

void SdpChannel::DoUnhold() {
    RequireVoiceEngine();
    RequireSession();
    SendReoffer(Negotiator().GenerateNewSdpFromLocalSdp(session_->GetLocalSdp(), nullptr), false);
}

void SdpChannel::ReofferFromSdp(const sip::SdpContents& body) {
    RequireVoiceEngine();
    RequireSession();
    SendReoffer(Negotiator().GenerateNewSdpFromLocalSdp(body, nullptr), false);
}

void SdpChannel::SendReofferWithCurrentOrigin(sip::SdpContents body, bool hold) {
    RequireSession();
    const sip::SdpSession& current = session_->GetLocalSdp().session();
    body.session().origin() = current.origin();
    body.session().name() = current.name();
    SendReoffer(std::move(body), hold);
}

void SdpChannel::SendReoffer(sip::SdpContents body, bool hold) {
    const RtpDirection direction = hold ? kRtpInactive : kRtpSendRecv;
    RaiseOriginVersion(body);
    ApplyAudioDirection(body, direction, nullptr);
    session_->ProvideOffer(body);
    direction_ = direction;
}

void SdpChannel::DoOfferRequired() {
    MakeMedia();
    RequireSession();
    const sip::InviteSession* usage = session_->GetInviteSession();
    if (usage != nullptr && usage->hasLocalSdp()) {
        // Within a running session the origin stays and its version goes up (RFC 3264 8), and
        // the keys stay, so that the answer does not restart SRTP.
        sip::SdpContents offer =
            GenerateNewSdpFromLocalSdpWithDirection(usage->getLocalSdp(), kRtpSendRecv, nullptr);
        RaiseOriginVersion(offer);
        session_->ProvideOffer(offer);
        return;
    }
    session_->ProvideOffer(voiceChannel_->CreateLocalSdp(encryptionLevel_, kRtpSendRecv, nullptr));
}

bool SdpChannel::DoRemoteOffer(const sip::SdpContents& offer) {
    RequireSession();
    pendingOffer_ = std::make_unique<sip::SdpContents>(offer);
    bool answered = false;
    try {
        std::optional<sip::SdpContents> answer;
        if (IsMediaPossible(*pendingOffer_) && TryMakeMedia()) {
            answer = GenerateNewSdpFromLocalSdpWithDirection(session_->GetLocalSdp(), direction_,
                                                             pendingOffer_.get());
        }
        if (answer && FitAnswerToOffer(*answer, *pendingOffer_)) {
            RaiseOriginVersion(*answer);
            session_->ProvideAnswer(*answer);
            answered = ExecuteSessionSdps();
        } else {
            session_->Reject(488, nullptr);
        }
    } catch (...) {
        // The offer is answered or refused either way; it is not kept for a later answer.
        pendingOffer_.reset();
        throw;
    }
    pendingOffer_.reset();
    return answered;
}

bool SdpChannel::FitAnswerToOffer(sip::SdpContents& answer, const sip::SdpContents& offer) const {
    const sip::SdpMedium* offered = CodecNegotiator::DecidingAudioMedium(offer);
    sip::SdpMedium* audio = nullptr;
    for (sip::SdpMedium& medium : answer.session().media()) {
        if (medium.name() == "audio" && audio == nullptr) {
            audio = &medium;
        }
    }
    if (offered == nullptr || audio == nullptr) {
        return false;
    }
    // RFC 3264 6: a disabled stream is answered disabled, and the transport is the offer's.
    const bool secure = CodecNegotiator::IsSecureTransport(*offered);
    audio->protocol() = secure ? kSecureTransport : kPlainTransport;
    if (offered->port() == 0) {
        CodecNegotiator::AnswerDisabled(*audio, *offered);
        return true;
    }
    if (voiceChannel_) {
        audio->setPort(voiceChannel_->ReceivePort());
    }
    // Our keys stay while the peer keeps its suite and tag, so the answer restarts no SRTP; a
    // changed one gets fresh keys, and an offer without usable keys gets none (RFC 4568 7.1.2).
    SRTPCrypto suite;
    const bool keyed =
        encryptionLevel_ != kSrtpNone && Negotiator().FindCryptoSuite(*offered, suite);
    const bool kept = keyed && !GetCryptoKey(suite.suite, *audio).empty() &&
                      GetCryptoTag(suite.suite, *audio) == GetCryptoTag(suite.suite, *offered);
    if (!kept) {
        audio->clearAttribute("crypto");
        if (keyed && voiceChannel_) {
            voiceChannel_->AddCryptoAttributes(answer, &offer);
        }
    }
    return !secure || HasCryptoAttribute(*audio);
}

void SdpChannel::SetRemoteOffer(const sip::SdpContents& offer) {
    pendingOffer_ = std::make_unique<sip::SdpContents>(offer);
}

bool SdpChannel::IsMediaPossible(const sip::SdpContents& body) const {
    RequireVoiceEngine();
    const auto problem = CheckRemoteSdp(
        body, voiceChannel_ ? std::optional<bool>(voiceChannel_->IsIpv6()) : std::nullopt);
    if (problem) {
        ORLISK_LOG(g_sdpChannelChannel, orlisk::sev::warning)
            << "SdpChannel: the peer's SDP is not usable: " << *problem;
        return false;
    }
    // Keys the peer sends on a call that runs SRTP must work: a body whose keys cannot be used
    // would silence the call, or drop it to clear RTP.
    const sip::SdpMedium* audio = CodecNegotiator::DecidingAudioMedium(body);
    SRTPCrypto suite;
    if (mediaEncryption_ == kMediaSrtp && audio != nullptr && audio->port() != 0 &&
        HasCryptoAttribute(*audio) && !Negotiator().FindCryptoSuite(*audio, suite)) {
        ORLISK_LOG(g_sdpChannelChannel, orlisk::sev::warning)
            << "SdpChannel: the peer's SRTP keys cannot be used";
        return false;
    }
    return Negotiator().IsMediaPossible(body, encryptionLevel_);
}

bool SdpChannel::IsMediaPossible() const {
    return pendingOffer_ != nullptr && IsMediaPossible(*pendingOffer_);
}

bool SdpChannel::DoRingingAnswer() {
    MakeMedia();
    RequireSession();
    if (!pendingOffer_) {
        session_->ProvideOffer(
            voiceChannel_->CreateLocalSdp(encryptionLevel_, direction_, nullptr));
        session_->Accept();
        return false;
    }
    const std::unique_ptr<sip::SdpContents> offer = std::move(pendingOffer_);
    if (!IsMediaPossible(*offer)) {
        session_->Reject(488, nullptr);
        throw GipsException("Can't serve the caller's offer", 0);
    }
    session_->ProvideAnswer(
        voiceChannel_->CreateLocalSdp(encryptionLevel_, direction_, offer.get()));
    session_->Accept();
    if (!ExecuteSessionSdps()) {
        throw GipsException("Can't start media", 0);
    }
    return true;
}

bool SdpChannel::DoEarlyMedia(sip::ClientInviteSessionHandle usage,
                              const sip::SdpContents& earlySdp) {
    RequireVoiceEngine();
    if (usage.isValid() && usage->isEarly() && initialOffer_) {
        return ExecuteSdps(*initialOffer_, &earlySdp);
    }
    if (usage.isValid() && usage->hasLocalSdp()) {
        return ExecuteSdps(usage->getLocalSdp(), nullptr);
    }
    return false;
}

bool SdpChannel::ExecuteWithDirection(const RtpDirection& direction) {
    RequireSession();
    direction_ = direction;
    const sip::InviteSession* usage = session_->GetInviteSession();
    if (usage == nullptr || !usage->hasLocalSdp() || !usage->hasRemoteSdp()) {
        return false;
    }
    const sip::SdpContents& remote = usage->getRemoteSdp();
    return ExecuteSdps(
        GenerateNewSdpFromLocalSdpWithDirection(usage->getLocalSdp(), direction_, &remote),
        &remote);
}

bool SdpChannel::ExecuteSessionSdps() {
    RequireSession();
    const sip::InviteSession* usage = session_->GetInviteSession();
    if (usage == nullptr || !usage->hasLocalSdp()) {
        return false;
    }
    return ExecuteSdps(usage->getLocalSdp(),
                       usage->hasRemoteSdp() ? &usage->getRemoteSdp() : nullptr);
}

bool SdpChannel::ExecuteSessionSdps(sip::InviteSessionHandle usage) {
    if (!usage.isValid() || !usage->hasLocalSdp()) {
        return false;
    }
    return ExecuteSdps(usage->getLocalSdp(),
                       usage->hasRemoteSdp() ? &usage->getRemoteSdp() : nullptr);
}

sip::SdpContents SdpChannel::GenerateNewSdpFromLocalSdpWithDirection(
    sip::SdpContents body, const RtpDirection& direction, const sip::SdpContents* remote) const {
    RequireVoiceEngine();
    sip::SdpContents fresh = Negotiator().GenerateNewSdpFromLocalSdp(std::move(body), remote);
    ApplyAudioDirection(fresh, direction, remote);
    return fresh;
}

bool SdpChannel::IsLocalSdpOnHold() {
    if (!session_ || session_->GetInviteSession() == nullptr) {
        return false;
    }
    const auto& media = session_->GetLocalSdp().session().media();
    return !media.empty() && (media.front().exists("recvonly") || media.front().exists("inactive"));
}

bool SdpChannel::ExecuteSdps(const sip::SdpContents& local, const sip::SdpContents* remote) {
    RequireVoiceEngine();
    if (remote != nullptr && !IsMediaPossible(*remote)) {
        return false;
    }
    if (makeEngine_ && !TryMakeMedia()) return false;
    const sip::SdpMedium* remoteMedium = nullptr;
    if (remote != nullptr) {
        for (const sip::SdpMedium& medium : remote->session().media()) {
            if (medium.name() == "audio" && medium.port() != 0) {
                remoteMedium = &medium;
            }
        }
    }
    bool running = true;
    for (const sip::SdpMedium& medium : local.session().media()) {
        if (medium.name() == "audio" && !ExecuteMediaAudio(local, medium, remote, remoteMedium) &&
            remoteMedium != nullptr) {
            // The peer's body allowed media and they did not start: the caller must know.
            running = false;
        }
    }
    executedLocal_ = std::make_unique<sip::SdpContents>(local);
    executedRemote_ = remote ? std::make_unique<sip::SdpContents>(*remote) : nullptr;
    executedOk_ = running;
    return running;
}

bool SdpChannel::IsUnchanged(const sip::SdpContents& local, const sip::SdpMedium& localMedium,
                             const sip::SdpContents* remote,
                             const sip::SdpMedium* remoteMedium) const {
    if (!executedLocal_) {
        return false;
    }
    const sip::SdpMedium* p = FirstAudio(executedLocal_.get());
    const sip::SdpMedium* q = FirstAudio(executedRemote_.get());
    const bool localSame = p != nullptr && MediaEqual(*executedLocal_, *p, local, localMedium);
    const bool remoteSame = (q == nullptr && remoteMedium == nullptr) ||
                            (q != nullptr && remoteMedium != nullptr &&
                             MediaEqual(*executedRemote_, *q, *remote, *remoteMedium));
    return localSame && remoteSame;
}

void SdpChannel::RetireCodec() {
    if (!codec_) {
        return;
    }
    // The engine lets go of the coders before they go, so that no packet reaches them after.
    Guarded("Retire codec. ", [this] {
        voiceChannel_->SetExternalSendCodec(codec_->GetPayloadType(), nullptr);
        voiceChannel_->SetExternalReceiveCodec(codec_->GetPayloadType(), nullptr, 0);
    });
    codec_.reset();
}

void SdpChannel::RaiseEncryptionLevel(RTPEncryptionLevel level) {
    mediaEncryption_ = level;
    signals_->encryptionLevelChanged(level);
}

bool SdpChannel::ExecuteMediaAudio(const sip::SdpContents& local, const sip::SdpMedium& L,
                                   const sip::SdpContents* remote, const sip::SdpMedium* R) {
    if (!voiceChannel_) {
        return false;
    }
    if (IsUnchanged(local, L, remote, R)) {
        return executedOk_;
    }
    VoiceChannel& channel = *voiceChannel_;
    const auto stopAll = [&channel] {
        channel.StopPlayout();
        channel.StopListen();
        channel.StopSend();
    };
    if (!Guarded("Can't stop media. ", stopAll)) {
        return false;
    }
    if (R == nullptr) {
        return false;
    }

    EngineCodec engineCodec;
    sip::SdpCodec chosen;
    int remotePort = 0;
    if (!Guarded("ProcessCodecs. ",
                 [&] { channel.SelectCodec(*R, engineCodec, chosen, remotePort); })) {
        return false;
    }
    if (chosen.getName().empty()) {
        ORLISK_LOG(g_sdpChannelChannel, orlisk::sev::error)
            << "SdpChannel::ExecuteMediaAudio. No codec of the peer can be used";
        return false;
    }

    const sip::SdpSession& localSession = local.session();
    const sip::SdpSession& remoteSession = remote->session();
    const sip::SdpDirection ours = localSession.getDirection(L);
    const sip::SdpDirection theirs = remoteSession.getDirection(*R);
    using D = sip::SdpDirection;
    const bool receive = ours != D::Inactive && ours != D::SendOnly && theirs != D::Inactive &&
                         theirs != D::RecvOnly;
    const std::string destination = remoteSession.getConnectionAddress(*R);
    const bool send = ours != D::Inactive && ours != D::RecvOnly && theirs != D::Inactive &&
                      theirs != D::SendOnly && IsSendableAddress(destination);
    const bool srtp = HasCryptoAttribute(L) && HasCryptoAttribute(*R) && HasInlineCryptoKey(*R);
    telephoneEventNegotiated_ = HasCodec(L, "telephone-event") && HasCodec(*R, "telephone-event");
    mediaExecuted_ = true;

    try {
        if (strcasecmp(chosen.getName().c_str(), "amr") == 0) {
            RetireCodec();
            codec_ =
                MediaModule::Require().CreateAmrCodec(chosen.payloadType(), chosen.parameters());
        } else if (strcasecmp(chosen.getName().c_str(), "amr-wb") == 0) {
            RetireCodec();
            codec_ =
                MediaModule::Require().CreateAmrWbCodec(chosen.payloadType(), chosen.parameters());
        }
    } catch (const std::invalid_argument& e) {
        ORLISK_LOG(g_sdpChannelChannel, orlisk::sev::error)
            << "SdpChannel::ExecuteMediaAudio. Bad AMR parameters: " << e.what();
        return false;
    }
    EngineCodec sendCodec;
    const bool engineServes = Negotiator().FindEngineCodec(chosen, sendCodec);

    bool ok = true;
    if (send) {
        ok = Guarded("", [&] {
            ORLISK_LOG(g_sdpChannelChannel, orlisk::sev::debug)
                << "SdpChannel::ExecuteMediaAudio, SetSendCodec, name=" << chosen.getName();
            if (engineServes) {
                channel.SetSendCodec(sendCodec);
            } else if (codec_) {
                channel.SetExternalSendCodec(codec_->GetPayloadType(), codec_->GetEncoder());
            }
            channel.SetSendDestination(static_cast<std::uint16_t>(remotePort), destination);
        });
    }

    if (ok && srtp) {
        SRTPCrypto suite;
        std::optional<std::string> localKey;
        std::optional<std::string> remoteKey;
        if (Negotiator().FindCryptoSuite(*R, suite)) {
            localKey = DecodeCryptoKey(GetCryptoKey(suite.suite, L));
            remoteKey = DecodeCryptoKey(GetCryptoKey(suite.suite, *R));
        }
        bool enabled = false;
        ok = localKey && remoteKey &&
             Guarded("", [&] { enabled = channel.EnableSrtp(suite, *localKey, *remoteKey); }) &&
             enabled;
        if (ok) {
            RaiseEncryptionLevel(kMediaSrtp);
        } else {
            // Sending clear what the peer expects protected is no fallback.
            ORLISK_LOG(g_sdpChannelChannel, orlisk::sev::error)
                << "SdpChannel::ExecuteMediaAudio. SRTP could not be set up";
        }
    } else if (ok && encryptionLevel_ == kSrtpRequired) {
        ORLISK_LOG(g_sdpChannelChannel, orlisk::sev::error)
            << "SdpChannel::ExecuteMediaAudio. SRTP is required and was not negotiated";
        ok = false;
    } else if (ok) {
        ok = Guarded("", [&] { channel.DisableSrtp(); });
        if (ok) {
            RaiseEncryptionLevel(kMediaPlainRtp);
        }
    }

    ok = ok && Guarded("StartListen. ", [&] {
             if (!engineServes && codec_) {
                 channel.SetExternalReceiveCodec(chosen.payloadType(), codec_->GetDecoder(),
                                                 codec_->GetSampleRate());
             }
             channel.StartListen();
         });

    ok = ok && Guarded("", [&] {
             if (receive) {
                 ORLISK_LOG(g_sdpChannelChannel, orlisk::sev::debug)
                     << "SdpChannel::ExecuteMediaAudio, StartPlayout";
                 channel.StartPlayout();
             }
             if (send) {
                 ORLISK_LOG(g_sdpChannelChannel, orlisk::sev::debug)
                     << "SdpChannel::ExecuteMediaAudio, StartSend";
                 channel.StartSend();
             }
         });
    if (!ok) {
        // A call is never left looking up with half its media.
        Guarded("Can't stop media. ", stopAll);
    }
    return ok;
}

bool SdpChannel::SendDtmf(int tone) {
    if (!voiceChannel_) {
        return false;
    }
    if (mediaExecuted_ && telephoneEventNegotiated_) {
        return SendDtmfMedia(tone, true);
    }
    if (!dtmfPreference_) {
        return SendDtmfMedia(tone, false);
    }
    if (session_) {
        session_->SendDtmf(tone);
        return true;
    }
    return false;
}

bool SdpChannel::SendDtmfMedia(int tone, bool outOfBand) {
    // The voice engine refuses a digit while the previous one still goes out: a refusal, not a
    // failure of the call, which the caller hears of so that it can try again.
    try {
        voiceChannel_->SendDTMF(tone, outOfBand);
    } catch (const GipsException& error) {
        ORLISK_LOG(g_sdpChannelChannel, orlisk::sev::info)
            << L"SdpChannel::SendDtmfMedia: tone " << tone << L" refused, error " << error.Code();
        return false;
    }
    return voiceChannel_->IsSending();
}

void SdpChannel::ReadPeerHeaders(const sip::SipMessage& message) {
    dtmfPreference_.reset();
    if (message.exists(h_XOrliskDtmf) && !message.header(h_XOrliskDtmf).empty()) {
        std::string value = message.header(h_XOrliskDtmf).front().value();
        value.erase(0, value.find_first_not_of(" \t"));
        if (value == "OOB-Supported") {
            dtmfPreference_ = 0;
        } else if (value == "OOB-Required") {
            dtmfPreference_ = 1;
        }
    }
    if (message.exists(h_XOrliskService) && !message.header(h_XOrliskService).empty()) {
        campOnService_ = message.header(h_XOrliskService).front().value() == "camp-on";
    }
}

bool SdpChannel::IsCampOn() const {
    if (replaceInfo_) {
        return replaceInfo_->parameters.count(orlisk::ToWideString(kXCampOnDuration)) != 0;
    }
    return campOnService_.value_or(false);
}

std::wstring SdpChannel::GetSubject() const {
    if (!replaceInfo_) {
        return {};
    }
    const auto found = replaceInfo_->parameters.find(L"subject");
    return found == replaceInfo_->parameters.end() ? std::wstring() : found->second;
}

bool SdpChannel::GetReplaceRemoteId(sip::NameAddr& remoteId,
                                    std::map<std::wstring, std::wstring>& parameters) const {
    if (!replaceInfo_) {
        return false;
    }
    remoteId = replaceInfo_->remoteId;
    parameters = replaceInfo_->parameters;
    return true;
}

std::wstring SdpChannel::GetCallId() const {
    return session_ ? orlisk::ToWideString(session_->GetDialogSetId().getCallId()) : std::wstring();
}

const sip::SdpContents& SdpChannel::GetLocalSdp() {
    RequireSession();
    return session_->GetLocalSdp();
}

boost::signals2::connection SdpChannel::ConnectOnRTPPacket(std::function<void()> slot) {
    RequireVoiceEngine();
    return signals_->rtpReceived.connect(std::move(slot));
}

boost::signals2::connection SdpChannel::ConnectOnEncryptionLevelChanged(EncryptionLevelSlot slot) {
    return signals_->encryptionLevelChanged.connect(std::move(slot));
}

void SdpChannel::ReleaseMedia() {
    voiceChannel_.reset();
    voiceEngine_.reset();
    makeEngine_ = nullptr;
    negotiator_.reset();
    codec_.reset();
    if (session_) {
        session_->End();
    }
}

void SdpChannel::ProvideAnswer(const sip::SdpContents& answer) {
    RequireSession();
    session_->ProvideAnswer(answer);
}

void SdpChannel::RequestOffer() {
    RequireSession();
    session_->RequestOffer();
}

void SdpChannel::Reject(int statusCode) {
    RequireSession();
    session_->Reject(statusCode, nullptr);
}

void SdpChannel::Provisional(int statusCode) {
    RequireSession();
    session_->Provisional(statusCode);
}

void SdpChannel::Refer(const sip::NameAddr& target) {
    RequireSession();
    session_->Refer(target);
}

void SdpChannel::ReferWithReplaces(const std::shared_ptr<Session>& other) {
    RequireSession();
    session_->ReferWithReplaces(other);
}

void SdpChannel::SetInputMute(bool mute) {
    if (voiceChannel_) {
        voiceChannel_->SetInputMute(mute);
        inputMuted_ = mute;
    } else if (makeEngine_) {
        inputMuted_ = mute;
    }
}

void SdpChannel::StartPlayingFile(const std::wstring& path) {
    if (voiceChannel_) voiceChannel_->PlayFile(path);
}

void SdpChannel::StopPlayingFile() {
    if (voiceChannel_) voiceChannel_->StopPlayingFile();
}

void SdpChannel::StartPlayout() {
    if (voiceChannel_) voiceChannel_->StartPlayout();
}

void SdpChannel::StopPlayout() {
    if (voiceChannel_) voiceChannel_->StopPlayout();
}

void SdpChannel::StartSend() {
    if (voiceChannel_) voiceChannel_->StartSend();
}

void SdpChannel::StopSend() {
    if (voiceChannel_) voiceChannel_->StopSend();
}

void SdpChannel::StopSendAndPlayout() {
    if (voiceChannel_) voiceChannel_->Suspend();
}

void SdpChannel::RestartSendAndPlayout() {
    if (voiceChannel_) voiceChannel_->Resume();
}

}  // namespace mdl
