/*
 * Loops the frame images by a single-shot timer that each frame sets anew, so a held timer means
 * it is running and dropping the timer ends the loop.
 */
#include "presence/throbber.h"

#include <string>

#include "platform/asyncexec.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"

namespace gui {

namespace {

constexpr int kFrames = 12;
constexpr int kFrameMs = 41;

const wxBitmap& Frame(int frame) {
    return GetResourceLoader().GetBitmap(L"throbber_" + std::to_wstring(frame) + L".png",
                                         wxBITMAP_TYPE_PNG);
}

}  // namespace

Throbber::Throbber(wxWindow* parent)
    : wxStaticBitmap(parent, wxID_ANY, Frame(1), wxDefaultPosition, wxDefaultSize, 0, "throbber") {}

Throbber::~Throbber() { Stop(); }

// Replaces a running timer, so a second call restarts at frame 1 instead of adding a second loop.
void Throbber::Start() { ShowFrame(1); }

void Throbber::Stop() { timer_.reset(); }

void Throbber::ShowFrame(int frame) {
    SetBitmap(Frame(frame));
    // Frames count from 1: 11 leads to 12, and 12 % 12 + 1 leads back to 1.
    const int next = frame % kFrames + 1;
    timer_ = std::make_unique<mdl::AsyncExec>([this, next] { ShowFrame(next); }, kFrameMs, true);
}

}  // namespace gui
