#pragma once

#include <memory>

#include <wx/bitmap.h>
#include <wx/panel.h>

#include "engine/history/historyitem.h"
#include "history/playerstrip.h"
#include "history/throbbertimer.h"

class wxBoxSizer;
class wxPaintEvent;
class wxSizeEvent;
class wxStaticBitmap;

namespace gui {

// The fax row's part of its expansion area: a small throbber while the fax document downloads,
// nothing otherwise. The row starts and stops it and makes every decision; the panel only
// animates. A child window of its row; GUI thread only.
class FaxPanel : public wxPanel {
public:
    FaxPanel(wxWindow* parent, std::shared_ptr<mdl::commhist::HistoryItem> item);
    ~FaxPanel() override;
    FaxPanel(const FaxPanel&) = delete;
    FaxPanel& operator=(const FaxPanel&) = delete;

    // Shows the throbber from its first frame, also when it runs already.
    void StartThrobber();
    void StopThrobber();

    // The frame shown (1 to 12); 0 while no download runs.
    int GetFrame() const { return throbber_ ? throbber_->GetFrame() : 0; }

private:
    void ShowFrame(int frame);
    // The row's size changed with the throbber: its list places the rows again.
    void RelayoutList();
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);

    std::shared_ptr<mdl::commhist::HistoryItem> item_;
    wxBoxSizer* mainSizer_ = nullptr;
    wxBoxSizer* controlSizer_ = nullptr;
    // The inline player's strip: the white throbber needs a dark ground to be seen.
    PlayerStrip strip_;
    wxStaticBitmap* throbberBitmap_ = nullptr;
    std::unique_ptr<ThrobberTimer> throbber_;  // none while idle
};

}  // namespace gui
