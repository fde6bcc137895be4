#include "toolkit/bitmapbuttonex.h"

#include "toolkit/accessibility.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"
#include "toolkit/taborder.h"

namespace {

// The colour the skin draws the focus images' rings in.
const wxColour kDrawnFocusRing(0x2f, 0x80, 0xed);

}  // namespace

wxBEGIN_EVENT_TABLE(wxBitmapButtonEx, wxBitmapButton)
wxEND_EVENT_TABLE()

wxBitmapButtonEx::wxBitmapButtonEx(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap,
                                   const wxPoint& position, const wxSize& size, long style,
                                   const wxValidator& validator, const wxString& name)
    : wxBitmapButton(parent, id, bitmap, position, size, style, validator, name),
      normalLabel_(bitmap) {
    SetBackgroundColour(parent->GetBackgroundColour());
    UpdateStateBitmaps();
    // A picture alone says nothing to a screen reader: the tooltip names the button.
    gui::DescribeAccessible(*this, {.role = gui::AccessibleRole::PushButton});
}

bool wxBitmapButtonEx::AcceptsFocus() const {
    return acceptsFocus_ && wxBitmapButton::AcceptsFocus();
}

bool wxBitmapButtonEx::SetBackgroundColour(const wxColour& colour) {
    if (!wxBitmapButton::SetBackgroundColour(colour)) return false;
    if (drawnFocus_.IsOk()) wxBitmapButton::DoSetBitmap(MarkedFocus(), State_Focused);
    return true;
}

void wxBitmapButtonEx::DoSetBitmap(const wxBitmapBundle& bitmap, State which) {
    if (which != State_Focused) {
        wxBitmapButton::DoSetBitmap(bitmap, which);
        return;
    }
    drawnFocus_ = bitmap;
    wxBitmapButton::DoSetBitmap(MarkedFocus(), which);
}

wxBitmap wxBitmapButtonEx::MarkedFocus() const {
    const wxBitmap drawn = drawnFocus_.GetBitmapFor(this);
    if (!drawn.IsOk()) return drawn;
    const wxBitmap label = GetBitmapLabel();
    return wxBitmap(gui::Palette::Current().Marked(
                        drawn.ConvertToImage(), label.IsOk() ? label.ConvertToImage() : wxImage(),
                        kDrawnFocusRing, GetBackgroundColour()),
                    wxBITMAP_SCREEN_DEPTH, drawn.GetScaleFactor());
}

void wxBitmapButtonEx::SetAcceptsFocus(bool accepts) {
    acceptsFocus_ = accepts;
    // GTK asks the widget itself whether Tab may stop on it.
    SetCanFocus(accepts);
    gui::RefreshTabOrder(this);
}

void wxBitmapButtonEx::SetDefault(bool isDefault) {
    isDefault_ = isDefault;
    UpdateStateBitmaps();
}

void wxBitmapButtonEx::LoadStateBitmaps(const std::wstring& base) {
    gui::IResourceLoader2& loader = gui::GetResourceLoader();
    SetBitmapLabel(loader.GetBitmap(base + L"_n.png", wxBITMAP_TYPE_PNG));
    SetBitmapHover(loader.GetBitmap(base + L"_o.png", wxBITMAP_TYPE_PNG));
    SetBitmapPressed(loader.GetBitmap(base + L"_p.png", wxBITMAP_TYPE_PNG));
    SetBitmapFocus(loader.GetBitmap(base + L"_f.png", wxBITMAP_TYPE_PNG));
    try {
        SetBitmapDisabled(loader.GetBitmap(base + L"_d.png", wxBITMAP_TYPE_PNG));
    } catch (const std::exception&) {
        // A button set may lack its disabled image; the toolkit then greys the label itself.
    }
}

void wxBitmapButtonEx::SetDefaultBitmap(const wxBitmap& bitmap) {
    defaultLabel_ = bitmap;
    UpdateStateBitmaps();
}

void wxBitmapButtonEx::SetDefaultSelectedBitmap(const wxBitmap& bitmap) {
    defaultSelected_ = bitmap;
    UpdateStateBitmaps();
}

void wxBitmapButtonEx::SetDefaultHoverBitmap(const wxBitmap& bitmap) {
    defaultHover_ = bitmap;
    UpdateStateBitmaps();
}

// An invalid candidate never replaces the image applied before.
void wxBitmapButtonEx::UpdateStateBitmaps() {
    const wxBitmap* label = appliedLabel_;
    const wxBitmap* hover = appliedHover_;
    const wxBitmap& labelCandidate = isDefault_ ? defaultLabel_ : normalLabel_;
    const wxBitmap& hoverCandidate = isDefault_ ? defaultHover_ : normalHover_;
    if (labelCandidate.IsOk()) label = &labelCandidate;
    if (hoverCandidate.IsOk()) hover = &hoverCandidate;
    if (label != appliedLabel_) {
        appliedLabel_ = label;
        SetBitmapLabel(*label);
    }
    if (focus_.IsOk() && appliedFocus_ != &focus_) {
        appliedFocus_ = &focus_;
        SetBitmapFocus(focus_);
    }
    if (hover != appliedHover_) {
        appliedHover_ = hover;
        SetBitmapHover(*hover);
        InvalidateBestSize();
        Refresh();
    }
}
