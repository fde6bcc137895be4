#pragma once

#include <memory>
#include <string>

#include <wx/brush.h>
#include <wx/pen.h>

#include "toolkit/panelex.h"

class wxBoxSizer;
class wxDC;
class wxFocusEvent;
class wxKeyEvent;
class wxMouseEvent;
class wxNavigationKeyEvent;
class wxPaintEvent;
class wxWindowCreateEvent;

namespace mdl {
class AsyncExec;
}

namespace gui {

class IListItemHost;
class ListWindow;

// One row of a list window: a panel with its own main sizer that carries three states the list
// moves (current, selected, focused), paints the current-row frame, the focus frame and the
// separator line to the row above, tracks the pointer over itself and its children, and routes
// keys to its list. Derived rows add their controls and react to state changes. Created by the
// list's owner with the list as parent, then owned by the list. GUI thread only.
class ListItem : public wxPanelEx {
public:
    ListItem(ListWindow* list, wxWindow* parent, int orientation, wxWindowID id = wxID_ANY,
             const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
             long style = 0, const wxString& name = "ListItem");
    ~ListItem() override;
    ListItem(const ListItem&) = delete;
    ListItem& operator=(const ListItem&) = delete;

    // The size the main sizer was last laid out with.
    virtual wxSize GetLayoutSize() const;
    // Makes `child` the default child (telling it, and the previous one, through
    // IDefaultableItem where they implement it); returns the previous default child.
    virtual wxWindow* SetDefaultChild(wxWindow* child);
    // The child Enter activates; none in the base, rows with a default button return it.
    virtual wxWindow* GetDefaultChild() const;
    virtual bool IsFocused() const;
    virtual bool IsCurrent() const;
    virtual bool IsSelected() const;
    virtual bool IsHovered() const;
    virtual bool CanBeCurrent() const;
    virtual bool HasSeparator() const;
    virtual bool CanBeSelected() const;
    // The row's main sizer (also its window sizer).
    virtual wxBoxSizer* GetSizer() const;
    virtual void NotifyClicked(wxMouseEvent& event);
    virtual wxColour GetSeparatorColour() const;
    // Rows with call buttons show the device type the text names.
    virtual void SetCallDevice(const std::wstring& device);
    virtual wxColour GetCurrentColour() const;
    virtual wxColour GetFocusColour() const;
    // Called after the flag was stored.
    virtual void OnCurrentChanged(bool current) = 0;
    virtual void OnSelectedChanged(bool selected) = 0;
    virtual void OnHoverStart();
    virtual void OnHoverEnd();

    bool AcceptsFocus() const override;
    bool AcceptsFocusRecursively() const override;
    bool AcceptsFocusFromKeyboard() const override;
    // Children also report the pointer entering and leaving them to the row.
    void AddChild(wxWindowBase* child) override;
    void RemoveChild(wxWindowBase* child) override;
    // The row itself takes the focus (a panel would hand it on to its first child).
    void SetFocus() override;

    void SetCurrent(bool current);
    void SetSelected(bool selected);
    // With true: focus to the row itself, or when it has the focus already to its default child
    // or its first suitable child. Repaints in any case.
    void TakeFocus(bool take);
    // The child to make the default child whenever the row has the focus.
    void SetFocusDefaultChild(wxWindow* child);
    // Whether the keyboard focus is on a control inside the row, however deep.
    bool HasFocusedChild() const;
    // Moves the focus to the next suitable direct child after `start` (from the first or last
    // child when `start` is none or the row) in the direction; false when `start` is not a
    // direct child, there is nothing to start from, or no control before `start` takes the
    // focus.
    bool FindAndSetFocusToChild(wxWindow* start, bool forward);
    ListWindow* GetListWindow() const { return list_; }

    // Key and navigation routing; the list window passes events on to its rows through these.
    void OnChar(wxKeyEvent& event);
    void OnNavigationKey(wxNavigationKeyEvent& event);

protected:
    // A row of a list that is not a list window (a virtual list's reused row windows): keys,
    // clicks and the row's place go to `host`; GetListWindow gives none.
    ListItem(IListItemHost& host, wxWindow* parent, int orientation, wxWindowID id = wxID_ANY,
             const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
             long style = 0, const wxString& name = "ListItem");

    // Whether the focus frame is the platform's focus rectangle (call rows follow their view).
    void SetNativeFocusFrame(bool native) { nativeFocusFrame_ = native; }
    // What a row draws itself under its frames, in place of child windows for static parts.
    virtual void PaintContent(wxDC& dc);

private:
    void OnKeyDown(wxKeyEvent& event);
    void OnChildKeyDown(wxKeyEvent& event);
    void OnChildShown(wxShowEvent& event);
    void OnWindowCreate(wxWindowCreateEvent& event);
    void OnEnterWindow(wxMouseEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void HoverCheck();
    bool PointerInside() const;
    void MakeDrawingObjects();

    std::unique_ptr<mdl::AsyncExec> hoverTimer_;
    wxBoxSizer* mainSizer_;
    bool current_ = false;
    bool focused_ = false;
    bool selected_ = false;
    bool nativeFocusFrame_ = true;
    bool hovered_ = false;
    ListWindow* list_;
    IListItemHost* host_;  // the list window, or the list that shows this row window
    wxPen focusPen_;
    wxPen separatorPen_;
    wxPen highlightPen_;
    int highlightOffset_ = -1;
    wxPen currentPen_;
    wxBrush backgroundBrush_;
    wxWindow* wishedDefaultChild_ = nullptr;
    bool drawingObjectsMade_ = false;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
