#pragma once

#include <filesystem>

namespace testsupport {

// Copies the PEM certificate `caFile` into `folder` (created when missing) under its
// subject-hash name ("1a2b3c4d.0"), the layout OpenSSL's CA folders (c_rehash) expect.
// Throws std::runtime_error when the file is not a readable PEM certificate.
void WriteHashedCaFolder(const std::filesystem::path& caFile, const std::filesystem::path& folder);

}  // namespace testsupport
