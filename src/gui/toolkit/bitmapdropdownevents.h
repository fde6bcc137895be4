#pragma once

#include <cstdint>

#include <wx/event.h>

// Command event of the drop-down bitmap button's arrow part when it has no menu entries.
class wxBitmapDropdownCommandEvent : public wxCommandEvent {
public:
    explicit wxBitmapDropdownCommandEvent(wxEventType type = wxEVT_NULL, int id = 0)
        : wxCommandEvent(type, id) {}
    wxEvent* Clone() const override { return new wxBitmapDropdownCommandEvent(*this); }

private:
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(wxBitmapDropdownCommandEvent);
};

// Menu event of the drop-down bitmap button: carries the chosen entry's owner value.
class wxBitmapDropdownMenuEvent : public wxCommandEvent {
public:
    explicit wxBitmapDropdownMenuEvent(wxEventType type = wxEVT_NULL, int id = 0,
                                       std::int32_t value = 0)
        : wxCommandEvent(type, id), value_(value) {}
    wxEvent* Clone() const override { return new wxBitmapDropdownMenuEvent(*this); }

    std::int32_t GetValue() const { return value_; }

private:
    std::int32_t value_;

    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(wxBitmapDropdownMenuEvent);
};

wxDECLARE_EVENT(wxEVT_BITMAP_DROPDOWN_CLICKED, wxBitmapDropdownCommandEvent);
wxDECLARE_EVENT(wxEVT_BITMAP_DROPDOWN_MENU, wxBitmapDropdownMenuEvent);
