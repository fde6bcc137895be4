#include "toolkit/pairedtextctrlbase.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/settings.h>
#include <boost/signals2/signal.hpp>

#include "toolkit/pairedtextctrlsignals.h"
#include "toolkit/palette.h"

wxPairedTextCtrlBase::wxPairedTextCtrlBase(wxWindow* parent, wxWindowID id, const wxString& text,
                                           const wxPoint& position, const wxSize& size, long style,
                                           const wxString& name)
    : wxControl(parent, id, position, size, style | wxBORDER_NONE, wxDefaultValidator, name),
      parent_(parent),
      signals_(std::make_unique<Signals>()) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    wxControl::SetLabel(text);
    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    SetBackgroundColour(parent->GetBackgroundColour());
    hoverForeground_ = GetForegroundColour();
    MeasureAndResize();
    signals_->highlight.connect([this] { ShowHighlighted(); });
    signals_->normal.connect([this] { ShowNormal(); });
    Bind(wxEVT_PAINT, &wxPairedTextCtrlBase::OnPaint, this);
    hoverBackground_ =
        gui::Palette::Current().Surface(L"paired-text-hover-bg", wxColour(227, 227, 227));
}

wxPairedTextCtrlBase::~wxPairedTextCtrlBase() = default;

void wxPairedTextCtrlBase::Pair(wxPairedTextCtrlBase* first, wxPairedTextCtrlBase* second) {
    first->signals_->highlight.connect([second] {
        second->ShowHighlighted();
        second->normalLook_ = false;
    });
    first->signals_->normal.connect([second] {
        second->ShowNormal();
        second->normalLook_ = true;
    });
    second->signals_->highlight.connect([first] { first->ShowHighlighted(); });
    second->signals_->normal.connect([first] { first->ShowNormal(); });
}

void wxPairedTextCtrlBase::ShowHighlighted() {
    normalLook_ = false;
    Refresh(true);
}

void wxPairedTextCtrlBase::ShowNormal() {
    normalLook_ = true;
    Refresh(true);
}

boost::signals2::connection wxPairedTextCtrlBase::ConnectHighlight(
    const std::function<void()>& slot) {
    return signals_->highlight.connect(slot);
}

boost::signals2::connection wxPairedTextCtrlBase::ConnectNormal(const std::function<void()>& slot) {
    return signals_->normal.connect(slot);
}

void wxPairedTextCtrlBase::SetLabel(const wxString& label) {
    wxControl::SetLabel(label);
    MeasureAndResize();
    Refresh();
    Update();
}

void wxPairedTextCtrlBase::MeasureAndResize() {
    wxClientDC dc(this);
    dc.SetFont(GetFont().IsOk() ? GetFont() : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    const wxSize text = dc.GetTextExtent(RemoveMnemonics(GetLabel()));
    bestSize_ = wxSize(text.x + 10, text.y + 2);
    InvalidateBestSize();
    SetSize(bestSize_);
}

wxSize wxPairedTextCtrlBase::DoGetBestSize() const { return bestSize_; }

void wxPairedTextCtrlBase::Draw(wxDC& dc) {
    const wxSize area = GetClientSize();
    dc.SetFont(GetFont());
    const wxString text = GetLabel();
    const wxSize extent = dc.GetTextExtent(text);
    const int h = extent.y + 2;
    const int r = h / 2;
    dc.SetPen(wxPen(parent_->GetBackgroundColour(), 1));
    dc.SetBrush(wxBrush(parent_->GetBackgroundColour()));
    dc.DrawRectangle(0, 0, area.x, area.y);
    const wxColour fill = normalLook_ ? GetBackgroundColour() : hoverBackground_;
    dc.SetPen(wxPen(fill));
    dc.SetBrush(wxBrush(fill));
    dc.DrawRoundedRectangle(0, 0, area.x, h, r);
    if (roundedSide_ == kRoundLeft) dc.DrawRectangle(r, 0, area.x - r, h);
    if (roundedSide_ == kRoundRight) dc.DrawRectangle(0, 0, area.x - r, h);
    // The highlight's own colours may pair badly with the theme: its text is kept readable.
    dc.SetTextForeground(normalLook_ ? GetForegroundColour()
                                     : gui::Palette::Readable(hoverForeground_, fill));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.DrawText(text, roundedSide_ == kRoundLeft ? area.x - extent.x : 0, 0);
}

void wxPairedTextCtrlBase::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Draw(dc);
}
