#pragma once

#include <wx/log.h>

// The toolkit's log target: its messages go to the program's log (channel "wxlog") and are
// never shown to the user. Installed by the application at start-up; GUI thread.
class LogToBoost final : public wxLog {
protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& message) override;
};
