#pragma once

#include <memory>

#include "views/abstractview.h"

class wxDockingAppBar;

// A main view that can dock itself to a screen edge as a bar without caption that the window
// manager keeps other windows off (see wxDockingAppBar), and undock back to an ordinary frame at
// the place and size it had before. GUI thread only.
class wxDockingFrame : public gui::AbstractView {
public:
    // Edges: 0 left, 1 right, 2 top, 3 bottom, 4 none.
    static constexpr int kNoEdge = 4;

    wxDockingFrame(int orientation, int growth);
    ~wxDockingFrame() override;

    // Stores the edge; docks for 0 to 3, leaves the frame alone for any other value.
    virtual void Dock(int edge);
    virtual void Undock();
    virtual int GetDockEdge() const { return edge_; }
    virtual bool IsDocked() const;

    wxDockingAppBar& GetAppBar() { return *appBar_; }
    // A docked frame comes up at its bar's place and thickness.
    bool Show(bool show = true) override;

protected:
    // While docked the bar places the window: the toolkit's own resizes (which take off its guess
    // of decorations the docked window does not have) are left out.
    void DoSetSize(int x, int y, int width, int height, int sizeFlags) override;

private:
    void OnSize(wxSizeEvent& event);
    // The style that GTK fixes at the next map: hidden around the change.
    void ApplyDockedStyle(bool docked);

    wxPoint undockedPosition_{0, 0};
    wxSize undockedSize_{0, 0};
    std::unique_ptr<wxDockingAppBar> appBar_;
    int edge_ = kNoEdge;
    // While the toolkit maps the window at its own idea of the size, which is not the bar's.
    bool showing_ = false;

    wxDECLARE_EVENT_TABLE();
};
