#pragma once

#include <list>
#include <set>
#include <string>
#include <vector>

#include "engine/media/enginecodec.h"
#include "engine/media/preferedrtpencryptionlevel.h"
#include "engine/media/srtpcrypto.h"
#include "sipstack/sdp/sdpcontents.h"

namespace mdl {

inline constexpr const char* kSecureTransport = "RTP/SAVP";
inline constexpr const char* kPlainTransport = "RTP/AVP";

// Decides which audio codecs a call offers and accepts, which engine codec serves a negotiated
// SDP codec, and whether a peer's SRTP suite is supported. Pure functions of what the voice
// engine adapter holds (the engine's codec list, the codec names the server provisioned, the
// supported suites) and of the SDP bodies given. Owned by the adapter; GUI (engine) thread.
class CodecNegotiator {
public:
    using SdpCodec = sip::SdpCodec;
    using SdpCodecs = std::list<SdpCodec>;

    // `provisioned` holds lower-case codec names; their order never matters.
    CodecNegotiator(std::vector<EngineCodec> engineCodecs, std::set<std::wstring> provisioned,
                    std::vector<SRTPCrypto> suites);

    // The codecs to offer, best first (RFC 3264 5.1): engine codecs whose name is provisioned,
    // the program's own AMR-WB and AMR when provisioned, ordered by the preference table.
    const SdpCodecs& GetSupportedCodecs() const { return supported_; }
    // The same without telephone-event and comfort noise.
    const SdpCodecs& GetSupportedVoiceCodecs() const { return supportedVoice_; }
    // Drops codecs whose payload type the preference table does not know and sorts the rest by
    // it, keeping the order of equals.
    static void SortCodecsByPreference(SdpCodecs& codecs);

    // The remote codecs, in the remote order and as the remote wrote them, that equal one of
    // ours and pass the AMR rule: the codec list of an answer (RFC 3264 6.1).
    static SdpCodecs MatchCodecs(const SdpCodecs& ours, const SdpCodecs& remote);
    // The first such remote codec (and, when `ourCodec` is given, the one of ours it matched),
    // or the empty codec (no name, rate 0, payload type -1).
    static SdpCodec FindFirstMatchingCodec(const SdpCodecs& remote, const SdpCodecs& ours,
                                           SdpCodec* ourCodec = nullptr);
    // AMR and AMR-WB codecs must pass IsAcceptableAmrParameters; other codecs always do.
    static bool IsAcceptableAmrCodec(const SdpCodec& codec);

    // The engine codec that serves `codec`, with the SDP payload type; false when none does
    // (the AMR codecs are not engine codecs).
    bool FindEngineCodec(const SdpCodec& codec, EngineCodec& engineCodec) const;

    // The local body with its audio codecs set: the supported codecs for an offer, the matched
    // codecs for an answer to `remote`. Other media are refused (port 0, no formats).
    sip::SdpContents GenerateNewSdpFromLocalSdp(sip::SdpContents local,
                                                const sip::SdpContents* remote) const;

    // The first supported suite that one of the medium's crypto attributes names with a key
    // that can be used (RFC 4568 inline key material of the suite's length).
    bool FindCryptoSuite(const sip::SdpMedium& medium, SRTPCrypto& suite) const;
    // Whether media can be set up with the peer that sent `body`: its first audio medium that
    // is not disabled has a codec we accept, and a usable suite when SRTP is required or the
    // medium's transport is "RTP/SAVP" (which SRTP off refuses). A body whose audio is all
    // disabled is possible: it is answered disabled and starts no media.
    bool IsMediaPossible(const sip::SdpContents& body,
                         const PreferedRTPEncryptionLevel& level) const;
    // The peer's audio medium that a call's media follow: the first one not disabled (port 0),
    // else the first disabled one, which is answered disabled (RFC 3264 6); null without audio.
    static const sip::SdpMedium* DecidingAudioMedium(const sip::SdpContents& body);
    // Makes `ours` the answer to the disabled stream `offered` (RFC 3264 6): port 0, no keys,
    // and the offer's formats when none of ours matched, as an "m=" line needs one (RFC 4566).
    static void AnswerDisabled(sip::SdpMedium& ours, const sip::SdpMedium& offered);
    // Whether the medium's transport is SRTP's ("RTP/SAVP", RFC 3711).
    static bool IsSecureTransport(const sip::SdpMedium& medium);

    const std::vector<SRTPCrypto>& Suites() const { return suites_; }

private:
    SdpCodecs SupportedCodecs() const;

    std::vector<EngineCodec> engineCodecs_;
    std::set<std::wstring> provisioned_;
    std::vector<SRTPCrypto> suites_;
    // Made once: every call asks for them several times while it is set up, and the inputs
    // never change.
    SdpCodecs supported_;
    SdpCodecs supportedVoice_;
};

}  // namespace mdl
