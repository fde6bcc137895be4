#pragma once

#include <cstdint>
#include <string>

namespace orlisk {

// Writes records small, into one block of bytes: a number takes seven bits a byte, low bits
// first, the high bit set on all but the last byte; a text is its length and then its characters
// as numbers, which takes any wchar_t value back as it came. PackedReader reads them back in the
// order they were put.
class PackedWriter {
public:
    void PutByte(std::uint8_t byte) { bytes_.push_back(static_cast<char>(byte)); }
    void PutCount(std::uint32_t value);
    void PutText(const std::wstring& text);
    void PutBytes(const std::string& bytes);

    // What was put, without spare room.
    std::string Take();

private:
    std::string bytes_;
};

}  // namespace orlisk
