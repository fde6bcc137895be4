/*
 * Wraps a single static bitmap in a panel with a horizontal sizer, so that the picture can be
 * swapped through the panel.
 */
#include "signin/wxpaneltabex.h"

#include <wx/sizer.h>
#include <wx/statbmp.h>

namespace gui {

wxBEGIN_EVENT_TABLE(wxPanelTabEx, wxPanel)
wxEND_EVENT_TABLE();

wxPanelTabEx::wxPanelTabEx(wxWindow* parent, const wxBitmap& bitmap)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE,
              "paneltabex"),
      image_(new wxStaticBitmap(this, wxID_ANY, bitmap)) {
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(image_, 0, wxALIGN_CENTRE_VERTICAL);
    SetSizer(sizer);
}

// The bitmap is a child window and the sizer belongs to the panel, so wxWidgets frees both.
wxPanelTabEx::~wxPanelTabEx() = default;

void wxPanelTabEx::SetBitmap(const wxBitmap& bitmap) {
    image_->SetBitmap(bitmap);
    Refresh();
}

}  // namespace gui
