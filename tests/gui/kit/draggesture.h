#pragma once

#include <wx/gdicmn.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "kit/guienvironment.h"

namespace guitest {

// The rest of a mouse drag once the pressed pointer has started it: a timer moves the pointer in
// steps from `from` to `to`, then lets the button go. It runs inside the drag's own loop, which
// holds the test until the drop is done.
class DragGesture : public wxTimer {
public:
    DragGesture(const wxPoint& from, const wxPoint& to) : from_(from), to_(to) {}
    const wxPoint& From() const { return from_; }
    // Moves the pointer to From() and presses the button there, each read by the loop before
    // the next; false, with a failure, when the loop of `window` does not read them.
    bool Press(const wxWindow* window) {
        wxUIActionSimulator sim;
        sim.MouseMove(from_);
        if (!AwaitInputRead(window)) return false;
        sim.MouseDown();
        return AwaitInputRead(window);
    }
    void Start() { wxTimer::Start(100); }
    bool Released() const { return released_; }
    void Notify() override {
        wxUIActionSimulator sim;
        if (step_ < kSteps) {
            ++step_;
            // Armed afresh first: a drag that begins inside this move runs its loop within this
            // very tick, and a tick being run never comes again until it returns.
            wxTimer::Start(100);
            sim.MouseMove(from_ + (to_ - from_) * step_ / kSteps);
            return;
        }
        Stop();
        sim.MouseUp();
        released_ = true;
    }

private:
    static constexpr int kSteps = 6;
    wxPoint from_, to_;
    int step_ = 0;
    bool released_ = false;
};

}  // namespace guitest
