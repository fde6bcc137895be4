#pragma once

#include <cstddef>
#include <string>

namespace mdl {

// One codec of the voice engine's codec list, as the engine reports it (field names as the
// engine's codec record has them): payload type, name, sample rate, packet size, channels and
// bit rate. For G722 `plfreq` is the codec's 16000 although its RTP clock is 8000. A value type.
struct EngineCodec {
    int pltype = -1;
    std::string plname;
    int plfreq = 0;
    int pacsize = 0;
    std::size_t channels = 1;
    int rate = 0;
};

}  // namespace mdl
