#include "toolkit/staticbitmapex.h"

#include <boost/signals2/signal.hpp>

struct wxStaticBitmapEx::ClickedSignal {
    boost::signals2::signal<void(int)> signal;
};

wxBEGIN_EVENT_TABLE(wxStaticBitmapEx, wxGenericStaticBitmap)
    EVT_LEFT_UP(wxStaticBitmapEx::OnLeftUp)
    EVT_LEFT_DOWN(wxStaticBitmapEx::OnLeftDown)
    EVT_ENTER_WINDOW(wxStaticBitmapEx::OnEnterWindow)
    EVT_LEAVE_WINDOW(wxStaticBitmapEx::OnLeaveWindow)
wxEND_EVENT_TABLE()

wxStaticBitmapEx::wxStaticBitmapEx(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap,
                                   const wxPoint& position, const wxSize& size, long style,
                                   const wxString& name)
    : wxGenericStaticBitmap(parent, id, bitmap, position, size, style, name),
      normal_(bitmap),
      clicked_(std::make_unique<ClickedSignal>()) {}

wxStaticBitmapEx::~wxStaticBitmapEx() = default;

bool wxStaticBitmapEx::AcceptsFocus() const { return focusable_; }

void wxStaticBitmapEx::SetBitmap(const wxBitmapBundle& bitmap) {
    normal_ = bitmap.GetBitmap(wxDefaultSize);
    if (!disabled_) ShowBitmap(normal_);
}

void wxStaticBitmapEx::SetDisabled(bool disabled) {
    if (disabled == disabled_) return;
    disabled_ = disabled;
    const wxBitmap& shown = disabled_ ? disabledBitmap_ : normal_;
    if (shown.IsOk()) ShowBitmap(shown);
}

void wxStaticBitmapEx::SetHoverBitmap(const wxBitmap& bitmap) { hover_ = bitmap; }

void wxStaticBitmapEx::SetDisabledBitmap(const wxBitmap& bitmap) {
    disabledBitmap_ = bitmap;
    if (disabled_ && disabledBitmap_.IsOk()) ShowBitmap(disabledBitmap_);
}

void wxStaticBitmapEx::SetPressedBitmap(const wxBitmap& bitmap) { pressed_ = bitmap; }

boost::signals2::connection wxStaticBitmapEx::ConnectClicked(const std::function<void(int)>& slot) {
    return clicked_->signal.connect(slot);
}

void wxStaticBitmapEx::ShowBitmap(const wxBitmap& bitmap) {
    wxGenericStaticBitmap::SetBitmap(bitmap);
}

// Reported on every release over the control, wherever the press began.
void wxStaticBitmapEx::OnLeftUp(wxMouseEvent&) {
    pressing_ = false;
    if (disabled_) return;
    clicked_->signal(GetId());
    ShowBitmap(normal_);
}

void wxStaticBitmapEx::OnLeftDown(wxMouseEvent&) {
    pressing_ = true;
    if (!disabled_ && pressed_.IsOk()) ShowBitmap(pressed_);
}

// GTK reports crossings when a press grabs the pointer; the pressed image stays meanwhile.
void wxStaticBitmapEx::OnEnterWindow(wxMouseEvent& event) {
    if (!disabled_ && !pressing_ && hover_.IsOk()) ShowBitmap(hover_);
    event.Skip();
}

void wxStaticBitmapEx::OnLeaveWindow(wxMouseEvent& event) {
    if (!disabled_ && !pressing_) ShowBitmap(normal_);
    event.Skip();
}
