#include "orliskutils/packedreader.h"

#include <stdexcept>

namespace orlisk {

std::uint32_t PackedReader::Count() {
    std::uint32_t value = 0;
    for (int shift = 0;; shift += 7) {
        if (shift > 28) throw std::out_of_range("PackedReader::Count, longer than a number");
        const std::uint8_t byte = Byte();
        value |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) return value;
    }
}

std::wstring PackedReader::Text() {
    std::wstring text(Count(), L'\0');
    for (wchar_t& c : text) c = static_cast<wchar_t>(Count());
    return text;
}

void PackedReader::SkipText() {
    for (std::uint32_t left = Count(); left > 0; --left) Count();
}

std::string PackedReader::Bytes() {
    const std::uint32_t size = Count();
    std::string bytes = bytes_.substr(at_, size);
    if (bytes.size() != size) throw std::out_of_range("PackedReader::Bytes, past the end");
    at_ += size;
    return bytes;
}

}  // namespace orlisk
