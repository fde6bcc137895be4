#pragma once

#include <memory>

#include <wx/bitmap.h>
#include <wx/panel.h>

#include "engine/history/historyitem.h"

class wxBoxSizer;
class wxSizeEvent;
class wxStaticBitmap;

namespace mdl {
class AsyncExec;
}

namespace gui {

// The fax row's part of its expansion area: a small throbber while the fax document downloads,
// nothing otherwise. The row starts and stops it and makes every decision; the panel only
// animates (12 frames, one every 41 ms). A child window of its row; GUI thread only.
class FaxPanel : public wxPanel {
public:
    static constexpr int kFrames = 12;
    static constexpr int kFrameMs = 41;

    FaxPanel(wxWindow* parent, std::shared_ptr<mdl::commhist::HistoryItem> item);
    ~FaxPanel() override;
    FaxPanel(const FaxPanel&) = delete;
    FaxPanel& operator=(const FaxPanel&) = delete;

    // Shows the throbber from its first frame, also when it runs already.
    void StartThrobber();
    void StopThrobber();

    // The frame shown (1 to 12); 0 while no download runs.
    int GetFrame() const { return throbberTimer_ ? frame_ : 0; }

private:
    void OnThrobberTick(int frame);
    void ShowFrame(int frame);
    // The row's size changed with the throbber: its list places the rows again.
    void RelayoutList();
    void OnSize(wxSizeEvent& event);

    std::shared_ptr<mdl::commhist::HistoryItem> item_;
    wxBoxSizer* mainSizer_ = nullptr;
    wxBoxSizer* controlSizer_ = nullptr;
    // Loaded for the look the inline player shares; the panel draws no background of its own.
    wxBitmap backgroundLeft_, backgroundCentre_, backgroundRight_;
    std::unique_ptr<mdl::AsyncExec> throbberTimer_;
    wxStaticBitmap* throbber_ = nullptr;
    int frame_ = 1;
};

}  // namespace gui
