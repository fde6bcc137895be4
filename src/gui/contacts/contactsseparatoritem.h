#pragma once

#include <functional>
#include <string>

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/font.h>
#include <wx/window.h>
#include <boost/signals2/connection.hpp>

class wxPaintEvent;
class wxStaticBitmapEx;

namespace gui {

// The title bar that leads a section of the contacts list ("Favourites", "Contacts", "... Search
// Result"): the title over the separator picture on the brand colour, and at the right end a
// button that opens one SMS window for the section's contacts. A child of the row window that
// shows the section's separator entry. GUI thread only.
class ContactsSeparatorItem : public wxWindow {
public:
    // `smsGroup` runs when the SMS button is clicked.
    ContactsSeparatorItem(wxWindow* parent, std::function<void()> smsGroup);

    void SetLabel(const wxString& label) override;
    wxString GetLabel() const override { return label_; }
    bool AcceptsFocus() const override { return false; }
    wxStaticBitmapEx* GetSmsButton() const { return smsButton_; }

private:
    void OnPaint(wxPaintEvent& event);

    wxString label_;
    wxBitmap background_;
    wxFont font_;
    wxColour textColour_;
    wxColour fill_;
    wxStaticBitmapEx* smsButton_ = nullptr;
    boost::signals2::scoped_connection smsClicked_;
};

}  // namespace gui
