/*
 * Paints a background strip of any width from three bitmaps, repeating the middle one.
 */
#include "history/playerstrip.h"

#include <wx/dc.h>

#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"

namespace gui {

namespace {

const wxBitmap& Image(const wchar_t* name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

}  // namespace

PlayerStrip::PlayerStrip()
    : left_(Image(L"playerbackground_left.png")),
      centre_(Image(L"playerbackground_center.png")),
      right_(Image(L"playerbackground_right.png")) {}

void PlayerStrip::Draw(wxDC& dc, int width) const {
    const int rightEdge = width - right_.GetLogicalSize().x;
    dc.DrawBitmap(left_, 0, 0, false);
    // With ends 10 wide, a centre of 50 and a width of 300, pieces start at 10, 60 and so on to
    // 260; the last runs past 290, and the right end, drawn last, covers the overlap.
    for (int x = left_.GetLogicalSize().x; x < rightEdge; x += centre_.GetLogicalSize().x) {
        dc.DrawBitmap(centre_, x, 0, false);
    }
    dc.DrawBitmap(right_, rightEdge, 0, false);
}

}  // namespace gui
