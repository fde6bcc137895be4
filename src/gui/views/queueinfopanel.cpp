#include "views/queueinfopanel.h"

#include <algorithm>
#include <string>

#include <wx/datetime.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/wrapsizer.h>

#include "desktop/isodatetime.h"
#include "engine/messaging/iqueuemanager.h"
#include "platform/asyncexec.h"
#include "toolkit/windowfreezer.h"
#include "views/abstractview.h"
#include "views/queueinfoitem.h"

namespace gui {

namespace {

// Resizing sends bursts of size events; the rows are laid out once the burst is over.
constexpr int kSizeSettleMs = 50;

}  // namespace

wxBEGIN_EVENT_TABLE(QueueInfoPanel, wxPanel)
    EVT_SIZE(QueueInfoPanel::OnSize)
wxEND_EVENT_TABLE()

QueueInfoPanel::QueueInfoPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                               const wxSize& size, long style, const wxString& name)
    : wxPanel(parent, id, pos, size, style, name) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    top_ = new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL,
                            "staticLine");
    bottom_ = new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL,
                               "staticLine");
    rows_ = new wxWrapSizer(wxHORIZONTAL, wxREMOVE_LEADING_SPACES);
    sizer->Add(top_, 0, wxEXPAND, 0);
    sizer->Add(rows_, 1, wxEXPAND, 0);
    sizer->Add(bottom_, 0, wxEXPAND, 0);
    UpdateQueues();
    if (IViewServices* services = GetViewServices())
        queuesChanged_ = services->ConnectQueuesChanged([this] { UpdateQueues(); });
}

QueueInfoPanel::~QueueInfoPanel() {
    queuesChanged_.reset();
    sizeRefresh_.reset();
}

void QueueInfoPanel::UpdateQueues() { Sync(true); }

void QueueInfoPanel::Sync(bool newDocument) {
    IViewServices* services = GetViewServices();
    mdl::IQueueManager* manager = services != nullptr ? services->GetQueueManager() : nullptr;
    static const std::vector<mdl::QueueInfo> kNone;
    const std::vector<mdl::QueueInfo>& queues = manager != nullptr ? manager->GetQueues() : kNone;
    const std::wstring stamp = manager != nullptr ? manager->GetTimestamp() : L"";
    wxDateTime serverTime;
    if (!stamp.empty() && ParseIsoDateTime(stamp, serverTime))
        clockOffsetMs_ = (serverTime - wxDateTime::UNow()).GetMilliseconds().GetValue();

    WindowFreezer freezer(this);
    auto hasRow = [this](const std::wstring& id) {
        return std::any_of(items_.begin(), items_.end(),
                           [&](const QueueInfoItem* item) { return item->GetQueueId() == id; });
    };
    auto findQueue = [&queues](const std::wstring& id) {
        return std::find_if(queues.begin(), queues.end(),
                            [&](const mdl::QueueInfo& queue) { return queue.id == id; });
    };

    std::vector<const mdl::QueueInfo*> added;
    for (const mdl::QueueInfo& queue : queues) {
        if (!hasRow(queue.id)) added.push_back(&queue);
    }
    for (auto it = items_.begin(); it != items_.end();) {
        if (findQueue((*it)->GetQueueId()) != queues.end()) {
            ++it;
            continue;
        }
        QueueInfoItem* gone = *it;
        it = items_.erase(it);
        if (rows_->Detach(gone)) gone->Destroy();
    }
    for (const mdl::QueueInfo* queue : added) {
        auto* item = new QueueInfoItem(this, *queue, clockOffsetMs_);
        items_.push_back(item);
        rows_->Add(item, 0, wxTOP | wxRIGHT, 3);
    }
    for (QueueInfoItem* item : items_) {
        const auto queue = findQueue(item->GetQueueId());
        if (queue == queues.end()) continue;
        if (newDocument) item->CancelRestart();
        item->SetQueue(*queue, clockOffsetMs_);
    }

    if (items_.empty() && top_->IsShown()) {
        top_->Hide();
        bottom_->Hide();
    } else if (!items_.empty() && !top_->IsShown()) {
        top_->Show();
        bottom_->Show();
    }
    if (!added.empty() || items_.empty()) {
        if (AbstractView* view = services != nullptr ? services->GetMainView() : nullptr)
            view->Refresh();
    }
    if (wxWindow* parent = GetParent()) {
        parent->Layout();
        parent->SendSizeEvent();
    }
    Layout();
    Refresh();
}

void QueueInfoPanel::OnSize(wxSizeEvent& event) {
    sizeRefresh_.reset();
    sizeRefresh_ =
        std::make_unique<mdl::AsyncExec>([this] { OnRefreshTimer(); }, kSizeSettleMs, true);
    event.Skip();
}

void QueueInfoPanel::OnRefreshTimer() {
    // Gone before the update, whose own size events may start the next one.
    sizeRefresh_.reset();
    Sync(false);
}

}  // namespace gui
