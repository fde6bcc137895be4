#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "engine/media/enginecodec.h"
#include "engine/media/preferedrtpencryptionlevel.h"
#include "engine/media/rtpdirection.h"
#include "engine/media/srtpcrypto.h"
#include "orliskutils/threadchecker.h"
#include "sipstack/sdp/sdpcodec.h"

namespace sip {
class SdpContents;
class SdpMedium;
}  // namespace sip
namespace voe {
class IAudioDecoder;
class IAudioEncoder;
class VoEBase;
}  // namespace voe

namespace mdl {

class ExternalSrtp;
class STUNPacketSender;
class VoiceChannelTransport;
class VoiceEngine;

// The media half of one call: a network channel of the voice engine with its UDP transport,
// optional SRTP and STUN keep-alive, and a local channel that only plays files to the speaker.
// Applies negotiated codecs and payload types, starts and stops receiving, sending and
// playout, sends DTMF and rates the call's quality from RTCP. Engine failures throw
// GipsException with the operation and the engine's last error. Owned by the call's SDP
// channel; engine thread only.
class VoiceChannel {
public:
    // Throws std::invalid_argument for a local address that is no IP literal, GipsException
    // when an engine channel or a receive port cannot be had.
    VoiceChannel(std::shared_ptr<VoiceEngine> engine, const std::string& localAddress);
    ~VoiceChannel();
    VoiceChannel(const VoiceChannel&) = delete;
    VoiceChannel& operator=(const VoiceChannel&) = delete;

    void StartListen();
    void StopListen();
    void StartSend();
    void StopSend();
    void StartPlayout();
    void StopPlayout();
    // A hold: remembers and stops playout and sending (receiving goes on); Resume restarts them.
    void Suspend();
    void Resume();
    bool IsSending() const { return sending_; }
    bool IsPlaying() const { return playing_; }
    bool IsListening() const { return listening_; }

    void SetSendCodec(const EngineCodec& codec);
    void SetRecPayloadType(const EngineCodec& codec);
    void SetSendCNPayloadType(int payloadType, int frequencyHz);
    void SetExternalSendCodec(int payloadType, voe::IAudioEncoder* encoder);
    void SetExternalReceiveCodec(int payloadType, voe::IAudioDecoder* decoder, int sampleRateHz);
    void SetSendTelephoneEventPayloadType(int payloadType);

    // The first remote codec our voice codecs accept (remote order, RFC 3264 6.1), the engine
    // codec for it and the remote port; also applies the peer's telephone-event, comfort-noise
    // and dynamic payload types. False for a refused medium (port 0) or when nothing matches.
    bool SelectCodec(const sip::SdpMedium& remote, EngineCodec& engineCodec,
                     sip::SdpCodec& remoteCodec, int& remotePort);
    void SetSendCNPayloadTypes(const sip::SdpMedium& remote);
    void SetReceivePayloadTypes(const std::list<sip::SdpCodec>& codecs, int telephoneEventType);

    // RFC 4733 event (or an in-band tone) of 400 ms while sending; 0 without doing anything
    // otherwise.
    int SendDTMF(int eventCode, bool outOfBand);
    void SetInputMute(bool mute);
    unsigned GetSpeechOutputLevel() const;
    void SetRTCPStatus(bool enable);

    struct RtcpStatistics {
        unsigned fractionLost = 0;  // of 256
        unsigned cumulativeLost = 0;
        unsigned extendedMax = 0;
        unsigned jitterSamples = 0;
        int rttMs = 0;
    };
    struct RemoteRtcpData {
        unsigned ntpHigh = 0;
        unsigned ntpLow = 0;
        unsigned timestamp = 0;
        unsigned playoutTimestamp = 0;
        unsigned jitter = 0;
        unsigned fractionLost = 0;
    };
    // False (and zeros) when the engine has no figures.
    bool GetRTCPStatistics(RtcpStatistics& statistics) const;
    bool GetRemoteRTCPData(RemoteRtcpData& data) const;
    // 0..100 from both sides' loss and jitter; 0 without both sides' figures.
    int GetPerceivedQuality() const;
    static int PerceivedQuality(const RtcpStatistics& local, const RemoteRtcpData& remote);

    // Where RTP (and, to the port above, RTCP) goes: the peer's SDP address. Restarts the STUN
    // keep-alive towards it.
    void SetSendDestination(std::uint16_t port, const std::string& address);
    void SetRtpReceivedCallback(std::function<void()> callback);
    void SetCallId(const std::wstring& callId);

    void PlayFile(const std::wstring& path);
    void StopPlayingFile();
    bool IsPlayingFile() const;

    // The call's local SDP (RFC 4566): one "audio" medium on the receive port, SDES keys when
    // SRTP is offered or required, the engine's codecs (the ones matching `remote` in an
    // answer) and `direction`, narrowed by `remote`. An offer is "RTP/SAVP" when SRTP is
    // required; an answer keeps the transport of the offer, and its port 0 (then without keys).
    // Each body gets a new random origin version. Throws GipsException when SRTP is needed and
    // no keys could be made.
    sip::SdpContents CreateLocalSdp(const PreferedRTPEncryptionLevel& level,
                                    const RtpDirection& direction,
                                    const sip::SdpContents* remote) const;

    // SDES crypto attributes with fresh keys (RFC 4568 5.1): every supported suite in an offer
    // (no `remote`), the peer's matched suite under its tag in an answer. False, with no crypto
    // attribute left in `local`, when no key material could be made: SRTP cannot be offered.
    bool AddCryptoAttributes(sip::SdpContents& local, const sip::SdpContents* remote) const;

    // SRTP of the network channel with our and the peer's key material (Part of RFC 4568's
    // SDES); the same keys again keep the running encryptor. False when it cannot protect the
    // media: the caller must stop media then (packets are dropped meanwhile, never sent clear).
    bool EnableSrtp(const SRTPCrypto& suite, const std::string& localKey,
                    const std::string& remoteKey);
    void DisableSrtp();

    int SessionId() const { return sessionId_; }
    std::uint16_t ReceivePort() const { return receivePort_; }
    bool IsIpv6() const { return ipv6_; }
    const std::string& LocalAddress() const { return localAddress_; }
    int NetworkChannel() const { return networkChannel_; }

private:
    [[noreturn]] void Throw(const char* what) const;
    void Check(int result, const char* what) const;
    template <typename Stop>
    void StopLogged(bool& flag, Stop stop, const char* what) noexcept;

    static int nextSessionId_;
    static int liveChannels_;

    // Its home thread; the public entry points check it in debug builds.
    orlisk::ThreadChecker threadChecker_;
    int sessionId_;
    std::shared_ptr<VoiceEngine> engine_;
    bool ipv6_;  // set while localAddress_ is parsed
    std::string localAddress_;
    int networkChannel_ = -1;
    int localChannel_ = -1;
    bool playing_ = false;
    bool sending_ = false;
    bool listening_ = false;
    bool rememberedPlaying_ = false;
    bool rememberedSending_ = false;
    std::unique_ptr<ExternalSrtp> encryptor_;
    std::shared_ptr<voe::VoEBase> base_;
    std::shared_ptr<VoiceChannelTransport> transport_;
    std::unique_ptr<STUNPacketSender> keepAlive_;
    std::uint16_t receivePort_ = 0;
    std::wstring callId_ = L"?";
};

}  // namespace mdl
