#pragma once

#include <functional>
#include <memory>

#include <wx/generic/statbmpg.h>
#include <boost/signals2/connection.hpp>

// A picture that acts as a small image button: normal, hover, pressed and disabled bitmaps, and
// a click reported by a signal with the window id. Built on the generic static bitmap, which
// (unlike GTK's native one) receives mouse events. A child window; GUI thread only.
class wxStaticBitmapEx : public wxGenericStaticBitmap {
public:
    wxStaticBitmapEx(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap,
                     const wxPoint& position = wxDefaultPosition,
                     const wxSize& size = wxDefaultSize, long style = 0,
                     const wxString& name = wxStaticBitmapNameStr);
    ~wxStaticBitmapEx() override;

    bool AcceptsFocus() const override;
    // The normal bitmap, shown at once unless disabled.
    void SetBitmap(const wxBitmapBundle& bitmap) override;
    virtual void SetDisabled(bool disabled);
    virtual void SetHoverBitmap(const wxBitmap& bitmap);
    virtual void SetDisabledBitmap(const wxBitmap& bitmap);
    virtual void SetPressedBitmap(const wxBitmap& bitmap);

    boost::signals2::connection ConnectClicked(const std::function<void(int)>& slot);

private:
    struct ClickedSignal;

    void ShowBitmap(const wxBitmap& bitmap);
    void OnLeftUp(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnEnterWindow(wxMouseEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);

    wxBitmap normal_;
    wxBitmap hover_;
    wxBitmap disabledBitmap_;
    wxBitmap pressed_;
    bool disabled_ = false;
    bool pressing_ = false;
    std::unique_ptr<ClickedSignal> clicked_;
    bool focusable_ = true;

    wxDECLARE_EVENT_TABLE();
};
