#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// The whole of `file` as it stands, byte for byte; empty when it cannot be opened (a peer's log
// or reply that was never written reads as nothing written).
std::string ReadFile(const std::filesystem::path& file);

}  // namespace testsupport
