#include "voiceengine/resampler.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <utility>

namespace voe {

Resampler::~Resampler() {
    if (state_ != nullptr) {
        speex_resampler_destroy(state_);
    }
}

Resampler::Resampler(Resampler&& other) noexcept
    : state_(other.state_), inRateHz_(other.inRateHz_), outRateHz_(other.outRateHz_) {
    other.state_ = nullptr;
}

Resampler& Resampler::operator=(Resampler&& other) noexcept {
    std::swap(state_, other.state_);
    std::swap(inRateHz_, other.inRateHz_);
    std::swap(outRateHz_, other.outRateHz_);
    return *this;
}

bool Resampler::Configure(int inRateHz, int outRateHz, int quality) {
    if (state_ != nullptr && inRateHz == inRateHz_ && outRateHz == outRateHz_) {
        return true;
    }
    if (state_ != nullptr) {
        speex_resampler_destroy(state_);
        state_ = nullptr;
    }
    inRateHz_ = inRateHz;
    outRateHz_ = outRateHz;
    if (inRateHz == outRateHz) {
        return true;
    }
    int err = 0;
    state_ = speex_resampler_init(1, static_cast<spx_uint32_t>(inRateHz),
                                  static_cast<spx_uint32_t>(outRateHz), quality, &err);
    if (state_ != nullptr) {
        speex_resampler_skip_zeros(state_);
    }
    return state_ != nullptr;
}

std::size_t Resampler::Process(const std::int16_t* in, std::size_t count, std::int16_t* out,
                               std::size_t capacity) {
    if (state_ == nullptr) {
        const std::size_t n = std::min(count, capacity);
        std::copy_n(in, n, out);
        return n;
    }
    auto inLen = static_cast<spx_uint32_t>(count);
    auto outLen = static_cast<spx_uint32_t>(capacity);
    speex_resampler_process_int(state_, 0, in, &inLen, out, &outLen);
    return outLen;
}

std::size_t Resampler::InputLatency() const {
    return state_ == nullptr ? 0
                             : static_cast<std::size_t>(speex_resampler_get_input_latency(state_));
}

std::vector<std::int16_t> Resampler::ConvertAll(const std::vector<std::int16_t>& in, int inRateHz,
                                                int outRateHz, int quality) {
    Resampler resampler;
    if (!resampler.Configure(inRateHz, outRateHz, quality)) {
        return {};
    }
    const std::size_t wanted =
        in.size() * static_cast<std::size_t>(outRateHz) / static_cast<std::size_t>(inRateHz);
    std::vector<std::int16_t> padded(in);
    padded.resize(in.size() + resampler.InputLatency() + 1, 0);
    std::vector<std::int16_t> out(wanted + 64);
    out.resize(resampler.Process(padded.data(), padded.size(), out.data(), out.size()));
    out.resize(std::min(out.size(), wanted));
    return out;
}

}  // namespace voe
