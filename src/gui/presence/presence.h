#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "engine/presence/presence.h"

namespace gui {

// The future presence dialog's copy of the event open in its editor: the event, shared with the
// month list, and the offset east of UTC of the event's own zone once the server told it.
struct Presence {
    explicit Presence(std::shared_ptr<mdl::presence::Presence> event)
        : presence(std::move(event)) {}
    virtual ~Presence() = default;

    const std::shared_ptr<mdl::presence::Presence>& GetPresence() const { return presence; }

    std::shared_ptr<mdl::presence::Presence> presence;
    std::optional<long> utcOffsetMs;
};

}  // namespace gui
