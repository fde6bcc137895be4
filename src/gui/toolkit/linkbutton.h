#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/control.h>
#include <wx/cursor.h>
#include <boost/signals2/connection.hpp>

#include "toolkit/menucontent.h"

class wxFocusEvent;
class wxKeyEvent;
class wxMouseEvent;
class wxNavigationKeyEvent;
class wxPaintEvent;
class wxSizeEvent;

namespace gui {

class DropDownCommands;

// Hyperlink-style control: an underlined label in the skin colours ("linkbutton-normal",
// "-hover", "-disabled") that follows the pointer, takes keyboard focus, and on a click or Enter
// either fires "clicked" or drops down a menu of entries its owner supplies at that moment
// (command ids 6343 to 6383). A plain link has no underline, hover look or focus and always
// fires "clicked". The label is cut with "..." when the control is too narrow, the full label
// then showing as tooltip. A child window of its owner; GUI thread only.
class LinkButton : public wxControl {
public:
    static constexpr int kFirstMenuId = 6343;

    LinkButton();  // for creation by class name only: no window
    LinkButton(wxWindow* parent, const wxString& label, long style = 0);
    ~LinkButton() override;

    void SetLabel(const wxString& label) override;
    bool Enable(bool enable = true) override;
    bool AcceptsFocus() const override;
    bool SetFont(const wxFont& font) override;

    void SetHoverColour(const wxColour& colour);
    void SetNormalColour(const wxColour& colour);
    void SetPlain(bool plain);
    bool IsPlain() const { return plain_; }

    boost::signals2::connection ConnectClicked(const std::function<void()>& slot);
    boost::signals2::connection ConnectMenuContentRequest(
        const std::function<std::vector<MenuContent>()>& slot);
    boost::signals2::connection ConnectMenuItemSelected(
        const std::function<void(int, const std::wstring&)>& slot);
    boost::signals2::connection ConnectMenuEnded(const std::function<void()>& slot);
    boost::signals2::connection ConnectTabNavigation(
        const std::function<void(wxNavigationKeyEvent&, bool)>& slot);

    // The text the last paint showed (the label, or the label cut with "...").
    const wxString& GetDisplayText() const { return displayText_; }

protected:
    wxSize DoGetBestSize() const override;

private:
    struct TabSignal;

    void OnClick();
    void OnLeftDown(wxMouseEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnEnterWindow(wxMouseEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);
    void OnMenuItem(wxCommandEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnNavigationKey(wxNavigationKeyEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnChar(wxKeyEvent& event);
    void UpdateDisplayText(wxDC& dc);

    wxCursor handCursor_;
    wxColour hoverColour_;
    wxColour normalColour_;
    wxColour disabledColour_;
    bool focused_ = false;
    wxString label_;
    wxString displayText_;
    mutable bool bestSizeStale_ = true;
    mutable wxSize bestSize_;
    bool plain_ = false;
    std::unique_ptr<DropDownCommands> commands_;
    std::unique_ptr<TabSignal> tabNavigation_;
    wxSize lastSize_;

    wxDECLARE_DYNAMIC_CLASS(LinkButton);
    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
