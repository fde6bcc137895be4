/*
 * Loads the two images of each page into one list of bitmap bundles and remembers their positions
 * by page key, so a tab's image is picked by index.
 */
#include "views/tabcontrolimagelist.h"

#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"

namespace gui {

namespace {

constexpr int kTabImageSize = 14;

// A key without images gives -1, the toolkit's value for no image.
int Find(const std::map<std::wstring, int>& images, const std::wstring& key) {
    const auto found = images.find(key);
    return found == images.end() ? -1 : found->second;
}

// The tab's size for `scale`: a bitmap drawn at another size is scaled whole (a list of one size
// would cut a wider one to its top-left corner).
wxBitmap Fitted(const wxBitmap& bitmap, int scale) {
    // Scale 1 gives 14 by 14 pixels and scale 2 gives 28 by 28.
    const wxSize size(kTabImageSize * scale, kTabImageSize * scale);
    if (bitmap.GetSize() == size) return bitmap;
    return wxBitmap(bitmap.ConvertToImage().Scale(size.x, size.y, wxIMAGE_QUALITY_HIGH));
}

}  // namespace

TabControlImageList::TabControlImageList() = default;

// A page needs both images; with either name empty nothing is stored, and both lookups give -1.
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
    const wxBitmapBundle bundle =
        GetResourceLoader().GetBitmapBundle(image, static_cast<wxBitmapType>(bitmapType));
    const wxSize size = bundle.GetDefaultSize();
    // Both forms go into the bundle at exact sizes, so the toolkit can pick the sharper one on a
    // scaled display.
    images_.push_back(wxBitmapBundle::FromBitmaps(Fitted(bundle.GetBitmap(size), 1),
                                                  Fitted(bundle.GetBitmap(size * 2), 2)));
    // The index of the bundle just added: 0 for the first.
    return static_cast<int>(images_.size()) - 1;
}

}  // namespace gui
