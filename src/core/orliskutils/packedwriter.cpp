#include "orliskutils/packedwriter.h"

namespace orlisk {

void PackedWriter::PutCount(std::uint32_t value) {
    while (value >= 0x80) {
        bytes_.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    bytes_.push_back(static_cast<char>(value));
}

void PackedWriter::PutText(const std::wstring& text) {
    PutCount(static_cast<std::uint32_t>(text.size()));
    for (const wchar_t c : text) PutCount(static_cast<std::uint32_t>(c));
}

void PackedWriter::PutBytes(const std::string& bytes) {
    PutCount(static_cast<std::uint32_t>(bytes.size()));
    bytes_ += bytes;
}

std::string PackedWriter::Take() {
    bytes_.shrink_to_fit();
    return std::move(bytes_);
}

}  // namespace orlisk
