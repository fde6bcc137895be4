#pragma once

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>

#include "kit/guienvironment.h"
#include "support/screenpicture.h"

namespace guitest {

// A shown frame with a panel to put controls on, and the input simulator; skin colours the test
// sets are cleared afterwards.
class FrameTest : public testing::Test {
protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "test", wxPoint(40, 40), wxSize(900, 600));
        panel = new wxPanel(frame, wxID_ANY);
        sizer = new wxBoxSizer(wxVERTICAL);
        panel->SetSizer(sizer);
    }
    void TearDown() override {
        frame->Destroy();
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
        GuiEnvironment::Get().Services().appSettings.values.clear();
    }
    // Lays the panel out, shows the frame and waits until it is on screen.
    void ShowFrame() {
        // The pointer stays where an earlier test left it; start with it off the frame. Moved on
        // the display itself: the simulator reads the screen's scale from a realised top-level
        // window, and before the frame shows there may be none.
        testsupport::PointAt({5, 5});
        // wx sets the panel's tab order (which controls take the focus when the frame shows) in
        // its idle work.
        Settle();
        panel->Layout();
        frame->Show();
        WaitShown(frame);
        AwaitInputRead(frame);
    }
    // Moves the pointer off the frame; returns once the loop has read its leaving.
    void MoveAway() {
        sim.MouseMove(5, 5);
        AwaitInputRead(frame);
    }
    void SetSkinColour(const std::wstring& key, const std::wstring& value) {
        GuiEnvironment::Get().Services().appSettings.values[L"colours/" + key] = value;
    }
    // Moves the pointer to `offset` inside `window` (its middle by default) and clicks, once the
    // window is on the screen; the loop has read the click when this returns.
    void ClickOn(wxWindow* window, wxPoint offset = wxDefaultPosition,
                 int button = wxMOUSE_BTN_LEFT) {
        MoveTo(window, offset);
        if (SimulateClick(sim, window, offset, button)) Settle();
    }
    void MoveTo(wxWindow* window, wxPoint offset = wxDefaultPosition) {
        if (SimulateClick(sim, window, offset, 0)) Settle();
    }
    // Gives `window` the keyboard focus and waits until it has it, on the display as in wx; a
    // failure says where the keyboard went when it does not.
    void Focus(wxWindow* window) {
        if (!AwaitKeyboard(window)) return;
        window->SetFocus();
        if (!PumpUntil([window] { return HoldsFocus(window); }))
            ADD_FAILURE() << "the focus stays on "
                          << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetName() : "nothing");
    }
    // Presses a key, once the keyboard goes to the window that holds the focus (or the frame)
    // or to an open menu; a key that would go elsewhere is not pressed but fails the test.
    void Key(int keyCode, int modifiers = wxMOD_NONE) {
        if (PressKey(KeyTarget(), keyCode, modifiers)) Settle();
    }
    // Types `text` key by key, each pressed as Key presses it.
    void Type(const std::string& text) {
        if (TypeText(KeyTarget(), text)) Settle();
    }
    // Where the keys go: the window that holds the focus, or the frame.
    wxWindow* KeyTarget() const { return wxWindow::FindFocus() ? wxWindow::FindFocus() : frame; }

    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    wxBoxSizer* sizer = nullptr;
    wxUIActionSimulator sim;
};

// Whether any pixel of the window's client area on screen is within `tolerance` of `colour` in
// each channel (text is antialiased: its pixels only come near the text colour).
bool ShowsColour(const wxWindow* window, const wxColour& colour, int tolerance = 8);

}  // namespace guitest
