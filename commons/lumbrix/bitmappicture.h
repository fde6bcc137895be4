#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/ipicture.h"

namespace lumbrix {

// An opaque picture for a command-bar button, read from an uncompressed BMP file: 24-bit, or
// 32-bit with or without an alpha channel in its bit fields. Pixels with alpha are composed on
// opaque white, as the mail client's buttons expect.
class BitmapPicture final : public com::ComObject<com::IPicture> {
public:
    // Raises com::_com_error: the open's failure for a file that cannot be read, E_FAIL for one
    // that is no such BMP or claims more than it holds.
    static com::ComPtr<BitmapPicture> ReadBmp(const std::filesystem::path& file);

    com::HRESULT GetSize(int* width, int* height) override;
    com::HRESULT GetPixels(const std::uint32_t** pixels) override;

private:
    BitmapPicture(int width, int height, std::vector<std::uint32_t> pixels);

    int width_;
    int height_;
    std::vector<std::uint32_t> pixels_;
};

}  // namespace lumbrix
