#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <wx/panel.h>

#include "views/iviewservices.h"

class wxStaticLine;
class wxWrapSizer;

namespace mdl {
class AsyncExec;
}

namespace gui {

class QueueInfoItem;

// The ACD queues the user belongs to, one row each, wrapped onto further lines when narrow. Rows
// follow the queue manager's documents by queue id: new queues are appended, gone ones removed,
// the others updated in place. Learns the server's clock from each document's time stamp so the
// waiting times count in server time. GUI thread only.
class QueueInfoPanel final : public wxPanel {
public:
    QueueInfoPanel(wxWindow* parent, wxWindowID id = wxID_ANY,
                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                   long style = wxTAB_TRAVERSAL, const wxString& name = "QueueInfoPanel");
    ~QueueInfoPanel() override;

    // Brings the rows in step with the queue manager's latest document, which has just arrived.
    void UpdateQueues();
    // The rows in display order.
    const std::vector<QueueInfoItem*>& GetItems() const { return items_; }
    // Server time minus local time, from the last document with a readable time stamp.
    std::int64_t GetClockOffset() const { return clockOffsetMs_; }

private:
    // Only a new document stands for the server's answer to a login or logout; a resize
    // re-reads the same one.
    void Sync(bool newDocument);
    void OnSize(wxSizeEvent& event);
    void OnRefreshTimer();

    wxStaticLine* top_;
    wxStaticLine* bottom_;
    wxWrapSizer* rows_;
    IViewServices::Connection queuesChanged_;
    std::vector<QueueInfoItem*> items_;
    std::int64_t clockOffsetMs_ = 0;
    std::unique_ptr<mdl::AsyncExec> sizeRefresh_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
