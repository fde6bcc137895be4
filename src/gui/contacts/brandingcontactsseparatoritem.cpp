/*
 * Builds the branding bar as a panel filled by one strip, gives it the program's display name for
 * assistive tools and fixes its least height from the pictures used.
 */
#include "contacts/brandingcontactsseparatoritem.h"

#include <wx/app.h>
#include <wx/sizer.h>

#include "toolkit/accessibility.h"
#include "toolkit/brandingstrip.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"

namespace gui {

BrandingContactsSeparatorItem::BrandingContactsSeparatorItem(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
              "brandingcontactseparatoritem") {
    SetBackgroundColour(Palette::Current().Band());
    const wxBitmap& separator =
        GetResourceLoader().GetBitmap(L"list_separator_bg.png", wxBITMAP_TYPE_PNG);
    auto* strip = new BrandingStrip(this);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(strip, 1, wxEXPAND);
    SetSizer(column);
    Layout();
    // The banner's pictures show the program's name.
    DescribeAccessible(*this, {.role = AccessibleRole::Label,
                               .name = [] { return wxTheApp->GetAppDisplayName(); }});
    // The width stays free (-1). A separator 20 high and a strip 30 high give 20 + 10 + 30 = 60; a
    // separator that failed to load counts as 0, giving 40.
    SetMinSize(wxSize(
        -1, (separator.IsOk() ? separator.GetLogicalSize().y : 0) + 10 + strip->GetBestSize().y));
}

}  // namespace gui
