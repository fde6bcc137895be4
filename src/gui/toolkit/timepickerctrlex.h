#pragma once

#include <wx/control.h>
#include <wx/datetime.h>
#include <wx/weakref.h>

class wxTimePickerSpinButton;
class wxTimePickerTextCtrl;

// A time-of-day editor: a text field ("19:05", or "07:05 PM" when the locale's clock shows
// AM/PM) with an up/down button beside it. The two parts are siblings of the picker in its
// parent, kept over the picker's rectangle, and deleted with it. Owners fill it with SetTime and
// read it with GetValue; every edit sends wxEVT_TIMEPICKER_CHANGE. GUI thread only.
class wxTimePickerCtrlEx : public wxControl {
public:
    wxTimePickerCtrlEx() = default;  // for creation by class name only: no window
    wxTimePickerCtrlEx(wxWindow* parent, wxWindowID id, const wxString& text = wxString(),
                       const wxPoint& position = wxDefaultPosition,
                       const wxSize& size = wxDefaultSize);
    ~wxTimePickerCtrlEx() override;

    bool Enable(bool enable = true) override;
    bool Show(bool show = true) override;

    void SetTime(const wxDateTime& time);
    // The text with ":00" seconds put in for the toolkit's time parser: "07:05" gives
    // "07:05:00", "07:05 PM" gives "07:05:00PM"; any other text is returned as it is.
    wxString GetValue() const;

    // "19:05" on a 24-hour clock; "07:05 PM", "12:30 PM", "00:15 AM" on a 12-hour one.
    static wxString FormatValue(const wxDateTime& time);
    static wxString FormatValue(const wxDateTime& time, bool twelveHour);
    // Whether the locale's time format ("%X") shows AM or PM.
    static bool LocaleUsesTwelveHourClock();

    wxTimePickerTextCtrl* GetTextCtrl() const { return text_.get(); }
    wxTimePickerSpinButton* GetSpinButton() const { return spin_.get(); }
    bool IsTwelveHour() const { return twelveHour_; }

protected:
    wxSize DoGetBestSize() const override;
    void DoMoveWindow(int x, int y, int width, int height) override;

private:
    // Weak: the parent may delete the parts before the picker when it goes.
    wxWeakRef<wxTimePickerTextCtrl> text_;
    wxWeakRef<wxTimePickerSpinButton> spin_;
    bool twelveHour_ = false;

    wxDECLARE_DYNAMIC_CLASS(wxTimePickerCtrlEx);
};
