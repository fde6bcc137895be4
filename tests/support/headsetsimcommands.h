#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

namespace testsupport {

// The headset simulator's log of what the program told its headsets, oldest first, one
// "command value" line each (value 1 or 0).
inline std::vector<std::string> HeadsetSimCommands(sdbus::IProxy& sim) {
    std::vector<sdbus::Struct<std::uint16_t, std::string, bool, std::uint64_t>> rows;
    sim.callMethod("Commands").onInterface("org.dialcraft.HeadsetSim").storeResultsTo(rows);
    std::vector<std::string> lines;
    for (const auto& row : rows)
        lines.push_back(std::get<1>(row) + (std::get<2>(row) ? " 1" : " 0"));
    return lines;
}

}  // namespace testsupport
