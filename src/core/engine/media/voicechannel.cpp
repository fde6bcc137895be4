#include "engine/media/voicechannel.h"

#include <arpa/inet.h>

#include <strings.h>
#include <algorithm>
#include <stdexcept>

#include "engine/media/applyaudiodirection.h"
#include "engine/media/externalsrtp.h"
#include "engine/media/gipsexception.h"
#include "engine/media/sdescrypto.h"
#include "engine/media/stunpacketsender.h"
#include "engine/media/voicechanneltransport.h"
#include "engine/media/voiceengine.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/randomnumber.h"
#include "orliskutils/textconversion.h"
#include "sipstack/sdp/sdpcontents.h"
#include "sipstack/sdp/sdpmedium.h"
#include "voiceengine/voebase.h"
#include "voiceengine/voecodec.h"
#include "voiceengine/voedtmf.h"
#include "voiceengine/voeencryption.h"
#include "voiceengine/voefile.h"
#include "voiceengine/voenetwork.h"
#include "voiceengine/voertprtcp.h"
#include "voiceengine/voevolumecontrol.h"

namespace mdl {
namespace {

orlisk::LogChannel g_voiceChannelChannel(L"voiceengine");
orlisk::LogChannel g_rtcp(L"rtcp_statistics");

constexpr int kTelephoneEventPayloadType = 106;
constexpr int kDtmfLengthMs = 400;
constexpr int kDtmfAttenuationDb = 10;

// A channel's log use case: its session id and the call's id.
std::wstring UseCase(int sessionId, const std::wstring& callId) {
    return std::to_wstring(sessionId) + L" - " + callId;
}

// The perceived quality's terms, each 100 at best: loss as a share of 256, jitter against 7000
// samples. The terms are not clamped; only the average is, at 0.
struct Quality {
    double localLoss;
    double localJitter;
    double remoteLoss;
    double remoteJitter;
    double quality;
};

Quality QualityOf(const VoiceChannel::RtcpStatistics& local,
                  const VoiceChannel::RemoteRtcpData& remote) {
    Quality q{};
    q.localLoss = 100 - (local.fractionLost / 256.0) * 100;
    q.localJitter = 100 - (local.jitterSamples / 7000.0) * 100;
    q.remoteLoss = 100 - (remote.fractionLost / 256.0) * 100;
    q.remoteJitter = 100 - (remote.jitter / 7000.0) * 100;
    q.quality = std::max(0.0, (q.localJitter + q.localLoss + q.remoteLoss + q.remoteJitter) * 0.25);
    return q;
}

voe::CodecInst ToCodecInst(const EngineCodec& codec) {
    voe::CodecInst inst;
    inst.pltype = codec.pltype;
    codec.plname.copy(inst.plname, sizeof(inst.plname) - 1);
    inst.plfreq = codec.plfreq;
    inst.pacsize = codec.pacsize;
    inst.channels = codec.channels;
    inst.rate = codec.rate;
    return inst;
}

// The text of an IPv6 or IPv4 literal, and which it is.
std::string ParseAddress(const std::string& text, bool& ipv6) {
    in6_addr v6{};
    in_addr v4{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        ipv6 = true;
        return text;
    }
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        ipv6 = false;
        return text;
    }
    throw std::invalid_argument("VoiceChannel: not an IP address: " + text);
}

int TelephoneEventType(const sip::SdpMedium& medium) {
    for (const auto& codec : medium.codecs()) {
        if (strcasecmp(codec.getName().c_str(), "telephone-event") == 0) {
            return codec.payloadType();
        }
    }
    return -1;
}

}  // namespace

int VoiceChannel::nextSessionId_ = 10001;
int VoiceChannel::liveChannels_ = 0;

VoiceChannel::VoiceChannel(std::shared_ptr<VoiceEngine> engine, const std::string& localAddress)
    : sessionId_(nextSessionId_),
      engine_(std::move(engine)),
      ipv6_(false),
      localAddress_(ParseAddress(localAddress, ipv6_)),
      base_(engine_->GetBaseInterface()) {
    networkChannel_ = base_->CreateChannel();
    if (networkChannel_ == -1) {
        Throw("Can't CreateChannel");
    }
    localChannel_ = base_->CreateChannel();
    if (localChannel_ == -1) {
        const int error = base_->LastError();
        base_->DeleteChannel(networkChannel_);
        throw GipsException("Can't CreateChannel", error);
    }
    ++liveChannels_;
    ORLISK_LOG(g_voiceChannelChannel, orlisk::sev::debug)
        << "New VoiceChannel. LocalChannel ID: " << localChannel_
        << " RemoteChannel ID: " << networkChannel_ << " CallID: " << callId_
        << " SessionID: " << sessionId_ << " Nb channel: " << liveChannels_;
    transport_ = VoiceChannelTransport::Create(*engine_->GetNetworkInterface(), networkChannel_,
                                               ipv6_, std::to_string(sessionId_));
    try {
        SetRTCPStatus(true);
        SetSendTelephoneEventPayloadType(kTelephoneEventPayloadType);
        receivePort_ = engine_->InitRecPort(
            [this](std::uint16_t port) { return transport_->SetLocalReceiver(port); },
            [] { return errno; });
    } catch (...) {
        transport_->Destroy();
        base_->DeleteChannel(networkChannel_);
        base_->DeleteChannel(localChannel_);
        --liveChannels_;
        throw;
    }
    ORLISK_LOG(g_voiceChannelChannel, orlisk::sev::debug)
        << "New VoiceChannel. Receiving port: " << receivePort_ << " Session ID: " << sessionId_;
    ++nextSessionId_;
}

template <typename Stop>
void VoiceChannel::StopLogged(bool& flag, Stop stop, const char* what) noexcept {
    try {
        if (flag) {
            flag = false;
            stop();
        }
    } catch (const GipsException& e) {
        ORLISK_LOG(g_voiceChannelChannel, orlisk::sev::error)
            << what << e.what() << " " << e.Code();
    } catch (const std::exception& e) {
        ORLISK_LOG(g_voiceChannelChannel, orlisk::sev::error) << what << e.what();
    }
}

VoiceChannel::~VoiceChannel() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    --liveChannels_;
    ORLISK_LOG(g_voiceChannelChannel, orlisk::sev::debug)
        << "Delete VoiceChannel."
        << " CallID: " << callId_ << "Nb channel: " << liveChannels_;
    StopLogged(
        playing_, [this] { base_->StopPlayout(networkChannel_); },
        "Caught exception when trying to stop playout: ");
    StopLogged(
        sending_, [this] { base_->StopSend(networkChannel_); },
        "Caught exception when trying to stop sending: ");
    StopLogged(
        listening_, [this] { base_->StopReceive(networkChannel_); },
        "Caught exception when trying to stop receiving: ");
    bool file = true;
    StopLogged(
        file, [this] { StopPlayingFile(); }, "Caught exception when trying to stop playing file: ");
    // The encryptor leaves the engine before its channel does, so no packet meets it half gone;
    // the receive thread stops asking it first.
    transport_->SetAuthenticityCheck(nullptr);
    encryptor_.reset();
    transport_->Destroy();
    base_->DeleteChannel(networkChannel_);
    base_->DeleteChannel(localChannel_);
    callId_.clear();
    keepAlive_.reset();
    transport_.reset();
    base_.reset();
    engine_.reset();
}

void VoiceChannel::Throw(const char* what) const { throw GipsException(what, base_->LastError()); }

void VoiceChannel::Check(int result, const char* what) const {
    if (result == -1) {
        Throw(what);
    }
}

void VoiceChannel::StartListen() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (!listening_) {
        Check(base_->StartReceive(networkChannel_), "Can't StartListen.");
        listening_ = true;
    }
}

void VoiceChannel::StopListen() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (listening_) {
        listening_ = false;
        Check(base_->StopReceive(networkChannel_), "Can't StopListen.");
    }
}

void VoiceChannel::StartSend() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (!sending_) {
        Check(base_->StartSend(networkChannel_), "Can't StartSend");
        sending_ = true;
    }
}

void VoiceChannel::StopSend() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (sending_) {
        sending_ = false;
        Check(base_->StopSend(networkChannel_), "Can't StopSend");
    }
}

void VoiceChannel::StartPlayout() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (!playing_) {
        Check(base_->StartPlayout(networkChannel_), "Can't StartPlayout");
        playing_ = true;
    }
}

void VoiceChannel::StopPlayout() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (playing_) {
        playing_ = false;
        Check(base_->StopPlayout(networkChannel_), "Can't StopPlayout");
    }
}

void VoiceChannel::Suspend() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    rememberedPlaying_ = playing_;
    rememberedSending_ = sending_;
    StopPlayout();
    StopSend();
}

void VoiceChannel::Resume() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (rememberedPlaying_) StartPlayout();
    if (rememberedSending_) StartSend();
}

void VoiceChannel::SetSendCodec(const EngineCodec& codec) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    Check(engine_->GetCodecInterface()->SetSendCodec(networkChannel_, ToCodecInst(codec)),
          "Could not SetSendCodec");
}

void VoiceChannel::SetRecPayloadType(const EngineCodec& codec) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    Check(engine_->GetCodecInterface()->SetRecPayloadType(networkChannel_, ToCodecInst(codec)),
          "Could not SetRecPayloadType");
}

void VoiceChannel::SetSendCNPayloadType(int payloadType, int frequencyHz) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    Check(engine_->GetCodecInterface()->SetSendCNPayloadType(networkChannel_, payloadType,
                                                             frequencyHz),
          "Can't SetSendCNPayloadType");
}

void VoiceChannel::SetExternalSendCodec(int payloadType, voe::IAudioEncoder* encoder) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    Check(engine_->GetCodecInterface()->SetExternalSendCodec(networkChannel_, payloadType, encoder),
          "Could not SetExternalSendCodec");
}

void VoiceChannel::SetExternalReceiveCodec(int payloadType, voe::IAudioDecoder* decoder,
                                           int sampleRateHz) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    Check(engine_->GetCodecInterface()->SetExternalReceiveCodec(networkChannel_, payloadType,
                                                                decoder, sampleRateHz),
          "Could not SetExternalReceiveCodec");
}

void VoiceChannel::SetSendTelephoneEventPayloadType(int payloadType) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    Check(engine_->GetDtmfInterface()->SetSendTelephoneEventPayloadType(
              networkChannel_, static_cast<unsigned char>(payloadType)),
          "Can't SetSendTelephoneEventPayloadType");
}

bool VoiceChannel::SelectCodec(const sip::SdpMedium& remote, EngineCodec& engineCodec,
                               sip::SdpCodec& remoteCodec, int& remotePort) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (remote.port() == 0) {
        return false;
    }
    remotePort = static_cast<int>(remote.port());
    const auto remoteCodecs = remote.codecs();
    const CodecNegotiator::SdpCodecs remoteList(remoteCodecs.begin(), remoteCodecs.end());
    const CodecNegotiator& negotiator = engine_->Negotiator();
    remoteCodec = CodecNegotiator::FindFirstMatchingCodec(
        remoteList, negotiator.GetSupportedVoiceCodecs(), nullptr);
    bool found = false;
    if (!remoteCodec.getName().empty()) {
        EngineCodec candidate;
        found = negotiator.FindEngineCodec(remoteCodec, candidate);
        if (found) {
            engineCodec = candidate;
        }
    }
    const int telephoneEvent = TelephoneEventType(remote);
    if (telephoneEvent >= 0) {
        SetSendTelephoneEventPayloadType(telephoneEvent);
    }
    SetSendCNPayloadTypes(remote);
    SetReceivePayloadTypes(remoteList, telephoneEvent);
    return found;
}

void VoiceChannel::SetSendCNPayloadTypes(const sip::SdpMedium& remote) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    for (const auto& codec : remote.codecs()) {
        if (codec.getName() == "CN" && (codec.getRate() == 16000 || codec.getRate() == 32000)) {
            SetSendCNPayloadType(codec.payloadType(), codec.getRate());
        }
    }
}

void VoiceChannel::SetReceivePayloadTypes(const std::list<sip::SdpCodec>& codecs,
                                          int telephoneEventType) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    for (const auto& codec : codecs) {
        const int type = codec.payloadType();
        if (type < 96 || type > 127 || type == telephoneEventType) {
            continue;
        }
        EngineCodec engineCodec;
        if (engine_->Negotiator().FindEngineCodec(codec, engineCodec)) {
            engineCodec.pltype = type;
            SetRecPayloadType(engineCodec);
        }
    }
}

int VoiceChannel::SendDTMF(int eventCode, bool outOfBand) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (!sending_) {
        return 0;
    }
    const int result = engine_->GetDtmfInterface()->SendTelephoneEvent(
        networkChannel_, eventCode, outOfBand, kDtmfLengthMs, kDtmfAttenuationDb);
    Check(result, "Can't SendDTMF");
    return result;
}

void VoiceChannel::SetInputMute(bool mute) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    Check(engine_->GetVolumeInterface()->SetInputMute(networkChannel_, mute), "Can't SetInputMute");
}

unsigned VoiceChannel::GetSpeechOutputLevel() const {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    unsigned level = 0;
    Check(engine_->GetVolumeInterface()->GetSpeechOutputLevel(networkChannel_, level),
          "GetSpeechOutputLevel");
    return level;
}

void VoiceChannel::SetRTCPStatus(bool enable) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    Check(engine_->GetRtpRtcpInterface()->SetRTCPStatus(networkChannel_, enable),
          "Can't SetRTCPStatus");
}

bool VoiceChannel::GetRTCPStatistics(RtcpStatistics& statistics) const {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    voe::CallStatistics stats;
    statistics = {};
    if (engine_->GetRtpRtcpInterface()->GetRTCPStatistics(networkChannel_, stats) == -1) {
        ORLISK_LOG_UC(g_rtcp, orlisk::sev::warning, UseCase(sessionId_, callId_).c_str())
            << "VoiceChannel::GetRTCPStatistics, GetRTCPStatistics returned an error: "
            << base_->LastError();
        return false;
    }
    statistics.fractionLost = stats.fractionLost;
    statistics.cumulativeLost = stats.cumulativeLost;
    statistics.extendedMax = stats.extendedMax;
    statistics.jitterSamples = stats.jitterSamples;
    statistics.rttMs = static_cast<int>(stats.rttMs);
    return true;
}

bool VoiceChannel::GetRemoteRTCPData(RemoteRtcpData& data) const {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    data = {};
    unsigned short fractionLost = 0;
    if (engine_->GetRtpRtcpInterface()->GetRemoteRTCPData(
            networkChannel_, data.ntpHigh, data.ntpLow, data.timestamp, data.playoutTimestamp,
            &data.jitter, &fractionLost) == -1) {
        ORLISK_LOG_UC(g_rtcp, orlisk::sev::trace, UseCase(sessionId_, callId_).c_str())
            << "VoiceChannel::GetRemoteRTCPData, GetRemoteRTCPData returned an error: "
            << base_->LastError();
        return false;
    }
    data.fractionLost = fractionLost;
    return true;
}

int VoiceChannel::PerceivedQuality(const RtcpStatistics& local, const RemoteRtcpData& remote) {
    return static_cast<int>(QualityOf(local, remote).quality);
}

int VoiceChannel::GetPerceivedQuality() const {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    RtcpStatistics local;
    RemoteRtcpData remote;
    if (!GetRTCPStatistics(local)) {
        return 0;
    }
    const std::wstring useCase = UseCase(sessionId_, callId_);
    const std::string rule(41, '-');
    ORLISK_LOG_UC(g_rtcp, orlisk::sev::trace, useCase.c_str())
        << rule << "\nGIPS Statistics:\nGetRTCPStatistics, fractionLost: " << local.fractionLost
        << ", cumulativeLost: " << local.cumulativeLost << ", extendedMax: " << local.extendedMax
        << ", jitterSamples: " << local.jitterSamples << ", RTT: " << local.rttMs;
    if (!GetRemoteRTCPData(remote)) {
        return 0;
    }
    ORLISK_LOG_UC(g_rtcp, orlisk::sev::trace, useCase.c_str())
        << "GIPS_GetRemoteRTCPData, NTP_high: " << remote.ntpHigh << ", NTP_low: " << remote.ntpLow
        << ", timeStamp: " << remote.timestamp << ", playoutTimeStamp: " << remote.playoutTimestamp
        << ", jitter: " << remote.jitter << ", fractionLost: " << remote.fractionLost;
    const Quality quality = QualityOf(local, remote);
    ORLISK_LOG_UC(g_rtcp, orlisk::sev::trace, useCase.c_str())
        << "Calculated statistics:\nLocal: localLossQuality: " << quality.localLoss
        << ", localJitterQuality: " << quality.localJitter
        << "\nRemote: remoteLossQuality: " << quality.remoteLoss
        << ", remoteJitterQuality: " << quality.remoteJitter
        << "\nPerceived quality: " << static_cast<unsigned>(quality.quality);
    ORLISK_LOG_UC(g_rtcp, orlisk::sev::trace, useCase.c_str()) << rule;
    return static_cast<int>(quality.quality);
}

void VoiceChannel::SetSendDestination(std::uint16_t port, const std::string& address) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (transport_->SetSendDestination(address, port) == -1) {
        Throw("Could not SetSendDestination");
    }
    keepAlive_ =
        std::make_unique<STUNPacketSender>(transport_, STUNPacketSender::kDefaultIntervalMs);
    keepAlive_->Start();
}

void VoiceChannel::SetRtpReceivedCallback(std::function<void()> callback) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    transport_->SetRtpReceivedCallback(std::move(callback));
}

void VoiceChannel::SetCallId(const std::wstring& callId) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    callId_ = callId;
    ORLISK_LOG(g_voiceChannelChannel, orlisk::sev::debug)
        << "VoiceChannel::SetCallId: LocalChannel ID: " << localChannel_
        << " RemoteChannel ID: " << networkChannel_ << " CallID: " << callId_;
    transport_->SetCallId(callId);
}

void VoiceChannel::PlayFile(const std::wstring& path) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (IsPlayingFile()) {
        return;
    }
    Check(base_->StartPlayout(localChannel_), "Can't StartPlayout");
    Check(engine_->GetFileInterface()->StartPlayingFileLocally(
              localChannel_, orlisk::ToNarrowString(path).c_str(), true, voe::kFileFormatWavFile,
              1.0f, 0, 0),
          "Can't StartPlayingFileLocally");
}

void VoiceChannel::StopPlayingFile() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (!IsPlayingFile()) {
        return;
    }
    Check(engine_->GetFileInterface()->StopPlayingFileLocally(localChannel_),
          "Can't StopPlayingFile");
    Check(base_->StopPlayout(localChannel_), "Can't StopPlayout");
}

bool VoiceChannel::IsPlayingFile() const {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    const int playing = engine_->GetFileInterface()->IsPlayingFileLocally(localChannel_);
    Check(playing, "Can't IsPlayingFile");
    return playing != 0;
}

sip::SdpContents VoiceChannel::CreateLocalSdp(const PreferedRTPEncryptionLevel& level,
                                              const RtpDirection& direction,
                                              const sip::SdpContents* remote) const {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sip::SdpContents body;
    sip::SdpSession& session = body.session();
    session.name() = "Orlisk Dialcraft+";
    const char* addressType = ipv6_ ? "IP6" : "IP4";
    sip::SdpSession::Origin& origin = session.origin();
    origin.user = "OrliskDialcraft+";
    origin.sessionId = static_cast<std::uint64_t>(sessionId_);
    origin.version = (static_cast<std::uint64_t>(orlisk::GetRandomNumber(0x7FFF)) << 16) +
                     static_cast<std::uint64_t>(orlisk::GetRandomNumber(0x7FFF));
    origin.addrType = addressType;
    origin.address = localAddress_;
    session.timings().push_back({});
    session.connection() = sip::SdpConnection(addressType, localAddress_);
    // An answer keeps the offer's transport and port 0 (RFC 3264 6); the offer's checks made
    // sure that an "RTP/SAVP" offer has a suite we can key.
    const sip::SdpMedium* offered =
        remote != nullptr ? CodecNegotiator::DecidingAudioMedium(*remote) : nullptr;
    const bool disabled = offered != nullptr && offered->port() == 0;
    const bool savp =
        offered != nullptr ? CodecNegotiator::IsSecureTransport(*offered) : level == kSrtpRequired;
    session.addMedium(
        sip::SdpMedium("audio", receivePort_, 1, savp ? kSecureTransport : kPlainTransport));
    const bool keysWanted = level != kSrtpNone && !disabled;
    if (keysWanted && !AddCryptoAttributes(body, remote) && (level == kSrtpRequired || savp)) {
        throw GipsException("Can't create SRTP keys", 0);
    }
    if (savp && !disabled && !HasCryptoAttribute(session.media().front())) {
        throw GipsException("Can't answer an SRTP offer without keys", 0);
    }
    sip::SdpContents local = engine_->Negotiator().GenerateNewSdpFromLocalSdp(body, remote);
    if (disabled) {
        CodecNegotiator::AnswerDisabled(local.session().media().front(), *offered);
    }
    ApplyAudioDirection(local, direction, remote);
    return local;
}

bool VoiceChannel::AddCryptoAttributes(sip::SdpContents& local,
                                       const sip::SdpContents* remote) const {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    const CodecNegotiator& negotiator = engine_->Negotiator();
    bool keys = true;
    const auto add = [&keys](sip::SdpMedium& medium, const std::string& tag,
                             const std::string& suite) {
        const auto material = GenerateRandomKeyMaterial();
        if (!material) {
            keys = false;
            return;
        }
        AddCryptoAttribute(medium, tag, suite, *material);
    };
    for (auto& medium : local.session().media()) {
        if (remote == nullptr) {
            int tag = 1;
            for (const SRTPCrypto& suite : negotiator.Suites()) {
                add(medium, std::to_string(tag++), suite.suite);
            }
            continue;
        }
        for (const auto& remoteMedium : remote->session().media()) {
            SRTPCrypto suite;
            if (remoteMedium.name() == medium.name() &&
                negotiator.FindCryptoSuite(remoteMedium, suite)) {
                add(medium, GetCryptoTag(suite.suite, remoteMedium), suite.suite);
            }
        }
    }
    if (!keys) {
        for (auto& medium : local.session().media()) {
            medium.clearAttribute("crypto");
        }
    }
    return keys;
}

bool VoiceChannel::EnableSrtp(const SRTPCrypto& suite, const std::string& localKey,
                              const std::string& remoteKey) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (encryptor_ && encryptor_->HasKeys(localKey, remoteKey)) {
        ORLISK_LOG(g_voiceChannelChannel, orlisk::sev::trace)
            << "we have an encryptor already, not creating a new one";
        return true;
    }
    if (encryptor_) {
        transport_->SetAuthenticityCheck(nullptr);  // waits for a check in progress
        encryptor_->disable();
    }
    encryptor_ =
        std::make_unique<ExternalSrtp>(*engine_->GetEncryptionInterface(), networkChannel_);
    ExternalSrtp* encryptor = encryptor_.get();
    // Only a packet that authenticated may move the media source (latching).
    transport_->SetAuthenticityCheck([encryptor] { return encryptor->LastInboundAuthentic(); });
    return encryptor_->enable(suite, localKey, remoteKey);
}

void VoiceChannel::DisableSrtp() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (encryptor_) {
        encryptor_->disable();
        transport_->SetAuthenticityCheck(nullptr);
    }
}

}  // namespace mdl
