#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <wx/window.h>

#include "sip_manager/bodies/queueinfo.h"

class wxBoxSizer;
class wxCommandEvent;
class wxStaticBitmap;
class wxStaticLine;
class wxToggleButton;

namespace mdl {
class AsyncExec;
}

namespace gui {

// One ACD queue of the queue panel: a toggle button whose label carries the queue's figures and
// whose pressed state is the user's membership, a closed marker for night mode, and the details
// in the tooltip. The figures are those of the last statistics document; a click asks the server
// to log the user in or out, and the next document shows the result. GUI thread only.
class QueueInfoItem final : public wxWindow {
public:
    // `clockOffsetMs`: server time minus local time.
    QueueInfoItem(wxWindow* parent, const mdl::QueueInfo& queue, std::int64_t clockOffsetMs);
    ~QueueInfoItem() override;

    const std::wstring& GetQueueId() const { return queue_.id; }
    void SetQueue(const mdl::QueueInfo& queue, std::int64_t clockOffsetMs);
    // A new document arrived: the account needs no restart.
    void CancelRestart();
    // Label, pressed state, tooltip and closed marker from the record and the clock.
    void Update();

private:
    void OnToggle(wxCommandEvent& event);
    void OnRequestCompleted();
    void OnRestartTimer();

    wxToggleButton* button_;
    wxBoxSizer* sizer_;
    wxBoxSizer* closedSizer_;
    wxBoxSizer* separatorSizer_;
    wxStaticBitmap* closedIcon_;
    wxStaticLine* separator_;
    mdl::QueueInfo queue_;
    std::int64_t clockOffsetMs_;
    std::wstring tooltip_;
    std::unique_ptr<mdl::AsyncExec> refreshTimer_;
    std::unique_ptr<mdl::AsyncExec> restartTimer_;
    // The login or logout under way; deleting it cancels it.
    std::shared_ptr<void> request_;
};

}  // namespace gui
