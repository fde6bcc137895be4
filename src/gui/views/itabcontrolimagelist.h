#pragma once

#include <string>

namespace gui {

// The tab images of one notebook: a selected and a normal image per page image key.
class ITabControlImageList {
public:
    virtual ~ITabControlImageList() = default;
    // Adds the two resource images under `key`; nothing when either name is empty. A key added
    // again keeps the later images.
    virtual void AddImages(const std::wstring& key, const std::wstring& selectedImage,
                           const std::wstring& normalImage, int bitmapType) = 0;
    // The image index, or -1 for an unknown key.
    virtual int GetSelectedImage(const std::wstring& key) const = 0;
    virtual int GetNormalImage(const std::wstring& key) const = 0;
};

}  // namespace gui
