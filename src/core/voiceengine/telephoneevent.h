#pragma once

#include <cstddef>
#include <cstdint>

namespace voe {

// The clock telephone events are offered with (telephone-event/8000) and their durations count in.
constexpr int kTelephoneEventClockHz = 8000;

// The RFC 4733 section 2.3 event payload: event code, end bit, volume (-dBm0) and duration in
// RTP clock units since the event's timestamp.
struct TelephoneEventPayload {
    static constexpr std::size_t kSize = 4;

    std::uint8_t event = 0;
    bool end = false;
    std::uint8_t volume = 0;  // 0..63
    std::uint16_t duration = 0;

    void Write(std::uint8_t* out) const;
    // False when the payload is shorter than kSize.
    static bool Read(const std::uint8_t* data, std::size_t len, TelephoneEventPayload& out);
};

}  // namespace voe
