#pragma once

#include <map>
#include <string>

#include <wx/bmpbndl.h>
#include <wx/event.h>  // the images header needs its events
#include <wx/withimages.h>

#include "views/itabcontrolimagelist.h"

namespace gui {

// The 14 x 14 tab images of a notebook, loaded by name from the resource loader, each also at
// 28 x 28 for a screen scaled by two. Owned by its tab control; GUI thread.
class TabControlImageList final : public ITabControlImageList {
public:
    TabControlImageList();

    void AddImages(const std::wstring& key, const std::wstring& selectedImage,
                   const std::wstring& normalImage, int bitmapType) override;
    int GetSelectedImage(const std::wstring& key) const override;
    int GetNormalImage(const std::wstring& key) const override;

    const wxWithImages::Images& GetImages() const { return images_; }

private:
    int Append(const std::wstring& image, int bitmapType);

    wxWithImages::Images images_;
    std::map<std::wstring, int> selected_;
    std::map<std::wstring, int> normal_;
};

}  // namespace gui
