#pragma once

#include <cstdint>
#include <string>

namespace mdl::callcontrol {

// How a call-control request ended: the transfer result code and the HTTP status, with the
// texts of the server's error reply when it refused.
struct OperationResult {
    std::int32_t transferCode = 0;
    std::int32_t httpStatus = 0;
    std::wstring fieldName;
    std::wstring code;
    std::wstring description;
    std::wstring name;

    bool operator==(const OperationResult&) const = default;
};

}  // namespace mdl::callcontrol
