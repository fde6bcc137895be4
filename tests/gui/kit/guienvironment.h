#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/mousestate.h>
#include <wx/timer.h>

#include "kit/fakeguiservices.h"

class wxImage;
class wxUIActionSimulator;
class wxWindow;

namespace testsupport {
class ChildProcess;
}

namespace guitest {

// One X display (Xvfb with openbox), session bus, private home and wx application for the whole
// test process, set up before the first test and torn down after the last; the services hold
// the real resource loader over the archive the build made. GUI tests of this binary share it.
class GuiEnvironment {
public:
    static GuiEnvironment& Get();

    FakeGuiServices& Services();
    // The display's window manager; none when the display has none.
    testsupport::ChildProcess* WindowManager();
    // Writes a PNG of the whole screen once every shown window has painted anew (AwaitPainted);
    // false when that fails.
    bool Screenshot(const std::filesystem::path& path) const;

    struct Parts;
    std::unique_ptr<Parts> parts;
};

// Runs the GUI loop (events, timers, idle work, deferred destruction) until `done` answers true
// or `timeout` passes; returns what `done` answered last.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Runs the GUI loop for `duration`, once it has settled (see Settle): for a check that something
// does NOT happen, which no event can end.
void Pump(std::chrono::milliseconds duration);
// Runs the loop until what is under way has run: the events pending now and those they post in
// turn, the idle work, and the display's answers to what this process asked of it so far. False,
// with a failure, when that takes more than 20 s.
bool Settle();
// Settles, then has every shown top-level window painted anew and waits until the display holds
// the new pixels: before a screenshot or a look at the screen's pixels.
bool AwaitPainted();
// Waits until `window` is mapped on screen at its final place, ready for simulated input.
void WaitShown(wxWindow* window);

// The X window of `window`'s top level; 0 before it is realised.
unsigned long TopLevelXWindow(const wxWindow* window);
// Waits until the keyboard goes to `window`'s top level (the window manager gave it the focus,
// asked once to do so) or a menu holds it; false, with a failure that names where the keyboard
// goes instead, when it does not within `timeout`.
bool AwaitKeyboard(wxWindow* window, std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Whether `window` holds the keyboard focus in the toolkit as well as in wx: wx names a window
// it was asked to focus at once, and the toolkit gives it the focus once its frame is active.
bool HoldsFocus(const wxWindow* window);
// Runs the loop until it has read every event the display gave this process so far, the keys
// and clicks just simulated among them; false (and a failure) when it has not within 20 s.
bool AwaitInputRead(const wxWindow* window);

// Moves the pointer with `sim` to `offset` inside `window` (its middle by default) once the
// window is shown on the screen and, unless `button` is 0, clicks it there; returns once the loop
// has read the pointer's events, the click's release among them, however long the window manager
// holds the click. A click on no window of this program (the window's frame, the desktop), or
// one that took its window away, returns without waiting for a release that cannot come. False,
// with a failure, when the window is not shown or the program has not read the release of a
// click on its window within 10 s.
bool SimulateClick(wxUIActionSimulator& sim, wxWindow* window, wxPoint offset = wxDefaultPosition,
                   int button = wxMOUSE_BTN_LEFT);

// Clicks `window` as SimulateClick does, with a simulator of its own, once the loop has read the
// pointer's arrival there; `twice` double-clicks (both presses within the double-click time) and
// returns once both releases are read.
bool Click(wxWindow* window, wxPoint offset = wxDefaultPosition, int button = wxMOUSE_BTN_LEFT,
           bool twice = false);
// Moves the pointer to `offset` inside `window` without a click, as SimulateClick does.
bool MovePointer(wxWindow* window, wxPoint offset = wxDefaultPosition);

// Presses a key (with `modifiers` held) as a user does, once it would reach `target`: the
// keyboard goes to `target`'s top level (or to an open menu, which takes it first) and, unless
// `target` is a top level, the focus is in `target`. Returns once the loop has read the key. A
// key that would go elsewhere is not pressed but fails the test, naming where it would go.
bool PressKey(wxWindow* target, int keyCode, int modifiers = wxMOD_NONE);
// Types `text` into `target` key by key, each as PressKey presses it.
bool TypeText(wxWindow* target, const std::string& text);

// Runs `action` inside a pop-up menu's own loop once a menu shows and holds the keyboard: it
// looks for the menu at every turn of the loop from Start() on, so keys the action presses reach
// the menu however late the menu comes up on a loaded machine.
class WhenMenuOpen : public wxTimer {
public:
    explicit WhenMenuOpen(std::function<void()> action) : action_(std::move(action)) {}
    void Start() { wxTimer::Start(20); }
    bool Ran() const { return ran_; }
    void Notify() override;

private:
    std::function<void()> action_;
    bool ran_ = false;
};

// Reads the screen's pixel at `point` (screen coordinates).
wxColour ScreenPixel(const wxPoint& point);
// The screen pixels of `rect` (screen coordinates) as an image; invalid for an empty rect.
wxImage ScreenImage(const wxRect& rect);
// The screen rectangle of a window's client area.
wxRect ScreenRect(const wxWindow* window);
// The screen's own pixels of a window's client area and `margin` logical pixels around it: on a
// screen scaled by n, n x n of them for each of the window's.
wxImage ScreenPixelsOf(const wxWindow* window, int margin = 0);
// The fewest pixels of `screen` more than a rounding away from `picture` (its clear parts showing
// `back`) over every place `picture` can take inside `screen`; -1 when it does not fit. On a
// scaled screen a window may stand a screen pixel off its logical place: give `screen` a margin.
int PixelsUnlike(const wxImage& screen, const wxImage& picture, const wxColour& back);
// The most common colour of `pixels`: what an area of the screen shows behind its texts.
wxColour CommonestColour(const wxImage& pixels);
// The contrast the screen shows in `pixels` of a text: the most common colour of the area is its
// background, the pixel standing out most from it the text's ink.
double ShownContrast(const wxImage& pixels);
// The desktop theme the test runs in (GTK_THEME) as a file name part ("Adwaita-dark"), "default"
// without one.
std::string ThemeName();
// Waits until dark text shows in the top left of `window` on the screen. Web views paint after
// their load, and a new frame is mapped later still: screenshots of pages wait for this.
bool WaitTextPainted(const wxWindow* window,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Whether a user can see and reach `window` without moving its top-level window: it lies inside
// the client area of each window around it (a scrolled area shows it) and inside the work area
// of the screen; the failure says where it lies instead.
testing::AssertionResult Reachable(const wxWindow* window);

// Presses the button `id` inside `window` through the button's own event, as a click would, but
// without depending on where the window manager has put the window; false when there is none.
bool PressButton(wxWindow* window, int id);
// The labels of the static texts inside `window`, each followed by a line feed.
std::string StaticTexts(const wxWindow* window);

// The names of the labels a screen reader reads with `control` (its "labelled by" relation).
std::vector<std::string> LabelledBy(wxWindow* control);

// The folder test artefacts (screenshots) go to, below the build folder; "scale<n>" below it
// when the run has GDK_SCALE=<n>.
std::filesystem::path ArtefactFolder();

}  // namespace guitest
