#include "views/tabcontrolimagelist.h"

#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"

namespace gui {

namespace {

constexpr int kTabImageSize = 14;

int Find(const std::map<std::wstring, int>& images, const std::wstring& key) {
    const auto found = images.find(key);
    return found == images.end() ? -1 : found->second;
}

}  // namespace

TabControlImageList::TabControlImageList() : images_(kTabImageSize, kTabImageSize, true, 1) {}

void TabControlImageList::AddImages(const std::wstring& key, const std::wstring& selectedImage,
                                    const std::wstring& normalImage, int bitmapType) {
    if (selectedImage.empty() || normalImage.empty()) return;
    selected_[key] = Append(selectedImage, bitmapType);
    normal_[key] = Append(normalImage, bitmapType);
}

int TabControlImageList::GetSelectedImage(const std::wstring& key) const {
    return Find(selected_, key);
}

int TabControlImageList::GetNormalImage(const std::wstring& key) const {
    return Find(normal_, key);
}

int TabControlImageList::Append(const std::wstring& image, int bitmapType) {
    const wxBitmap& bitmap =
        GetResourceLoader().GetBitmap(image, static_cast<wxBitmapType>(bitmapType));
    // The list takes only its own size: a wider bitmap would be cut to its top-left corner
    // (or split into several images), a narrower one refused.
    if (bitmap.GetSize() == images_.GetSize())
        images_.Add(bitmap);
    else
        images_.Add(wxBitmap(
            bitmap.ConvertToImage().Scale(kTabImageSize, kTabImageSize, wxIMAGE_QUALITY_HIGH)));
    return images_.GetImageCount() - 1;
}

}  // namespace gui
