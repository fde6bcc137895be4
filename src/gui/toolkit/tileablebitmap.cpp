#include "toolkit/tileablebitmap.h"

#include <memory>

#include <wx/dcclient.h>
#include <wx/graphics.h>

wxBEGIN_EVENT_TABLE(wxTileableBitmap, wxWindow)
    EVT_ERASE_BACKGROUND(wxTileableBitmap::OnEraseBackground)
    EVT_PAINT(wxTileableBitmap::OnPaint)
wxEND_EVENT_TABLE()

wxTileableBitmap::wxTileableBitmap(wxWindow* parent, wxWindowID id, const wxBitmap* bitmap)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, 0, "panel"),
      bitmap_(bitmap),
      height_(bitmap->GetLogicalSize().y) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetMinSize(wxSize(-1, height_));
}

void wxTileableBitmap::OnEraseBackground(wxEraseEvent&) {}

void wxTileableBitmap::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    const std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (!gc) return;
    gc->SetBrush(wxBrush(GetBackgroundColour()));
    gc->DrawRectangle(0, 0, size.x, size.y);
    gc->DrawBitmap(*bitmap_, 0, 0, size.x, height_);
}
