#include "toolkit/outbaritem.h"

#include <algorithm>

#include <wx/dcclient.h>

#include "toolkit/accessibility.h"
#include "toolkit/palette.h"

wxBEGIN_EVENT_TABLE(wxOutBarItem, wxWindow)
    EVT_LEFT_DOWN(wxOutBarItem::OnLeftDown)
    EVT_PAINT(wxOutBarItem::OnPaint)
wxEND_EVENT_TABLE()

wxOutBarItem::wxOutBarItem(wxWindow* bar, wxWindowID id, const wxPoint& position,
                           const wxSize& size, const wxBitmap& image, const wxString& label)
    : wxWindow(bar, id, position, size, 0, "panel"),
      label_(label),
      image_(image),
      labelFont_(GetFont().Bold()) {
    SetName(label);
    // The paint covers the whole item.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetMinSize(wxSize(70, 70));
    gui::DescribeAccessible(*this, {.role = gui::AccessibleRole::PageTab,
                                    .name = [this] { return label_; },
                                    .selected = [this] { return selected_; },
                                    .activate =
                                        [this] {
                                            wxMouseEvent click(wxEVT_LEFT_DOWN);
                                            OnLeftDown(click);
                                        }});
}

void wxOutBarItem::SetSelected(bool selected) {
    selected_ = selected;
    Refresh();
}

void wxOutBarItem::DrawContent(wxDC& dc) {
    const gui::Palette palette = gui::Palette::Current();
    const wxColour back = selected_
                              ? palette.Surface(L"outbar-selected", wxColour(169, 209, 255))
                              : palette.Surface(L"outbar-background", wxColour(255, 255, 255));
    dc.SetBackground(wxBrush(back));
    dc.Clear();
    if (image_.IsOk()) dc.DrawBitmap(image_, 10, 2, true);
    dc.SetFont(labelFont_);
    dc.SetTextForeground(gui::Palette::Readable(palette.Text(), back));
    const wxSize text = dc.GetTextExtent(label_);
    const int x = std::max((64 - text.x) / 2, 0);
    const int y = text.y <= 20 ? 50 + (20 - text.y) / 2 : 50;
    dc.DrawText(label_, x, y);
}

void wxOutBarItem::OnLeftDown(wxMouseEvent&) {
    if (selected_) return;
    wxCommandEvent chosen(wxEVT_CHOICE, GetId());
    chosen.SetEventObject(this);
    GetParent()->GetEventHandler()->ProcessEvent(chosen);
}

void wxOutBarItem::OnPaint(wxPaintEvent&) {
    // Straight on the window (the desktop buffers it): a bitmap buffer of the item's size would
    // draw the image through plain pixels, doubled on a scaled screen.
    wxPaintDC dc(this);
    DrawContent(dc);
}
