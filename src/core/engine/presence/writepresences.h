#pragma once

#include <string>

#include "engine/presence/presencedocument.h"

namespace mdl::presence {

// The UTF-8 text the server takes for new and changed presences: the XML declaration, then one
// `presence` element per presence of the document, with no root element and no white space.
// Server-owned fields (ids, instances, calendar details) are never written. Throws
// std::out_of_range for a presence whose start or end is +/- infinity.
std::string WritePresences(const PresenceDocument& document);

}  // namespace mdl::presence
