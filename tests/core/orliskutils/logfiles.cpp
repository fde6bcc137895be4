#include "logfiles.h"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

namespace logtest {

std::vector<std::string> FileNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> ReadOnlyLogFile(const std::filesystem::path& folder) {
    const auto names = FileNames(folder);
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? std::vector<std::string>{} : ReadLines(folder / names.front());
}

}  // namespace logtest
