#pragma once

#include <string>

#include <wx/frame.h>

namespace gui {

// The program's About window: the logo, the program and engine versions, the copyright notice
// and the "powered by" picture, on a borderless frame without buttons. A left-button release
// anywhere over it, Escape or the loss of the focus closes it. At most one exists. GUI thread
// only.
class AboutDialog : public wxFrame {
public:
    struct Facts {
        std::wstring applicationName;
        std::wstring applicationVersion;
        std::wstring engineVersion;
        bool hideCopyright = false;
    };

    // Opens the window over `parent` unless one is open (or still closing): that one is left
    // where it is. Throws std::invalid_argument when an image is missing; a later call tries
    // again.
    static void ShowAbout(wxWindow* parent, const Facts& facts);
    // The open window, or null.
    static AboutDialog* GetOpen();

    AboutDialog(wxWindow* parent, const wxString& title, const Facts& facts);
    ~AboutDialog() override;

private:
    void CreateContent(const Facts& facts);
    void OnKillFocus(wxFocusEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnDisplayChanged(wxDisplayChangedEvent& event);

    bool active_ = false;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
