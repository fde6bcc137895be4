#include "toolkit/outbaritem.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>

#include "toolkit/accessibility.h"
#include "toolkit/guiservices.h"

wxBEGIN_EVENT_TABLE(wxOutBarItem, wxWindow)
    EVT_ERASE_BACKGROUND(wxOutBarItem::OnEraseBackground)
    EVT_LEFT_DOWN(wxOutBarItem::OnLeftDown)
    EVT_PAINT(wxOutBarItem::OnPaint)
wxEND_EVENT_TABLE()

wxOutBarItem::wxOutBarItem(wxWindow* bar, wxWindowID id, const wxPoint& position,
                           const wxSize& size, const wxBitmap& image, const wxString& label)
    : wxWindow(bar, id, position, size, 0, "panel"),
      label_(label),
      buffer_(90, 70),
      image_(image),
      labelFont_(GetFont().Bold()) {
    SetName(label);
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

void wxOutBarItem::RenderBuffer() {
    const wxSize client = GetClientSize();
    if (client.x <= 0 || client.y <= 0) return;
    if (buffer_.GetSize() != client) buffer_.Create(client);
    wxMemoryDC dc(buffer_);
    const wxColour back = selected_ ? gui::GetAppColour(L"outbar-selected", wxColour(169, 209, 255))
                                    : wxColour(255, 255, 255);
    dc.SetBackground(wxBrush(back));
    dc.Clear();
    DrawContent(dc);
}

void wxOutBarItem::DrawContent(wxDC& dc) {
    if (image_.IsOk()) dc.DrawBitmap(image_, 10, 2, true);
    dc.SetFont(labelFont_);
    const wxSize text = dc.GetTextExtent(label_);
    const int x = std::max((64 - text.x) / 2, 0);
    const int y = text.y <= 20 ? 50 + (20 - text.y) / 2 : 50;
    dc.DrawText(label_, x, y);
}

void wxOutBarItem::Redraw() {
    RenderBuffer();
    wxClientDC dc(this);
    dc.DrawBitmap(buffer_, 0, 0);
}

void wxOutBarItem::OnEraseBackground(wxEraseEvent& event) {
    Redraw();
    event.Skip();
}

void wxOutBarItem::OnLeftDown(wxMouseEvent&) {
    if (selected_) return;
    wxCommandEvent chosen(wxEVT_CHOICE, GetId());
    chosen.SetEventObject(this);
    GetParent()->GetEventHandler()->ProcessEvent(chosen);
}

void wxOutBarItem::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    RenderBuffer();
    dc.DrawBitmap(buffer_, 0, 0);
}
