#include "calls/durationticker.h"

#include <wx/stattext.h>

#include "platform/asyncexec.h"

namespace gui {

std::shared_ptr<DurationTicker> DurationTicker::Get() {
    thread_local std::weak_ptr<DurationTicker> shared;
    std::shared_ptr<DurationTicker> ticker = shared.lock();
    if (!ticker) {
        ticker = std::make_shared<DurationTicker>();
        shared = ticker;
    }
    return ticker;
}

DurationTicker::DurationTicker() = default;

DurationTicker::~DurationTicker() = default;

void DurationTicker::Show(wxStaticText* label, std::wstring text) {
    pending_[label] = std::move(text);
    if (!timer_) timer_ = std::make_unique<mdl::AsyncExec>([this] { OnTick(); }, kTickMs, false);
}

void DurationTicker::Forget(wxStaticText* label) { pending_.erase(label); }

void DurationTicker::OnTick() {
    if (pending_.empty()) {
        // Nothing came in a whole second: no call runs. The next text starts the clock again.
        timer_.reset();
        return;
    }
    const auto shown = std::move(pending_);
    pending_.clear();
    for (const auto& [label, text] : shown) label->SetLabelText(text);
}

}  // namespace gui
