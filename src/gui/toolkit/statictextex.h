#pragma once

#include <utility>
#include <vector>

#include <wx/control.h>
#include <wx/stattext.h>

// A one-line label drawn by itself: vertically centred, cut with "..." when it does not fit (the
// full text then becomes its tooltip), and able to highlight character ranges of the shown text
// in the system selection colours. A child window; GUI thread only.
class wxStaticTextEx : public wxControl {
public:
    wxStaticTextEx(wxWindow* parent, wxWindowID id, const wxString& label,
                   const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                   long style = 0, const wxString& name = wxStaticTextNameStr);

    // Does not repaint by itself.
    void SetLabel(const wxString& label) override;
    bool SetFont(const wxFont& font) override;
    // It paints itself: its colours are kept for that painting and load no GTK style (two styles
    // a text were most of what a call row loaded before its first paint). Do not repaint by
    // themselves.
    bool SetForegroundColour(const wxColour& colour) override;
    bool SetBackgroundColour(const wxColour& colour) override;
    // With `on`: adds the range [first, last] of the shown text (after emptying the list when
    // `clearFirst`); without: no highlighting. Does not repaint by itself.
    void SetHighlight(bool on, int first, int last, bool clearFirst);

    const wxString& GetShownText() const { return shownText_; }
    // The ranges highlighted; none while highlighting is off.
    std::vector<std::pair<int, int>> GetHighlights() const {
        return highlighting_ ? ranges_ : std::vector<std::pair<int, int>>();
    }

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void UpdateShownText(wxDC& dc);
    void DrawHighlighted(wxDC& dc, int y);

    wxString label_;
    wxString shownText_;
    bool textStale_ = true;
    mutable bool bestSizeStale_ = true;
    int lastWidth_ = 0;
    int lastHeight_ = 0;
    mutable wxSize bestSize_;
    bool highlighting_ = false;
    std::vector<std::pair<int, int>> ranges_;

    wxDECLARE_EVENT_TABLE();
};
