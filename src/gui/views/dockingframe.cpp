#include "views/dockingframe.h"

#include <wx/display.h>
#include <wx/sizer.h>

#include "toolkit/abstractpanel.h"
#include "views/dockingappbar.h"

namespace {

constexpr long kDockedStyle =
    wxSTAY_ON_TOP | wxRESIZE_BORDER | wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR;
constexpr long kUndockedStyle =
    wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER;
const wxSize kUndockedMinSize(100, 200);

wxRect ScreenOf(const wxWindow* window) {
    const int index = wxDisplay::GetFromWindow(window);
    return wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetGeometry();
}

}  // namespace

wxBEGIN_EVENT_TABLE(wxDockingFrame, gui::AbstractView)
    EVT_SIZE(wxDockingFrame::OnSize)
wxEND_EVENT_TABLE()

wxDockingFrame::wxDockingFrame(int orientation, int growth)
    : gui::AbstractView(nullptr, orientation, growth, false),
      appBar_(std::make_unique<wxDockingAppBar>(this)) {}

// Only the edge is given back: a window on its way out is not shown again as a frame.
wxDockingFrame::~wxDockingFrame() { appBar_->Unregister(); }

bool wxDockingFrame::IsDocked() const { return appBar_->IsRegistered(); }

void wxDockingFrame::ApplyDockedStyle(bool docked) {
    SetWindowStyleFlag(docked ? kDockedStyle : kUndockedStyle);
}

void wxDockingFrame::Dock(int edge) {
    edge_ = edge;
    if (edge < wxDockingAppBar::kLeft || edge > wxDockingAppBar::kBottom) return;
    const bool wasShown = IsShown();
    Hide();
    if (!IsDocked()) {
        // The client size: the decorations come and go with the docking.
        undockedPosition_ = GetPosition();
        undockedSize_ = GetClientSize();
        ApplyDockedStyle(true);
        Fit();
    }
    appBar_->Dock(edge);
    const wxRect screen = ScreenOf(this);
    const bool horizontal = edge == wxDockingAppBar::kTop || edge == wxDockingAppBar::kBottom;
    const int minHeight = GetSizer() != nullptr ? GetSizer()->GetMinSize().y : -1;
    if (horizontal)
        SetSizeHints(screen.width, minHeight, screen.width, screen.height);
    else
        SetSizeHints(-1, screen.height, screen.width, screen.height);
    if (wasShown) Show();
}

void wxDockingFrame::Undock() {
    edge_ = kNoEdge;
    if (!IsDocked()) return;
    const bool wasShown = IsShown();
    Hide();
    appBar_->Unregister();
    ApplyDockedStyle(false);
    const wxRect screen = ScreenOf(this);
    SetSizeHints(kUndockedMinSize.x, kUndockedMinSize.y, screen.width, screen.height);
    SetClientSize(undockedSize_);
    Move(undockedPosition_);
    if (wasShown) Show();
}

void wxDockingFrame::DoSetSize(int x, int y, int width, int height, int sizeFlags) {
    if (IsDocked()) return;
    gui::AbstractView::DoSetSize(x, y, width, height, sizeFlags);
}

bool wxDockingFrame::Show(bool show) {
    if (!show || !IsDocked()) return gui::AbstractView::Show(show);
    showing_ = true;
    const bool changed = gui::AbstractView::Show(true);
    showing_ = false;
    appBar_->SetThickness(appBar_->GetThickness());
    return changed;
}

void wxDockingFrame::OnSize(wxSizeEvent& event) {
    if (IsDocked() && !showing_) appBar_->Reposition();
    event.Skip();
}
