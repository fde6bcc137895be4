/*
 * Provides a panel that carries its own box sizer and can enter an outer sizer while it is being
 * constructed. The constructors end in Build, which creates the main sizer before anything can be
 * added to it and then places the panel. Later additions and size queries go to that main sizer.
 */
#include "toolkit/abstractpanel.h"

#include <wx/sizer.h>

namespace gui {

namespace {

constexpr long kStyle = wxTAB_TRAVERSAL | wxBORDER_NONE;

}  // namespace

wxBEGIN_EVENT_TABLE(AbstractPanel, wxPanel)
wxEND_EVENT_TABLE()

AbstractPanel::AbstractPanel(AbstractPanel* parent, int orientation, int growth)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, kStyle, "panel") {
    Build(parent->GetMainSizer(), orientation, growth);
}

// One value serves as both direction and growth, so a wxVERTICAL panel stacks its children and
// also grows vertically.
AbstractPanel::AbstractPanel(AbstractPanel* parent, wxSizer* outer, int orientationAndGrowth)
    : AbstractPanel(parent, outer, orientationAndGrowth, orientationAndGrowth) {}

AbstractPanel::AbstractPanel(AbstractPanel* parent, wxSizer* outer, int orientation, int growth)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, kStyle, "panel") {
    // A null outer sizer falls back to the parent's main sizer, whereas the wxWindow overload
    // leaves the panel unplaced for its caller to add.
    Build(outer ? outer : parent->GetMainSizer(), orientation, growth);
}

AbstractPanel::AbstractPanel(wxWindow* parent, wxSizer* outer, int orientation, int growth)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, kStyle, "panel") {
    Build(outer, orientation, growth);
}

AbstractPanel::AbstractPanel(wxWindow* parent, wxSizer* outer, int orientationAndGrowth)
    : AbstractPanel(parent, outer, orientationAndGrowth, orientationAndGrowth) {}

void AbstractPanel::Build(wxSizer* outer, int orientation, int growth) {
    mainSizer_ = new wxBoxSizer(orientation);
    SetSizer(mainSizer_, true);
    SetAutoLayout(true);
    if (!outer) return;
    // The proportion stretches along the outer sizer's direction, wxEXPAND across it.
    auto* box = dynamic_cast<wxBoxSizer*>(outer);
    // An outer sizer that is not a box sizer is treated as vertical.
    const bool outerVertical = !box || box->GetOrientation() == wxVERTICAL;
    const int along = outerVertical ? wxVERTICAL : wxHORIZONTAL;
    const int across = outerVertical ? wxHORIZONTAL : wxVERTICAL;
    // In a vertical outer sizer, wxVERTICAL growth gives proportion 1 without wxEXPAND,
    // wxHORIZONTAL gives 0 with wxEXPAND, and wxBOTH gives both.
    outer->Add(this, (growth & along) ? 1 : 0, (growth & across) ? wxEXPAND : 0, 0);
}

void AbstractPanel::AddToMainSizer(wxWindow* window, const wxSizerFlags& flags) {
    mainSizer_->Add(window, flags);
}

void AbstractPanel::AddToMainSizer(wxSizer* sizer, const wxSizerFlags& flags) {
    mainSizer_->Add(sizer, flags);
}

void AbstractPanel::SetItemMinHeight(wxWindow* window, int height) {
    // The window must already be in the main sizer; -1 sets no minimum width.
    mainSizer_->SetItemMinSize(window, -1, height);
}

void AbstractPanel::Fit() { mainSizer_->Fit(this); }

wxSize AbstractPanel::GetMinSize() const { return mainSizer_->GetMinSize(); }

// No upper limit: wxGTK's box sizers honour an item's maximum size, so reporting the minimum here
// (as the layout on another toolkit did) would stop every growing panel from growing.
wxSize AbstractPanel::GetMaxSize() const { return wxDefaultSize; }

}  // namespace gui
