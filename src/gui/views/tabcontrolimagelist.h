#pragma once

#include <map>
#include <string>

#include <wx/imaglist.h>

#include "views/itabcontrolimagelist.h"

namespace gui {

// The 14 x 14 tab images of a notebook, loaded by name from the resource loader. Owned by its
// tab control; GUI thread.
class TabControlImageList final : public ITabControlImageList {
public:
    TabControlImageList();

    void AddImages(const std::wstring& key, const std::wstring& selectedImage,
                   const std::wstring& normalImage, int bitmapType) override;
    int GetSelectedImage(const std::wstring& key) const override;
    int GetNormalImage(const std::wstring& key) const override;

    wxImageList* GetImages() { return &images_; }

private:
    int Append(const std::wstring& image, int bitmapType);

    wxImageList images_;
    std::map<std::wstring, int> selected_;
    std::map<std::wstring, int> normal_;
};

}  // namespace gui
