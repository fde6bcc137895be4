#include "engine/media/codecnegotiator.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "codecs/amr/fmtpparameters.h"
#include "engine/media/sdescrypto.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"

namespace mdl {

namespace {

orlisk::LogChannel g_codecNegotiatorChannel(L"voiceengine");

// Payload types of the engine's codecs (and the program's AMR entries), best first. Opus is
// offered as opus/48000/2, the only form RFC 7587 allows.
constexpr int kPreference[] = {120, 104, 103, 102, 9, 115, 114, 0, 8, 13, 98, 99, 106};

// What this program offers for its AMR coders: bandwidth-efficient, no redundancy.
constexpr const char* kAmrParameters = "mode-change-capability=2; max-red=0";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

std::wstring Widen(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

int PreferenceRank(int payloadType) {
    const auto* it = std::find(std::begin(kPreference), std::end(kPreference), payloadType);
    return it == std::end(kPreference) ? -1 : static_cast<int>(it - std::begin(kPreference));
}

// The suite token of a crypto attribute value ("<tag> <suite> <key params> ..."), RFC 4568 9.1.
std::string SuiteOf(const std::string& value) {
    const std::size_t tagEnd = value.find_first_of(" \t");
    if (tagEnd == std::string::npos) {
        return {};
    }
    const std::size_t start = value.find_first_not_of(" \t", tagEnd);
    if (start == std::string::npos) {
        return {};
    }
    return value.substr(start, value.find_first_of(" \t", start) - start);
}

}  // namespace

const sip::SdpMedium* CodecNegotiator::DecidingAudioMedium(const sip::SdpContents& body) {
    const sip::SdpMedium* disabled = nullptr;
    for (const sip::SdpMedium& medium : body.session().media()) {
        if (medium.name() != "audio") {
            continue;
        }
        if (medium.port() != 0) {
            return &medium;
        }
        if (disabled == nullptr) {
            disabled = &medium;
        }
    }
    return disabled;
}

CodecNegotiator::CodecNegotiator(std::vector<EngineCodec> engineCodecs,
                                 std::set<std::wstring> provisioned, std::vector<SRTPCrypto> suites)
    : engineCodecs_(std::move(engineCodecs)),
      provisioned_(std::move(provisioned)),
      suites_(std::move(suites)),
      supported_(SupportedCodecs()),
      supportedVoice_(supported_) {
    supportedVoice_.remove_if([](const SdpCodec& codec) {
        const std::string name = Lower(codec.getName());
        return name == "telephone-event" || name == "cn";
    });
}

CodecNegotiator::SdpCodecs CodecNegotiator::SupportedCodecs() const {
    SdpCodecs codecs;
    for (const EngineCodec& engineCodec : engineCodecs_) {
        const std::string name = Lower(engineCodec.plname);
        if (provisioned_.count(Widen(name)) == 0) {
            continue;
        }
        // G722's RTP clock is 8000 although it samples at 16000 (RFC 3551 4.5.2).
        const int clock = name == "g722" ? 8000 : engineCodec.plfreq;
        const std::string channels =
            engineCodec.channels > 1 ? std::to_string(engineCodec.channels) : std::string();
        codecs.emplace_back(engineCodec.plname, clock, engineCodec.pltype, "", channels);
    }
    if (provisioned_.count(L"amr") != 0) {
        codecs.emplace_back("AMR", 8000, 114, kAmrParameters);
    }
    if (provisioned_.count(L"amr-wb") != 0) {
        codecs.emplace_back("AMR-WB", 16000, 115, kAmrParameters);
    }
    SortCodecsByPreference(codecs);
    return codecs;
}

void CodecNegotiator::SortCodecsByPreference(SdpCodecs& codecs) {
    codecs.remove_if([](const SdpCodec& codec) { return PreferenceRank(codec.payloadType()) < 0; });
    codecs.sort([](const SdpCodec& a, const SdpCodec& b) {
        return PreferenceRank(a.payloadType()) < PreferenceRank(b.payloadType());
    });
}

bool CodecNegotiator::IsAcceptableAmrCodec(const SdpCodec& codec) {
    const std::string name = Lower(codec.getName());
    if (name != "amr" && name != "amr-wb") {
        return true;
    }
    return IsAcceptableAmrParameters(codec.parameters());
}

CodecNegotiator::SdpCodecs CodecNegotiator::MatchCodecs(const SdpCodecs& ours,
                                                        const SdpCodecs& remote) {
    SdpCodecs matched;
    for (const SdpCodec& theirs : remote) {
        for (const SdpCodec& mine : ours) {
            if (theirs == mine && IsAcceptableAmrCodec(theirs)) {
                matched.push_back(theirs);
            }
        }
    }
    return matched;
}

CodecNegotiator::SdpCodec CodecNegotiator::FindFirstMatchingCodec(const SdpCodecs& remote,
                                                                  const SdpCodecs& ours,
                                                                  SdpCodec* ourCodec) {
    for (const SdpCodec& theirs : remote) {
        for (const SdpCodec& mine : ours) {
            if (theirs == mine && IsAcceptableAmrCodec(theirs)) {
                if (ourCodec != nullptr) {
                    *ourCodec = mine;
                }
                return theirs;
            }
        }
    }
    return SdpCodec();
}

bool CodecNegotiator::FindEngineCodec(const SdpCodec& codec, EngineCodec& engineCodec) const {
    const std::string name = Lower(codec.getName());
    for (const EngineCodec& candidate : engineCodecs_) {
        if (Lower(candidate.plname) != name) {
            continue;
        }
        if (candidate.plfreq == codec.getRate() || (name == "g722" && codec.getRate() == 8000)) {
            engineCodec = candidate;
            engineCodec.pltype = codec.payloadType();
            return true;
        }
    }
    return false;
}

sip::SdpContents CodecNegotiator::GenerateNewSdpFromLocalSdp(sip::SdpContents local,
                                                             const sip::SdpContents* remote) const {
    ORLISK_LOG(g_codecNegotiatorChannel, orlisk::sev::debug)
        << L"VoiceEngine::GenerateNewSdpFromLocalSdp";
    for (sip::SdpMedium& medium : local.session().media()) {
        if (medium.name() != "audio") {
            // Refused (RFC 3264 6): port 0. The formats stay, as an m= line needs one.
            medium.setPort(0);
            continue;
        }
        std::optional<SdpCodecs> codecs;
        if (remote == nullptr) {
            codecs = GetSupportedCodecs();
        } else {
            for (const sip::SdpMedium& remoteMedium : remote->session().media()) {
                if (remoteMedium.name() == medium.name()) {
                    codecs = MatchCodecs(GetSupportedCodecs(), remoteMedium.codecs());
                }
            }
        }
        if (codecs) {
            medium.clearCodecs();
            for (const SdpCodec& codec : *codecs) {
                medium.addCodec(codec);
            }
        }
    }
    local.markChanged();
    return local;
}

bool CodecNegotiator::FindCryptoSuite(const sip::SdpMedium& medium, SRTPCrypto& suite) const {
    for (const std::string& value : medium.getValues("crypto")) {
        const std::string named = SuiteOf(value);
        for (const SRTPCrypto& supported : suites_) {
            // A suite counts only with the key that media execution will take for it, so that
            // an offer is never answered with keys that cannot start.
            if (named == supported.suite &&
                DecodeCryptoKey(GetCryptoKey(supported.suite, medium))) {
                suite = supported;
                return true;
            }
        }
    }
    return false;
}

bool CodecNegotiator::IsMediaPossible(const sip::SdpContents& body,
                                      const PreferedRTPEncryptionLevel& level) const {
    const sip::SdpMedium* audio = DecidingAudioMedium(body);
    if (audio == nullptr) {
        return false;
    }
    if (audio->port() == 0) {
        return true;
    }
    const bool codecs =
        FindFirstMatchingCodec(audio->codecs(), GetSupportedVoiceCodecs()).payloadType() != -1;
    // An answer keeps the offer's transport (RFC 3264 6): "RTP/SAVP" is served with SRTP or
    // not at all, and never when SRTP is off.
    const bool savp = IsSecureTransport(*audio);
    if (savp && level == kSrtpNone) {
        return false;
    }
    SRTPCrypto suite;
    const bool crypto = FindCryptoSuite(*audio, suite);
    return codecs && (crypto || (level != kSrtpRequired && !savp));
}

void CodecNegotiator::AnswerDisabled(sip::SdpMedium& ours, const sip::SdpMedium& offered) {
    ours.setPort(0);
    ours.clearAttribute("crypto");
    if (ours.getFormats().empty()) {
        for (const std::string& format : offered.getFormats()) {
            ours.addFormat(format);
        }
    }
}

bool CodecNegotiator::IsSecureTransport(const sip::SdpMedium& medium) {
    return medium.protocol() == kSecureTransport;
}

}  // namespace mdl
