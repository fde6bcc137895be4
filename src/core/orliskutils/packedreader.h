#pragma once

#include <cstdint>
#include <string>

namespace orlisk {

// Reads what a PackedWriter put, from the start on; the block must outlive the reader. Reading
// past the end throws std::out_of_range.
class PackedReader {
public:
    explicit PackedReader(const std::string& bytes) : bytes_(bytes) {}

    bool AtEnd() const { return at_ == bytes_.size(); }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(bytes_.at(at_++)); }
    std::uint32_t Count();
    std::wstring Text();
    // Passes over a text without making it.
    void SkipText();
    std::string Bytes();

private:
    const std::string& bytes_;
    std::size_t at_ = 0;
};

}  // namespace orlisk
