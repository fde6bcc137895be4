#pragma once

namespace mdl::timezone {

// The server's answer to an offset question: the zone's offset at the moment asked.
struct OffsetWhenDocument {
    long offset = 0;
};

}  // namespace mdl::timezone
