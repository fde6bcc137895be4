#include "voiceengine/dtmftonegenerator.h"

#include <spandsp.h>

#include <algorithm>

namespace voe {

namespace {
constexpr char kDigits[] = "0123456789*#ABCD";
}

DtmfToneGenerator::DtmfToneGenerator(int rateHz) : state_(dtmf_tx_init(nullptr)) {
    resampler_.Configure(kToneRateHz, rateHz);
}

DtmfToneGenerator::~DtmfToneGenerator() { dtmf_tx_free(state_); }

void DtmfToneGenerator::SetRate(int rateHz) {
    resampler_.Configure(kToneRateHz, rateHz);
    remaining_ = 0;
    fifoCount_ = 0;
}

bool DtmfToneGenerator::Start(int event, int lengthMs, int attenuationDb) {
    if (state_ == nullptr || event < 0 || event >= static_cast<int>(sizeof(kDigits) - 1)) {
        return false;
    }
    // A fresh transmitter drops whatever tone the previous one still had queued.
    dtmf_tx_init(state_);
    dtmf_tx_set_level(state_, -attenuationDb, 0);
    dtmf_tx_set_timing(state_, lengthMs, 0);
    dtmf_tx_put(state_, &kDigits[event], 1);
    remaining_ = lengthMs * kToneRateHz / 1000;
    fifoCount_ = 0;
    return true;
}

bool DtmfToneGenerator::Generate(std::int16_t* out, std::size_t count) {
    if (remaining_ <= 0 && fifoCount_ == 0) {
        return false;
    }
    count = std::min<std::size_t>(count, fifo_.size() / 2);
    while (fifoCount_ < count && remaining_ > 0) {
        std::array<std::int16_t, kToneRateHz / 100> tone{};
        const int n = std::min<int>(remaining_, static_cast<int>(tone.size()));
        const int made = dtmf_tx(state_, tone.data(), n);
        remaining_ = made > 0 ? remaining_ - n : 0;
        fifoCount_ += resampler_.Process(tone.data(), static_cast<std::size_t>(n),
                                         fifo_.data() + fifoCount_, fifo_.size() - fifoCount_);
    }
    const std::size_t n = std::min(count, fifoCount_);
    std::copy_n(fifo_.data(), n, out);
    std::fill(out + n, out + count, std::int16_t{0});
    std::copy(fifo_.data() + n, fifo_.data() + fifoCount_, fifo_.data());
    fifoCount_ -= n;
    return true;
}

}  // namespace voe
