#include "toolkit/animationctrl.h"

#include <wx/animate.h>
#include <wx/dcclient.h>

namespace gui {

namespace {

// What a frame without a delay of its own lasts [ms].
constexpr int kDefaultDelay = 100;

}  // namespace

AnimationCtrl::AnimationCtrl(wxWindow* parent, wxWindowID id, const wxAnimation& animation,
                             double scale)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, "animationctrl"),
      timer_(this) {
    // The paint covers the whole window.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (animation.IsOk()) {
        for (unsigned int frame = 0; frame < animation.GetFrameCount(); ++frame) {
            const wxImage image = animation.GetFrame(frame);
            if (!image.IsOk()) continue;
            frames_.emplace_back(image, -1, scale);
            delays_.push_back(animation.GetDelay(frame));
        }
    }
    SetInitialSize(frames_.empty() ? wxSize(0, 0) : frames_.front().GetLogicalSize());
    Bind(wxEVT_PAINT, &AnimationCtrl::OnPaint, this);
    Bind(wxEVT_TIMER, &AnimationCtrl::OnTimer, this);
}

void AnimationCtrl::Play() {
    if (frames_.size() > 1 && !timer_.IsRunning()) timer_.StartOnce(DelayOf(current_));
}

void AnimationCtrl::Stop() {
    timer_.Stop();
    current_ = 0;
    Refresh();
}

int AnimationCtrl::DelayOf(std::size_t frame) const {
    return delays_[frame] > 0 ? delays_[frame] : kDefaultDelay;
}

void AnimationCtrl::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    if (!frames_.empty()) dc.DrawBitmap(frames_[current_], 0, 0, true);
}

void AnimationCtrl::OnTimer(wxTimerEvent&) {
    current_ = (current_ + 1) % frames_.size();
    Refresh();
    timer_.StartOnce(DelayOf(current_));
}

}  // namespace gui
