#pragma once

#include <chrono>
#include <cstdint>

namespace mdl::headset {

// What the built-in headset clients present when they start, and what tells them apart from
// the vendors' own integrations.
constexpr std::int32_t kClientType = 1;
constexpr const char* kVendorName = "Varno";
constexpr const char* kJabraClientId = "varno-jabra-headset";
constexpr const char* kPlantronicsClientId = "varno-plantronics-headset";
constexpr const char* kJabraWord = "jabra";
constexpr const char* kPlantronicsWord = "plantronics";
// A request the engine does not answer in time fails, so exit never waits on a headset button.
constexpr std::chrono::milliseconds kRequestTimeout{5000};

}  // namespace mdl::headset
