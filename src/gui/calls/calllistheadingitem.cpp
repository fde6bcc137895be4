/*
 * Draws a heading bar in the call list: a band colour, a separator image stretched across it and
 * one line of text. The constructor fetches font, colours and image once, and OnPaint uses them on
 * each repaint.
 */
#include "calls/calllistheadingitem.h"

#include <memory>

#include <wx/dcclient.h>
#include <wx/graphics.h>
#include <wx/settings.h>

#include "toolkit/accessibility.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"

namespace gui {

namespace {

// The text's distance from the bar's left end [px].
constexpr int kTextIndent = 5;

}  // namespace

wxBEGIN_EVENT_TABLE(CallListHeadingItem, CallListItem)
    EVT_PAINT(CallListHeadingItem::OnPaint)
    EVT_ERASE_BACKGROUND(CallListHeadingItem::OnEraseBackground)
wxEND_EVENT_TABLE()

CallListHeadingItem::CallListHeadingItem(ListWindow* list, wxWindow* parent, int kind,
                                         const std::wstring& text, wxWindowID id,
                                         const wxPoint& position, const wxSize& size, long style,
                                         const wxString& name)
    : CallListItem(list, kind, parent, wxHORIZONTAL, id, position, size, style, name),
      text_(text),
      font_(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT)),
      textColour_(Palette::Current().BandText(L"calllistheadingitem-text")),
      background_(Palette::Current().Band(), wxBRUSHSTYLE_SOLID) {
    // Without GUI services or a resource loader the separator stays invalid, and the bar is
    // painted without it.
    if (IGuiServices* services = GetGuiServices()) {
        if (IResourceLoader2* loader = services->GetResourceLoader())
            separator_ = loader->GetBitmap(L"list_separator_bg.png", wxBITMAP_TYPE_PNG);
    }
    // The image's height sets the minimum height, or 0 without an image; -1 leaves the width open.
    SetMinSize(wxSize(-1, separator_.IsOk() ? separator_.GetLogicalSize().y : 0));
    // The heading draws its text itself.
    DescribeAccessible(*this, {.role = AccessibleRole::ListItem, .name = [this] { return text_; }});
}

void CallListHeadingItem::OnPaint(wxPaintEvent&) {
    // Must be created even if nothing gets drawn, because it marks the damaged area as handled.
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    const wxPoint origin = GetClientAreaOrigin();
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (!gc) return;
    gc->SetBrush(background_);
    gc->SetPen(*wxTRANSPARENT_PEN);
    // Painted from back to front: band, separator, then text.
    gc->DrawRectangle(0, 0, size.x, size.y);
    if (separator_.IsOk()) gc->DrawBitmap(separator_, 0, 0, size.x, separator_.GetLogicalSize().y);
    // The font must be set before measuring, as GetTextExtent uses the context's current font.
    gc->SetFont(font_, textColour_);
    double width = 0, height = 0, descent = 0, leading = 0;
    gc->GetTextExtent(text_, &width, &height, &descent, &leading);
    // Centres the text vertically: a bar 24 high with text 15 high gives 4.5, cut to 4 when the
    // origin is 0.
    gc->DrawText(text_, origin.x + kTextIndent,
                 static_cast<int>((size.y - height) * 0.5 + origin.y));
}

}  // namespace gui
