#pragma once

#include <memory>

#include "toolkit/pairedtextctrlbase.h"

class wxMenu;
class wxTextCtrl;

// The value half of a paired field (the number or address), also used on its own. Its text can
// be selected and copied: a click swaps in a read-only edit field holding it until the focus
// leaves; the right button opens the edit menu (built once, kept). GUI thread only.
class wxPairedTextCtrl : public wxPairedTextCtrlBase {
public:
    wxPairedTextCtrl(wxWindow* parent, wxWindowID id, const wxString& text,
                     const wxPoint& position = wxDefaultPosition,
                     const wxSize& size = wxDefaultSize, long style = 0,
                     const wxString& name = wxControlNameStr);
    ~wxPairedTextCtrl() override;

    wxMenu* GetEditMenu() const { return menu_.get(); }
    // The read-only field while the text is being selected, else null.
    wxTextCtrl* GetSelector() const { return selector_; }

private:
    void OnMouse(wxMouseEvent& event);
    void OnCommand(wxCommandEvent& event);
    void OnUpdateCommand(wxUpdateUIEvent& event);
    void BeginSelecting();
    void EndSelecting();

    std::unique_ptr<wxMenu> menu_;
    wxTextCtrl* selector_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};
