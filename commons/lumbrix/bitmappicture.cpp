#include "lumbrix/bitmappicture.h"

#include <bit>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/com/comerror.h"

namespace lumbrix {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreInfoSize = 40;
// Headers from this size on carry the colour masks themselves, from 56 the alpha mask too.
constexpr std::uint32_t kMasksInHeaderSize = 52;
constexpr std::uint32_t kAlphaInHeaderSize = 56;
constexpr std::uint32_t kUncompressed = 0;
constexpr std::uint32_t kBitFields = 3;
// Button pictures are small; the bound keeps a forged header from asking for gigabytes.
constexpr std::int64_t kMaxSide = 4096;
constexpr std::streamsize kMaxFileSize = 4 * kMaxSide * kMaxSide + 4096;

std::uint32_t Read32(const std::string& data, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(data[at + i]);
    return value;
}

std::uint16_t Read16(const std::string& data, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(data[at]) |
                                      (static_cast<unsigned char>(data[at + 1]) << 8));
}

[[noreturn]] void Malformed() { throw com::_com_error(com::E_FAIL, com::IPicture::kIid); }

// One colour channel described by a bit mask, scaled to 0..255.
class Channel {
public:
    explicit Channel(std::uint32_t mask) : mask_(mask) {
        if (mask_ == 0) return;
        shift_ = std::countr_zero(mask_);
        const std::uint32_t bits = mask_ >> shift_;
        // A mask with a hole in it describes no channel a picture could have.
        if ((bits & (bits + 1)) != 0) Malformed();
        max_ = bits;
    }
    bool Present() const { return mask_ != 0; }
    std::uint32_t Of(std::uint32_t pixel) const {
        return static_cast<std::uint32_t>(std::uint64_t{(pixel & mask_) >> shift_} * 255 / max_);
    }

private:
    std::uint32_t mask_;
    int shift_ = 0;
    std::uint32_t max_ = 1;
};

std::uint32_t OnWhite(std::uint32_t channel, std::uint32_t alpha) {
    return (channel * alpha + 255 * (255 - alpha) + 127) / 255;
}

}  // namespace

BitmapPicture::BitmapPicture(int width, int height, std::vector<std::uint32_t> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {}

com::ComPtr<BitmapPicture> BitmapPicture::ReadBmp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        const int error = errno ? errno : ENOENT;
        throw com::_com_error(com::HResultFromErrno(error), com::IPicture::kIid);
    }
    // Grown as the file is read: a buffer of the bound's size would cost every small picture a
    // fill of tens of megabytes.
    std::string data;
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        data.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (data.size() > static_cast<std::size_t>(kMaxFileSize)) Malformed();
    }
    if (data.size() < kFileHeaderSize + kCoreInfoSize || data[0] != 'B' || data[1] != 'M') {
        Malformed();
    }
    const std::uint32_t pixelOffset = Read32(data, 10);
    const std::uint32_t infoSize = Read32(data, kFileHeaderSize);
    if (infoSize < kCoreInfoSize || kFileHeaderSize + infoSize > data.size()) Malformed();
    const auto width = static_cast<std::int32_t>(Read32(data, 18));
    const auto rawHeight = static_cast<std::int32_t>(Read32(data, 22));
    const std::uint16_t planes = Read16(data, 26);
    const std::uint16_t depth = Read16(data, 28);
    const std::uint32_t compression = Read32(data, 30);
    // A negative height stores the rows top first.
    const bool topFirst = rawHeight < 0;
    const std::int64_t height = topFirst ? -static_cast<std::int64_t>(rawHeight) : rawHeight;
    if (planes != 1 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        Malformed();
    }
    if (depth != 24 && depth != 32) Malformed();

    std::uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    std::size_t headerEnd = kFileHeaderSize + infoSize;
    if (compression == kBitFields) {
        if (depth != 32) Malformed();
        const std::size_t at = kFileHeaderSize + kCoreInfoSize;
        // A short header has its three masks after it, before the pixels.
        if (infoSize < kMasksInHeaderSize) headerEnd = at + 12;
        if (headerEnd > data.size()) Malformed();
        for (int i = 0; i < 3; ++i) masks[i] = Read32(data, at + 4 * i);
        masks[3] = infoSize >= kAlphaInHeaderSize ? Read32(data, at + 12) : 0;
    } else if (compression != kUncompressed) {
        Malformed();
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    if (!red.Present() || !green.Present() || !blue.Present()) Malformed();

    const std::int64_t stride = (static_cast<std::int64_t>(width) * depth + 31) / 32 * 4;
    if (pixelOffset < headerEnd || static_cast<std::int64_t>(pixelOffset) + stride * height >
                                       static_cast<std::int64_t>(data.size())) {
        Malformed();
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height));
    const std::size_t bytes = depth / 8;
    for (std::int64_t row = 0; row < height; ++row) {
        const std::int64_t stored = topFirst ? row : height - 1 - row;
        const std::size_t rowStart = pixelOffset + static_cast<std::size_t>(stored * stride);
        for (std::int64_t column = 0; column < width; ++column) {
            const std::size_t at = rowStart + static_cast<std::size_t>(column) * bytes;
            std::uint32_t pixel = 0;
            for (std::size_t i = 0; i < bytes; ++i) {
                pixel |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + i]))
                         << (8 * i);
            }
            const std::uint32_t a = alpha.Present() ? alpha.Of(pixel) : 255;
            pixels[static_cast<std::size_t>(row * width + column)] =
                0xFF000000u | OnWhite(red.Of(pixel), a) << 16 | OnWhite(green.Of(pixel), a) << 8 |
                OnWhite(blue.Of(pixel), a);
        }
    }
    return com::ComPtr<BitmapPicture>(
        new BitmapPicture(width, static_cast<int>(height), std::move(pixels)));
}

com::HRESULT BitmapPicture::GetSize(int* width, int* height) {
    if (!width || !height) return com::E_POINTER;
    *width = width_;
    *height = height_;
    return com::S_OK;
}

com::HRESULT BitmapPicture::GetPixels(const std::uint32_t** pixels) {
    if (!pixels) return com::E_POINTER;
    *pixels = pixels_.data();
    return com::S_OK;
}

}  // namespace lumbrix
