#pragma once

#include <wx/event.h>

// Sent by the time picker's text field after every edit, with the field's whole text; travels
// up the parent windows like a command event. Its id is the picker's and its object the picker.
class wxTimePickerChangeEvent : public wxNotifyEvent {
public:
    wxTimePickerChangeEvent(wxEventType type = wxEVT_NULL, int id = 0);

    const wxString& GetTimeText() const { return timeText_; }
    void SetTimeText(const wxString& text) { timeText_ = text; }

    wxEvent* Clone() const override { return new wxTimePickerChangeEvent(*this); }

private:
    wxString timeText_;

    wxDECLARE_DYNAMIC_CLASS(wxTimePickerChangeEvent);
};

wxDECLARE_EVENT(wxEVT_TIMEPICKER_CHANGE, wxTimePickerChangeEvent);
