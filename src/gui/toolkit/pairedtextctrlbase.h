#pragma once

#include <functional>
#include <memory>

#include <wx/control.h>
#include <boost/signals2/connection.hpp>

// One half of a labelled value drawn as one rounded shape: a label half on the left and a value
// half on the right, each rounded on its outer end only. When the pointer is over a clickable
// label half both halves switch to their hover colours at once. Owner-drawn: GTK lets nobody
// paint into its native text widgets. A child window; GUI thread only.
class wxPairedTextCtrlBase : public wxControl {
public:
    static constexpr int kRoundLeft = 1;   // left end rounded, text right-aligned
    static constexpr int kRoundRight = 2;  // right end rounded

    wxPairedTextCtrlBase(wxWindow* parent, wxWindowID id, const wxString& text,
                         const wxPoint& position = wxDefaultPosition,
                         const wxSize& size = wxDefaultSize, long style = 0,
                         const wxString& name = wxControlNameStr);
    ~wxPairedTextCtrlBase() override;

    // Makes two halves highlight together (they are destroyed together, as children of one
    // parent).
    static void Pair(wxPairedTextCtrlBase* first, wxPairedTextCtrlBase* second);

    void ShowHighlighted();
    void ShowNormal();
    bool IsNormalLook() const { return normalLook_; }

    boost::signals2::connection ConnectHighlight(const std::function<void()>& slot);
    boost::signals2::connection ConnectNormal(const std::function<void()>& slot);

    void SetHoverBackgroundColour(const wxColour& colour) { hoverBackground_ = colour; }
    void SetHoverForegroundColour(const wxColour& colour) { hoverForeground_ = colour; }
    void SetRoundedSide(int side) { roundedSide_ = side; }

    // Resizes the control to the new text and repaints at once.
    void SetLabel(const wxString& label) override;

protected:
    struct Signals;

    wxSize DoGetBestSize() const override;
    void Draw(wxDC& dc);
    void OnPaint(wxPaintEvent& event);
    Signals& GetSignals() { return *signals_; }

private:
    void MeasureAndResize();

    wxWindow* parent_;
    wxSize bestSize_;
    bool normalLook_ = true;
    std::unique_ptr<Signals> signals_;
    wxColour hoverBackground_;
    wxColour hoverForeground_;
    int roundedSide_ = kRoundRight;
};
