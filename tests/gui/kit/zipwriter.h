#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace guitest {

// Writes a ZIP archive (stored, no compression) byte by byte, so tests can make archives a
// normal tool refuses to make: entries in any order, names with ".." or a leading "/".
class ZipWriter {
public:
    void AddFile(const std::string& name, const std::string& content);
    void AddFolder(const std::string& name);  // the name should end with "/"
    void Save(const std::filesystem::path& path) const;

private:
    struct Entry {
        std::string name;
        std::string content;
        std::uint32_t crc;
        std::uint32_t offset;
    };
    void Add(const std::string& name, const std::string& content);

    std::vector<Entry> entries_;
    std::string body_;
};

}  // namespace guitest
