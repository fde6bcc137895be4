#include "toolkit/timepickerchangeevent.h"

wxIMPLEMENT_DYNAMIC_CLASS(wxTimePickerChangeEvent, wxNotifyEvent);

wxDEFINE_EVENT(wxEVT_TIMEPICKER_CHANGE, wxTimePickerChangeEvent);

wxTimePickerChangeEvent::wxTimePickerChangeEvent(wxEventType type, int id)
    : wxNotifyEvent(type, id) {}
