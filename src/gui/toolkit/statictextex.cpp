#include "toolkit/statictextex.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include "orliskutils/stringutils.h"
#include "toolkit/accessibility.h"
#include "toolkit/fittedtext.h"
#include "toolkit/palette.h"

wxBEGIN_EVENT_TABLE(wxStaticTextEx, wxControl)
    EVT_PAINT(wxStaticTextEx::OnPaint)
    EVT_SIZE(wxStaticTextEx::OnSize)
    EVT_ERASE_BACKGROUND(wxStaticTextEx::OnEraseBackground)
wxEND_EVENT_TABLE()

wxStaticTextEx::wxStaticTextEx(wxWindow* parent, wxWindowID id, const wxString& label,
                               const wxPoint& position, const wxSize& size, long style,
                               const wxString& name)
    : wxControl(parent, id, position, size, style | wxBORDER_NONE, wxDefaultValidator, name),
      label_(orlisk::NeutraliseBidiControls(label.ToStdWstring())),
      shownText_(label_) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    wxControl::SetLabel(label_);
    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    SetBackgroundColour(parent->GetBackgroundColour());
    SetInitialSize(size);
    gui::DescribeAccessible(
        *this, {.role = gui::AccessibleRole::Label, .name = [this] { return label_; }});
}

void wxStaticTextEx::SetLabel(const wxString& label) {
    InvalidateBestSize();
    textStale_ = true;
    bestSizeStale_ = true;
    // Labels show names and notes from peers: their direction controls may not turn them round.
    label_ = orlisk::NeutraliseBidiControls(label.ToStdWstring());
    wxControl::SetLabel(label_);
}

bool wxStaticTextEx::SetFont(const wxFont& font) {
    textStale_ = true;
    bestSizeStale_ = true;
    return wxControl::SetFont(font);
}

bool wxStaticTextEx::SetForegroundColour(const wxColour& colour) {
    return wxWindowBase::SetForegroundColour(colour);
}

bool wxStaticTextEx::SetBackgroundColour(const wxColour& colour) {
    return wxWindowBase::SetBackgroundColour(colour);
}

void wxStaticTextEx::SetHighlight(bool on, int first, int last, bool clearFirst) {
    highlighting_ = on;
    if (!on || clearFirst) ranges_.clear();
    if (on) ranges_.emplace_back(first, last);
}

wxSize wxStaticTextEx::DoGetBestSize() const {
    if (!bestSizeStale_) return bestSize_;
    wxClientDC dc(const_cast<wxStaticTextEx*>(this));
    wxFont font = GetFont().IsOk() ? GetFont() : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (highlighting_) font.MakeBold();
    dc.SetFont(font);
    const wxSize text = dc.GetTextExtent(RemoveMnemonics(label_));
    bestSize_ = wxSize(text.x + 2, text.y + 2);
    bestSizeStale_ = false;
    return bestSize_;
}

void wxStaticTextEx::OnSize(wxSizeEvent& event) {
    // The toolkit also tells of a layout that kept the size; only a new size paints anew.
    if (event.GetSize() == wxSize(lastWidth_, lastHeight_)) return;
    if (event.GetSize().x != lastWidth_) {
        textStale_ = true;
        bestSizeStale_ = true;
    }
    lastWidth_ = event.GetSize().x;
    lastHeight_ = event.GetSize().y;
    Refresh(true);
}

void wxStaticTextEx::OnEraseBackground(wxEraseEvent&) {}

void wxStaticTextEx::UpdateShownText(wxDC& dc) {
    if (!textStale_) return;
    textStale_ = false;
    const gui::FittedText fitted = gui::FittedText::Fit(dc, label_, GetClientSize().x);
    shownText_ = fitted.text;
    if (fitted.kind == gui::FittedText::Kind::Whole) SetToolTip(wxString());
    if (fitted.kind == gui::FittedText::Kind::Cut) SetToolTip(label_);
}

void wxStaticTextEx::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetFont(GetFont());
    const int y = size.y / 2 - dc.GetCharHeight() / 2;
    UpdateShownText(dc);
    const wxColour background = GetParent()->GetBackgroundColour();
    dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
    dc.SetBackground(wxBrush(background));
    dc.SetTextBackground(background);
    // A skin colour meant for a light background stays readable on a dark theme's.
    dc.SetTextForeground(gui::Palette::Readable(GetForegroundColour(), background));
    dc.Clear();
    if (!highlighting_) {
        dc.DrawText(shownText_, 0, y);
        return;
    }
    DrawHighlighted(dc, y);
}

// Stretches between ranges in the normal colours, ranges in the selection colours, one baseline.
void wxStaticTextEx::DrawHighlighted(wxDC& dc, int y) {
    std::vector<std::pair<int, int>> ranges = ranges_;
    std::sort(ranges.begin(), ranges.end());
    const int length = static_cast<int>(shownText_.length());
    const wxColour normalBack = dc.GetTextBackground();
    const wxColour normalFore = dc.GetTextForeground();
    int x = 0;
    int index = 0;
    const auto draw = [&](int from, int to, bool highlighted) {
        if (to <= from) return;
        const wxString part = shownText_.Mid(from, to - from);
        dc.SetTextBackground(highlighted ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)
                                         : normalBack);
        dc.SetTextForeground(highlighted ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT)
                                         : normalFore);
        dc.DrawText(part, x, y);
        x += dc.GetTextExtent(part).x;
    };
    for (const auto& [first, last] : ranges) {
        if (first >= length) break;
        const int from = std::max(first, index);
        draw(index, from, false);
        const int end = std::min(last + 1, length);
        draw(from, end, true);
        index = std::max(index, end);
    }
    draw(index, length, false);
}
