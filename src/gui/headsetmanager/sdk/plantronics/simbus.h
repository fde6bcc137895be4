#pragma once

// Where the headset simulator process serves the second maker's simulated headsets on the
// session bus.
namespace spokessim::bus {

constexpr const char* kName = "org.dialcraft.HeadsetSim";
constexpr const char* kPath = "/org/dialcraft/HeadsetSim/plantronics";
constexpr const char* kInterface = "org.dialcraft.HeadsetSim.Plantronics";

}  // namespace spokessim::bus
