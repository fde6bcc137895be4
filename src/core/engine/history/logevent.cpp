/*
 * Folds an event's fields into one hash value.
 */
#include "engine/history/logevent.h"

#include <boost/container_hash/hash.hpp>

namespace mdl {

std::size_t LogEventHash::operator()(const LogEvent& event) const {
    std::size_t seed = 0;
    // The list holds pointers because an initializer list of the strings themselves would copy all
    // eight on each call.
    for (const auto* text : {&event.id, &event.type, &event.date, &event.time, &event.name,
                             &event.destination, &event.duration, &event.remotePartyUri}) {
        boost::hash_combine(seed, *text);
    }
    boost::hash_combine(seed, event.isRead);
    return seed;
}

}  // namespace mdl
