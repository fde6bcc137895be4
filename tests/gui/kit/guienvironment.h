#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <wx/colour.h>
#include <wx/gdicmn.h>

#include "kit/fakeguiservices.h"

class wxImage;
class wxWindow;

namespace guitest {

// One X display (Xvfb with openbox), session bus, private home and wx application for the whole
// test process, set up before the first test and torn down after the last; the services hold
// the real resource loader over the archive the build made. GUI tests of this binary share it.
class GuiEnvironment {
public:
    static GuiEnvironment& Get();

    FakeGuiServices& Services();
    // Writes a PNG of the whole screen; false when that fails.
    bool Screenshot(const std::filesystem::path& path) const;

    struct Parts;
    std::unique_ptr<Parts> parts;
};

// Runs the GUI loop (events, timers, idle work, deferred destruction) until `done` answers true
// or `timeout` passes; returns what `done` answered last.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Runs the GUI loop for `duration`.
void Pump(std::chrono::milliseconds duration);
// Waits until `window` is mapped on screen at its final place, ready for simulated input.
void WaitShown(wxWindow* window);

// Reads the screen's pixel at `point` (screen coordinates).
wxColour ScreenPixel(const wxPoint& point);
// The screen pixels of `rect` (screen coordinates) as an image; invalid for an empty rect.
wxImage ScreenImage(const wxRect& rect);
// The screen rectangle of a window's client area.
wxRect ScreenRect(const wxWindow* window);
// Waits until dark text shows in the top left of `window` on the screen. Web views paint after
// their load, and a new frame is mapped later still: screenshots of pages wait for this.
bool WaitTextPainted(const wxWindow* window,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Presses the button `id` inside `window` through the button's own event, as a click would, but
// without depending on where the window manager has put the window; false when there is none.
bool PressButton(wxWindow* window, int id);
// The labels of the static texts inside `window`, each followed by a line feed.
std::string StaticTexts(const wxWindow* window);

// The folder test artefacts (screenshots) go to, below the build folder.
std::filesystem::path ArtefactFolder();

}  // namespace guitest
