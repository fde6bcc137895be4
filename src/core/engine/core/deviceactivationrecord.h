#pragma once

#include <string>

#include "engine/core/deviceactivationinfo.h"

namespace mdl {

// The device activation record as the server sends it and as the settings store keeps it under
// "/server/device-activation-info": a JSON object with the string members "userId", "ticket",
// "baseUrl" and "domain". Stateless; any thread.

// Reads the record from `json` (UTF-8). Malformed JSON throws the JSON reader's
// boost::property_tree::json_parser::json_parser_error; a missing member throws
// boost::property_tree::ptree_bad_path ("No such node"). Other members are ignored.
DeviceActivationInfo ParseActivationResponse(const std::string& json);

// The record as indented JSON text, one member per line in the order above, that
// ParseActivationResponse reads back unchanged.
std::wstring SerializeDeviceActivationInfo(const DeviceActivationInfo& info);

}  // namespace mdl
