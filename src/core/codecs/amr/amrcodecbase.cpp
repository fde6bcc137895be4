#include "codecs/amr/amrcodecbase.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "codecs/amr/audiodecoderamrbase.h"
#include "codecs/amr/audioencoderamrbase.h"
#include "codecs/amr/fmtpparameters.h"

namespace mdl {

namespace {

unsigned long ReadNumber(const std::string& name, const std::string& value) {
    const auto number = ParseUnsignedDecimal(value);
    if (!number) {
        throw std::invalid_argument("AMR format parameter " + name + " is not a number: " + value);
    }
    return *number;
}

// The greatest entry of a "mode-set" list, compared as text as the entries are single digits.
std::string GreatestModeSetEntry(std::string_view modeSet) {
    std::string greatest;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= modeSet.size(); ++i) {
        if (i == modeSet.size() || modeSet[i] == ',') {
            const std::string piece(modeSet.substr(start, i - start));
            if (!piece.empty() && piece > greatest) {
                greatest = piece;
            }
            start = i + 1;
        }
    }
    return greatest;
}

}  // namespace

AmrCodecBase::AmrCodecBase(int payloadType, std::unique_ptr<voe::AudioEncoderAmrBase> encoder,
                           std::unique_ptr<voe::AudioDecoderAmrBase> decoder)
    : encoder_(std::move(encoder)), decoder_(std::move(decoder)), payloadType_(payloadType) {
    decoder_->SetModeRequestListener(encoder_.get());
}

AmrCodecBase::~AmrCodecBase() {
    decoder_->SetModeRequestListener(nullptr);
    decoder_.reset();
    encoder_.reset();
}

int AmrCodecBase::GetSampleRate() const { return encoder_->SampleRateHz(); }

void AmrCodecBase::ApplyFormatParameters(std::string_view text, int defaultMode) {
    FmtpParameters parameters;
    ParseFmtpParameters(text, parameters);
    bool octetAligned = false;
    if (const auto it = parameters.find("octet-align"); it != parameters.end()) {
        octetAligned = ReadNumber(it->first, it->second) == 1;
    }
    encoder_->SetOctetAligned(octetAligned);
    decoder_->SetOctetAligned(octetAligned);
    int mode = defaultMode;
    if (const auto it = parameters.find("mode-set"); it != parameters.end()) {
        const unsigned long greatest = ReadNumber(it->first, GreatestModeSetEntry(it->second));
        // A mode beyond any codec's range is stored as such and changes no bit rate.
        mode = static_cast<int>(std::min<unsigned long>(greatest, 255));
    }
    encoder_->SetMode(mode);
}

}  // namespace mdl
