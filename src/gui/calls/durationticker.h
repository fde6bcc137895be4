#pragma once

#include <map>
#include <memory>
#include <string>

class wxStaticText;

namespace mdl {
class AsyncExec;
}

namespace gui {

// One clock for the call rows' duration texts: each call's duration arrives at that call's own
// second, so 50 calls changed a text (and had the toolkit measure, lay out and paint the list
// and run its idle pass over every window) 50 times a second. The rows hand their new texts here
// and the texts go up together on one tick a second, at most a second late. The rows of a thread
// share one (Get); GUI thread only.
class DurationTicker {
public:
    static constexpr int kTickMs = 1000;

    // The thread's ticker, made when no row holds one.
    static std::shared_ptr<DurationTicker> Get();

    DurationTicker();
    ~DurationTicker();
    DurationTicker(const DurationTicker&) = delete;
    DurationTicker& operator=(const DurationTicker&) = delete;

    // `text` goes up in `label` on the next tick; a newer text for the label before then
    // replaces it.
    void Show(wxStaticText* label, std::wstring text);
    // The label is going: what waited for it is dropped.
    void Forget(wxStaticText* label);

private:
    void OnTick();

    std::map<wxStaticText*, std::wstring> pending_;
    // Runs while texts wait.
    std::unique_ptr<mdl::AsyncExec> timer_;
};

}  // namespace gui
