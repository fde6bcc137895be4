#include "voiceengine/waveformplc.h"

// spandsp headers need its basic types first.
#include <spandsp/telephony.h>

#include <spandsp/plc.h>

namespace voe {
namespace {
plc_state_t* State(void* p) { return static_cast<plc_state_t*>(p); }
}  // namespace

WaveformPlc::WaveformPlc() : state_(plc_init(nullptr)) {}

WaveformPlc::~WaveformPlc() { plc_free(State(state_)); }

void WaveformPlc::Reset() { plc_init(State(state_)); }

void WaveformPlc::Rx(std::int16_t* samples, std::size_t count) {
    plc_rx(State(state_), samples, static_cast<int>(count));
}

void WaveformPlc::FillIn(std::int16_t* samples, std::size_t count) {
    plc_fillin(State(state_), samples, static_cast<int>(count));
}

}  // namespace voe
