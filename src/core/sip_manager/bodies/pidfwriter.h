#pragma once

#include <ostream>

namespace mdl {

class PidfContents;

// Writes the part of a presence document the program publishes: the entity, the tuples with
// their status and capabilities, the devices that have a device id, and the person's note,
// activity (with until and available) and role. Returns `out`.
std::ostream& WritePidf(std::ostream& out, const PidfContents& document);

}  // namespace mdl
