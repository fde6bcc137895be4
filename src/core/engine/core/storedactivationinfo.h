#pragma once

#include <optional>

#include "engine/core/deviceactivationinfo.h"

namespace mdl {

class ISettingsManager;

// The device activation record the settings store holds, when it holds one with a ticket;
// otherwise (none stored, unreadable, empty ticket) nothing. Never throws.
std::optional<DeviceActivationInfo> StoredActivationInfo(const ISettingsManager& settings);

}  // namespace mdl
