/*
 * Shows and animates a throbber on a painted strip inside a list row. Starting makes the hidden
 * bitmap visible and creates a timer that feeds frame numbers to ShowFrame; stopping destroys the
 * timer and collapses the area. Both end in RelayoutList, because the row's height changes and the
 * enclosing list must place its rows again.
 */
#include "history/faxpanel.h"

#include <string>

#include <wx/dcclient.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/virtuallistitem.h"
#include "toolkit/virtuallistwindow.h"

namespace gui {

namespace {

const wxBitmap& Image(const std::wstring& name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

// Frame 3 gives "throbber_small_3.png".
std::wstring FrameName(int frame) { return L"throbber_small_" + std::to_wstring(frame) + L".png"; }

}  // namespace

FaxPanel::FaxPanel(wxWindow* parent, std::shared_ptr<mdl::commhist::HistoryItem> item)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE,
              "panel"),
      item_(std::move(item)) {
    mainSizer_ = new wxBoxSizer(wxVERTICAL);
    SetSizer(mainSizer_);
    controlSizer_ = new wxBoxSizer(wxHORIZONTAL);
    mainSizer_->Add(controlSizer_, 0, wxEXPAND, 0);
    throbberBitmap_ = new wxStaticBitmap(this, wxID_ANY, Image(FrameName(1)), wxDefaultPosition,
                                         wxDefaultSize, 0, "staticBitmap");
    controlSizer_->Add(throbberBitmap_, 1, wxALL | wxALIGN_CENTER, 10);
    // Hidden until StartThrobber, so an idle panel reserves no room for it.
    controlSizer_->Hide(throbberBitmap_);
    Bind(wxEVT_SIZE, &FaxPanel::OnSize, this);
    Bind(wxEVT_PAINT, &FaxPanel::OnPaint, this);
}

FaxPanel::~FaxPanel() = default;

void FaxPanel::StartThrobber() {
    // As tall as the strip it is drawn on.
    controlSizer_->SetMinSize(wxSize(-1, strip_.GetHeight()));
    controlSizer_->Show(throbberBitmap_);
    // Ends a running timer before its successor is made, so the two never overlap.
    throbber_.reset();
    throbber_ = std::make_unique<ThrobberTimer>([this](int frame) { ShowFrame(frame); });
    RelayoutList();
}

void FaxPanel::StopThrobber() {
    // The timer goes first, so no further frame is drawn once the bitmap is hidden.
    throbber_.reset();
    controlSizer_->SetMinSize(wxSize(-1, 0));
    controlSizer_->Hide(throbberBitmap_);
    RelayoutList();
}

void FaxPanel::ShowFrame(int frame) {
    throbberBitmap_->SetBitmap(Image(FrameName(frame)));
    Layout();
    Refresh();
}

void FaxPanel::RelayoutList() {
    Layout();
    auto* row = dynamic_cast<VirtualListItem*>(GetParent());
    auto* list = row ? dynamic_cast<VirtualListWindow*>(row->GetParent()) : nullptr;
    // Without a list around the row, or an entry in it, only the panel's own layout is renewed.
    if (!list || !row->GetEntry()) return;
    list->ItemChanged(row->GetEntry());
    list->Refresh();
}

void FaxPanel::OnSize(wxSizeEvent& event) {
    Layout();
    // The strip is drawn to the full client width, so a resize needs the whole panel repainted.
    Refresh(true);
    event.Skip();
}

void FaxPanel::OnPaint(wxPaintEvent& event) {
    wxPaintDC dc(this);
    strip_.Draw(dc, GetClientSize().x);
    event.Skip();
}

}  // namespace gui
