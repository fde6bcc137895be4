#include "toolkit/brandingstrip.h"

#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"
#include "toolkit/tileablebitmap.h"

namespace gui {

namespace {

// The skin picture `name` in the band colours of `palette`, at the screen scale it was made for.
wxBitmap BandPicture(const Palette& palette, const wchar_t* name) {
    const wxBitmap& drawn = GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
    if (!drawn.IsOk()) return drawn;
    return wxBitmap(palette.Banded(drawn.ConvertToImage()), wxBITMAP_SCREEN_DEPTH,
                    drawn.GetScaleFactor());
}

}  // namespace

BrandingStrip::BrandingStrip(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, "branding") {
    const Palette palette = Palette::Current();
    SetBackgroundColour(palette.Band());
    filler_ = BandPicture(palette, L"branding_item_bg_empty.png");
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(new wxStaticBitmap(this, wxID_ANY, BandPicture(palette, L"branding_item_bg_logo.png"),
                                 wxDefaultPosition, wxDefaultSize, 0, "staticBitmap"));
    auto* filler = new wxTileableBitmap(this, wxID_ANY, &filler_);
    filler->SetBackgroundColour(palette.Band());
    line->Add(filler, 1, wxEXPAND);
    line->Add(new wxStaticBitmap(this, wxID_ANY,
                                 BandPicture(palette, L"branding_item_bg_poweredby.png"),
                                 wxDefaultPosition, wxDefaultSize, 0, "staticBitmap"));
    SetSizer(line);
}

}  // namespace gui
