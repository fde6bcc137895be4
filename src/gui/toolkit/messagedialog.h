#pragma once

#include <wx/artprov.h>
#include <wx/dialog.h>
#include <boost/signals2/signal.hpp>

// The program's own message box: a modeless dialog with a stock icon, a message and standard
// buttons (wxOK, wxCANCEL, wxYES, wxNO in the style), shown as soon as it is built. A button
// click destroys it and then fires "accepted" (OK, Yes) or "rejected" (Cancel, No); Escape and
// the close box do what the Cancel button does, else what OK does, else (Yes and No only) what
// No does. "closed" fires when it is destroyed for any reason. The caller never deletes it and
// does not touch it after "closed". GUI thread only.
class MessageDialog : public wxDialog {
public:
    MessageDialog(wxWindow* parent, const wxString& caption, const wxString& message, long style,
                  const wxArtID& artId);
    ~MessageDialog() override;

    boost::signals2::signal<void()> accepted;
    boost::signals2::signal<void()> rejected;
    boost::signals2::signal<void()> closed;

private:
    void OnAffirmative(wxCommandEvent& event);
    void OnNegative(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    wxSizer* MakeButtons(long style);

    wxDECLARE_EVENT_TABLE();
};
