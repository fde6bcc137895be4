#pragma once

#include <string>

#include "engine/core/deviceactivationinfo.h"

namespace mdl {

// Signs a device in by activation and reads the server's activation replies. Its reader is
// stateless and may be used from any thread.
class DeviceActivationManager {
public:
    // Fills `info` from the JSON object `json` (UTF-8) with the keys "userId", "ticket",
    // "baseUrl" and "domain". Malformed JSON throws the JSON reader's
    // boost::property_tree::json_parser::json_parser_error; a missing key throws
    // boost::property_tree::ptree_bad_path ("No such node"). `info` is changed only on success.
    static void ParseActivationResponse(DeviceActivationInfo& info, const std::string& json);
};

}  // namespace mdl
