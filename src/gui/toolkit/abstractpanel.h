#pragma once

#include <wx/panel.h>

class wxBoxSizer;
class wxSizer;
class wxSizerFlags;

namespace gui {

// Base of the program's layout panels. A panel lays its children out in one box sizer of its
// own (the main sizer), places itself into the sizer of the window that holds it when it is
// built, stretching in the directions its creator names (wxHORIZONTAL, wxVERTICAL, wxBOTH or 0),
// and reports the main sizer's minimal size as its own minimum so that the surrounding layout
// sizes it from its contents. A child window of its parent; GUI thread only.
class AbstractPanel : public wxPanel {
public:
    // Added to the parent's main sizer.
    AbstractPanel(AbstractPanel* parent, int orientation, int growth);
    // Added to `outer`, or to the parent's main sizer when `outer` is null; `orientationAndGrowth`
    // is both the main sizer's orientation and the growth.
    AbstractPanel(AbstractPanel* parent, wxSizer* outer, int orientationAndGrowth);
    AbstractPanel(AbstractPanel* parent, wxSizer* outer, int orientation, int growth);
    // Added to `outer` when it is given, else to no sizer at all.
    AbstractPanel(wxWindow* parent, wxSizer* outer, int orientation, int growth);
    AbstractPanel(wxWindow* parent, wxSizer* outer, int orientationAndGrowth);

    wxBoxSizer* GetMainSizer() const { return mainSizer_; }
    void AddToMainSizer(wxWindow* window, const wxSizerFlags& flags);
    void AddToMainSizer(wxSizer* sizer, const wxSizerFlags& flags);
    // Fixes only the height of `window`'s item in the main sizer; nothing when it is not there.
    void SetItemMinHeight(wxWindow* window, int height);

    void Fit() override;
    wxSize GetMinSize() const override;
    wxSize GetMaxSize() const override;

private:
    void Build(wxSizer* outer, int orientation, int growth);

    wxBoxSizer* mainSizer_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
