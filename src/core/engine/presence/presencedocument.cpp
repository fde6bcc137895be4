/*
 * Flattens the schedule: presences without a frequency pass through as they are, and a repeating
 * one without instances contributes nothing.
 */
#include "engine/presence/presencedocument.h"

#include <set>

namespace mdl::presence {

std::list<std::shared_ptr<Presence>> PresenceDocument::GetPresences() const {
    // Ordered by pointer, so a presence listed twice comes out once.
    std::set<std::shared_ptr<Presence>> taken;
    for (const auto& presence : presences) {
        if (presence->recurrence->frequency == Frequency::None) {
            taken.insert(presence);
            continue;
        }
        for (auto& instance : presence->GetInstancePresences()) taken.insert(std::move(instance));
    }
    return {taken.begin(), taken.end()};
}

}  // namespace mdl::presence
