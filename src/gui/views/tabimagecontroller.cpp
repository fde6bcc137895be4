/*
 * Alternates a tab between its selected and normal image on a timer whose existence is the
 * flashing state: StartFlashing creates it, each tick runs Toggle into ShowImage, and StopFlashing
 * destroys it.
 */
#include "views/tabimagecontroller.h"

#include "platform/asyncexec.h"
#include "views/itabcontrolimagelist.h"
#include "views/tabcontrol.h"
#include "views/tabpage.h"

namespace gui {

namespace {

constexpr int kBlinkIntervalMs = 500;

}  // namespace

TabImageController::TabImageController(TabPage* page, ITabControlImageList* images)
    : page_(page), images_(images) {}

TabImageController::~TabImageController() = default;

void TabImageController::StartFlashing() {
    // A second start would replace the running timer and put off its next tick.
    if (timer_ != nullptr) return;
    timer_ = std::make_unique<mdl::AsyncExec>([this] { Toggle(); }, kBlinkIntervalMs, false);
}

void TabImageController::StopFlashing() {
    timer_.reset();
    ShowImage(true);
}

void TabImageController::Toggle() {
    phase_ = !phase_;
    ShowImage(phase_);
}

void TabImageController::ShowImage(bool selected) {
    const std::wstring& key = page_->GetImageKey();
    const int image = selected ? images_->GetSelectedImage(key) : images_->GetNormalImage(key);
    if (image == -1) return;
    auto* notebook = dynamic_cast<TabControl*>(page_->GetParent());
    if (notebook == nullptr) return;
    const size_t index = notebook->IndexOfPage(page_);
    // A page the notebook does not hold comes back as -1 in a size_t, the largest value, which
    // must not reach SetPageImage as an index.
    if (index == static_cast<size_t>(-1)) return;
    notebook->SetPageImage(index, image);
}

}  // namespace gui
