#include "voiceengine/waveformplc.h"

#include <algorithm>

// spandsp headers need its basic types first.
#include <spandsp/telephony.h>

#include <spandsp/plc.h>

namespace voe {
namespace {
plc_state_t* State(void* p) { return static_cast<plc_state_t*>(p); }
}  // namespace

WaveformPlc::WaveformPlc() : state_(plc_init(nullptr)) {}

WaveformPlc::~WaveformPlc() { plc_free(State(state_)); }

static_assert(PLC_HISTORY_LEN == 280);

void WaveformPlc::Reset() {
    plc_init(State(state_));
    history_.fill(0);
    inGap_ = false;
}

void WaveformPlc::Rx(std::int16_t* samples, std::size_t count) {
    plc_rx(State(state_), samples, static_cast<int>(count));  // smooths the end of a gap
    inGap_ = false;
    if (count >= kHistory) {
        std::copy_n(samples + count - kHistory, kHistory, history_.data());
    } else {
        std::copy(history_.begin() + static_cast<std::ptrdiff_t>(count), history_.end(),
                  history_.begin());
        std::copy_n(samples, count, history_.end() - static_cast<std::ptrdiff_t>(count));
    }
}

void WaveformPlc::FillIn(std::int16_t* samples, std::size_t count) {
    if (!inGap_) {
        std::array<std::int16_t, kHistory> aligned = history_;
        plc_rx(State(state_), aligned.data(), static_cast<int>(aligned.size()));
        inGap_ = true;
    }
    plc_fillin(State(state_), samples, static_cast<int>(count));
}

}  // namespace voe
