#pragma once

// Where the headset simulator process serves the simulated Jabra headsets on the session bus.
namespace jabrasim::bus {

constexpr const char* kName = "org.dialcraft.HeadsetSim";
constexpr const char* kPath = "/org/dialcraft/HeadsetSim/jabra";
constexpr const char* kInterface = "org.dialcraft.HeadsetSim";

}  // namespace jabrasim::bus
