#pragma once

#include <cstdint>

#include "platform/com/iunknown.h"

namespace com {

// An opaque bitmap a command-bar button shows as its picture or its mask.
class IPicture : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{DD1FFB1E-CCFF-4967-8710-D58113563DD5}");

    virtual HRESULT GetSize(int* width, int* height) = 0;
    // Width times height pixels, rows top to bottom, each 0xFFRRGGBB; valid while the picture
    // lives.
    virtual HRESULT GetPixels(const std::uint32_t** pixels) = 0;

protected:
    ~IPicture() = default;
};

}  // namespace com
