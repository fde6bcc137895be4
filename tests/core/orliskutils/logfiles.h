#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace logtest {

// Names of the regular files in `folder`, sorted.
std::vector<std::string> FileNames(const std::filesystem::path& folder);

// The lines of a file, without their line ends.
std::vector<std::string> ReadLines(const std::filesystem::path& file);

// The lines of the only file in `folder`; fails the test when there is not exactly one.
std::vector<std::string> ReadOnlyLogFile(const std::filesystem::path& folder);

}  // namespace logtest
