#pragma once

#include <vector>

#include <wx/panel.h>

#include "toolkit/bitmapdropdownevents.h"
#include "toolkit/idefaultableitem.h"
#include "toolkit/menucontent.h"

class wxBitmapButtonEx;

// A split image button: a main part that acts as an ordinary button (the owner gets a button
// click with the control's id) and a narrow arrow part beside it that drops down a menu of fixed
// entries (wxEVT_BITMAP_DROPDOWN_MENU with the entry's owner value, command ids 6343 to 6383) or,
// without entries, sends wxEVT_BITMAP_DROPDOWN_CLICKED. The pointer over either part highlights
// both; Tab reaches the main part, then the arrow part. A child window; GUI thread only.
class wxBitmapDropdownButton : public wxPanel, public IDefaultableItem {
public:
    static constexpr int kFirstMenuId = 6343;

    wxBitmapDropdownButton(wxWindow* parent, wxWindowID id, const wxBitmap& mainBitmap,
                           const wxBitmap& arrowBitmap,
                           const std::vector<gui::MenuContent>& entries,
                           const wxPoint& position = wxDefaultPosition,
                           const wxSize& size = wxDefaultSize, long style = 0,
                           const wxValidator& validator = wxDefaultValidator,
                           const wxString& name = wxPanelNameStr);

    bool SetBackgroundColour(const wxColour& colour) override;
    void SetDefault(bool isDefault) override;

    void SetBitmapsLabel(const wxBitmap& main, const wxBitmap& arrow);
    void SetBitmapsSelected(const wxBitmap& main, const wxBitmap& arrow);
    void SetBitmapsFocus(const wxBitmap& main, const wxBitmap& arrow);
    void SetBitmapsDisabled(const wxBitmap& main, const wxBitmap& arrow);
    void SetBitmapsHover(const wxBitmap& main, const wxBitmap& arrow);
    void SetMainToolTip(const wxString& text);
    void SetArrowToolTip(const wxString& text);

    wxBitmapButtonEx* GetMainPart() const { return main_; }
    wxBitmapButtonEx* GetArrowPart() const { return arrow_; }

private:
    struct Part {
        wxBitmapButtonEx* button;
        wxBitmap label;  // at rest
        wxBitmap hover;
        bool pointerOn;
    };

    void OnMainClick(wxCommandEvent& event);
    void OnArrowClick(wxCommandEvent& event);
    void OnMenuItem(wxCommandEvent& event);
    void OnNavigationKey(wxNavigationKeyEvent& event);
    void OnPointer(wxMouseEvent& event, Part& part, Part& other);
    void LeaveControl(wxNavigationKeyEvent& event);

    std::vector<gui::MenuContent> entries_;
    wxBitmapButtonEx* main_;
    wxBitmapButtonEx* arrow_;
    Part mainPart_;
    Part arrowPart_;

    wxDECLARE_EVENT_TABLE();
};
