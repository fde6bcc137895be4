#pragma once

#include <memory>

#include <wx/gdicmn.h>

class wxDockingFrame;
namespace gui {
class DockedMenuPlacement;
}

// Reserves a screen edge for a docking frame through the window manager (EWMH): while registered
// the frame is a dock window without decorations whose strut (_NET_WM_STRUT_PARTIAL and
// _NET_WM_STRUT) keeps maximised windows of other programs off the bar, so the work area
// (_NET_WORKAREA) shrinks by its thickness. The window manager reads the window type only when a
// window is mapped: the frame is hidden around Register and Unregister. GUI thread only; the
// frame outlives it.
class wxDockingAppBar {
public:
    // The frame's edges: 0 left, 1 right, 2 top, 3 bottom.
    enum Edge { kLeft = 0, kRight = 1, kTop = 2, kBottom = 3 };

    explicit wxDockingAppBar(wxDockingFrame* frame);
    ~wxDockingAppBar();

    // Makes the hidden frame a dock window and keeps its present size as the bar's thickness.
    bool Register();
    // Makes the hidden frame an ordinary window again and gives the edge back.
    void Unregister();
    bool IsRegistered() const { return registered_; }
    // Registers when needed and places the frame along `edge` at the kept thickness.
    void Dock(int edge);
    // The rectangle along the stored edge that keeps the thickness of `rect` in its direction.
    wxRect QueryPosition(const wxRect& rect);
    // After a resize of the docked frame: its new thickness is kept, the strut follows.
    void Reposition();
    // Sets the thickness the bar keeps; a docked bar takes it at once.
    void SetThickness(int thickness);
    int GetEdge() const { return options_.edge; }
    // The thickness the bar keeps: its height at the top or bottom, its width at the sides.
    int GetThickness() const;
    const wxRect& GetLastRect() const { return lastRect_; }

private:
    struct Options {
        int edge = kTop;
        int width = 0;
        int height = 0;
    };

    void Place(const wxRect& rect);
    void SetStrut(const wxRect& rect);
    void ClearStrut();
    bool Horizontal() const { return options_.edge == kTop || options_.edge == kBottom; }

    wxDockingFrame* frame_;
    bool registered_ = false;
    wxRect lastRect_;
    Options options_;
    // While registered: the bar's menus open next to it, inside the band it keeps.
    std::unique_ptr<gui::DockedMenuPlacement> menus_;
};
