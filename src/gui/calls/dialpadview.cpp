#include "calls/dialpadview.h"

#include <algorithm>

#include <wx/display.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include "calls/dialpadpanel.h"
#include "desktop/windowgeometry.h"
#include "toolkit/closeonescape.h"

namespace gui {

namespace {

constexpr int kMinWidth = 225;

}  // namespace

DialPadView::DialPadView(Services services)
    : wxFrame(nullptr, wxID_ANY, wxGetTranslation("Keypad"), wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE, "frame"),
      services_(services) {
    SetWindowStyle(wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    panel_ = new DialPadPanel(this, services_.localCalls);
    auto* box = new wxBoxSizer(wxVERTICAL);
    box->Add(panel_, 1, wxEXPAND);
    SetSizerAndFit(box);
    // Fixed by its client size: GTK learns the window manager's borders only once the frame is
    // shown, and keeps the client area when they arrive.
    const wxSize content = box->GetMinSize();
    const wxSize fixed(std::max(kMinWidth, content.x), content.y);
    SetMinClientSize(fixed);
    SetMaxClientSize(fixed);
    SetClientSize(fixed);
    // The frame itself never keeps the focus: typed keys belong to the keypad's catcher.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        event.Skip();
        panel_->FocusInput();
    });
    Bind(wxEVT_CLOSE_WINDOW, &DialPadView::OnClose, this);
    CloseOnEscape(*this);
}

DialPadView::~DialPadView() = default;

boost::signals2::connection DialPadView::ConnectSignal(const std::function<void()>& slot) {
    return closed_.connect(slot);
}

void DialPadView::RestorePosition(const wxWindow& mainWindow) {
    // Right of the main window where the work area has room, else left of it, else at the work
    // area's right edge, over the main window's buttons rather than over the callers' names.
    const wxRect main = mainWindow.GetScreenRect();
    const int display = wxDisplay::GetFromWindow(&mainWindow);
    const wxRect area =
        wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    const int width = GetSize().x;
    int x = area.GetRight() + 1 - width;
    if (main.GetRight() + 1 + width <= area.GetRight() + 1)
        x = main.GetRight() + 1;
    else if (main.GetLeft() - width >= area.GetLeft())
        x = main.GetLeft() - width;
    const int y = std::clamp(main.GetTop(), area.GetTop(),
                             std::max(area.GetTop(), area.GetBottom() + 1 - GetSize().y));
    RestoreWindowPosition(*services_.settings, kSettingsName, this, wxPoint(x, y));
}

void DialPadView::OnClose(wxCloseEvent&) {
    SaveWindowGeometry(*services_.settings, kSettingsName, this);
    closed_();
    Destroy();
}

}  // namespace gui
