#include "contacts/brandingcontactsseparatoritem.h"

#include <wx/app.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "toolkit/accessibility.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"
#include "toolkit/tileablebitmap.h"

namespace gui {

namespace {

const wxBitmap& Png(const wchar_t* name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

}  // namespace

BrandingContactsSeparatorItem::BrandingContactsSeparatorItem(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
              "brandingcontactseparatoritem") {
    const wxColour brand = Palette::Current().Band();
    SetBackgroundColour(brand);
    const wxBitmap& separator = Png(L"list_separator_bg.png");
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(new wxStaticBitmap(this, wxID_ANY, Png(L"branding_item_bg_logo.png"),
                                 wxDefaultPosition, wxDefaultSize, 0, "staticBitmap"));
    auto* filler = new wxTileableBitmap(this, wxID_ANY, &Png(L"branding_item_bg_empty.png"));
    filler->SetBackgroundColour(brand);
    line->Add(filler, 1, wxEXPAND);
    line->Add(new wxStaticBitmap(this, wxID_ANY, Png(L"branding_item_bg_poweredby.png"),
                                 wxDefaultPosition, wxDefaultSize, 0, "staticBitmap"));
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(line, 1, wxEXPAND);
    SetSizer(column);
    Layout();
    // The banner's pictures show the program's name.
    DescribeAccessible(*this, {.role = AccessibleRole::Label,
                               .name = [] { return wxTheApp->GetAppDisplayName(); }});
    SetMinSize(wxSize(
        -1, (separator.IsOk() ? separator.GetLogicalSize().y : 0) + 10 + line->GetMinSize().y));
}

}  // namespace gui
