#include "voiceengine/telephoneevent.h"

namespace voe {

void TelephoneEventPayload::Write(std::uint8_t* out) const {
    out[0] = event;
    out[1] = static_cast<std::uint8_t>((end ? 0x80 : 0) | (volume & 0x3F));
    out[2] = static_cast<std::uint8_t>(duration >> 8);
    out[3] = static_cast<std::uint8_t>(duration);
}

bool TelephoneEventPayload::Read(const std::uint8_t* data, std::size_t len,
                                 TelephoneEventPayload& out) {
    if (len < kSize) {
        return false;
    }
    out.event = data[0];
    out.end = (data[1] & 0x80) != 0;
    out.volume = data[1] & 0x3F;
    out.duration = static_cast<std::uint16_t>(data[2] << 8 | data[3]);
    return true;
}

}  // namespace voe
