/*
 * Expands a repeating presence into one copy per instance: GetInstancePresences walks the
 * instances and MakeInstancePresence builds each copy.
 */
#include "engine/presence/presence.h"

namespace mdl::presence {

std::vector<std::shared_ptr<Presence>> Presence::GetInstancePresences() const {
    std::vector<std::shared_ptr<Presence>> presences;
    presences.reserve(instances.size());
    for (const auto& instance : instances) presences.push_back(MakeInstancePresence(*instance));
    return presences;
}

std::shared_ptr<Presence> Presence::MakeInstancePresence(const PresenceInstance& instance) const {
    auto copy = std::make_shared<Presence>(*this);
    // The copy drops the instance list but still shares the recurrence object, so its frequency
    // remains that of the series.
    copy->instances.clear();
    copy->instanceId = instance.instanceId;
    copy->seriesStart = start;
    copy->seriesEnd = end;
    copy->start = instance.start;
    copy->end = instance.end;
    copy->deleted = instance.deleted;
    return copy;
}

}  // namespace mdl::presence
