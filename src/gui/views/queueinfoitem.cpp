#include "views/queueinfoitem.h"

#include <boost/format.hpp>

#include <wx/datetime.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/tglbtn.h>

#include "desktop/isodatetime.h"
#include "engine/core/iremotesettings.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/urlescape.h"
#include "orliskutils/urlquery.h"
#include "platform/asyncexec.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "views/iviewservices.h"

namespace gui {

namespace {

orlisk::LogChannel g_queueItemChannel(L"gui");

constexpr int kRefreshMs = 1000;
// A login or logout shows in the next statistics document; without one by then the account's
// subscriptions are started anew.
constexpr int kRestartMs = 6000;

std::wstring Translated(const char* text) { return wxGetTranslation(text).ToStdWstring(); }

std::wstring Format(const char* text, long value) {
    return (boost::wformat(Translated(text)) % value).str();
}

}  // namespace

QueueInfoItem::QueueInfoItem(wxWindow* parent, const mdl::QueueInfo& queue,
                             std::int64_t clockOffsetMs)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "panel"),
      queue_(queue),
      clockOffsetMs_(clockOffsetMs) {
    sizer_ = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(sizer_);
    button_ = new wxToggleButton(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "check");
    sizer_->Add(button_, 0, wxALL | wxALIGN_CENTER, 3);
    button_->Bind(wxEVT_TOGGLEBUTTON, &QueueInfoItem::OnToggle, this);

    closedSizer_ = new wxBoxSizer(wxHORIZONTAL);
    closedIcon_ = new wxStaticBitmap(
        this, wxID_ANY, GetResourceLoader().GetBitmap(L"red_stat_small.png", wxBITMAP_TYPE_PNG),
        wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    closedIcon_->SetToolTip(Translated("Currently closed"));
    closedSizer_->Add(closedIcon_, 0, 0, 0);
    sizer_->Add(closedSizer_, 0, wxALL | wxALIGN_CENTER, 3);

    separatorSizer_ = new wxBoxSizer(wxHORIZONTAL);
    separator_ = new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL,
                                  "staticLine");
    separatorSizer_->Add(separator_, 0, wxEXPAND, 0);
    sizer_->Add(separatorSizer_, 0, wxEXPAND, 0);

    Update();
    Layout();
    refreshTimer_ = std::make_unique<mdl::AsyncExec>([this] { Update(); }, kRefreshMs, false);
}

QueueInfoItem::~QueueInfoItem() {
    request_.reset();
    restartTimer_.reset();
    refreshTimer_.reset();
}

void QueueInfoItem::CancelRestart() { restartTimer_.reset(); }

void QueueInfoItem::SetQueue(const mdl::QueueInfo& queue, std::int64_t clockOffsetMs) {
    queue_ = queue;
    clockOffsetMs_ = clockOffsetMs;
    Update();
}

void QueueInfoItem::Update() {
    const wxDateTime serverNow = wxDateTime::UNow() + wxTimeSpan::Milliseconds(clockOffsetMs_);
    // The queue's name is the server's text.
    const std::wstring description = orlisk::NeutraliseBidiControls(queue_.description);
    std::wstring tooltip = description + L"\n";
    tooltip +=
        Translated(queue_.active ? "You are currently logged in" : "You are currently logged out") +
        L"\n";
    button_->SetValue(queue_.active);
    if (queue_.nightmode) tooltip += Translated("Currently closed") + L"\n";
    tooltip += Format("Calls waiting: %1%\n", queue_.length);
    tooltip += Format("Logged in agents: %1%\n", queue_.agents);
    tooltip += Format("Free agents: %1%\n", queue_.freeAgents);

    std::wstring waited;
    wxDateTime next;
    if (!queue_.next.empty() && ParseIsoDateTime(queue_.next, next)) {
        waited = (serverNow - next).Format(" %H:%M:%S").ToStdWstring();
        tooltip += (boost::wformat(Translated("Longest wait time: %1%\n")) % waited).str();
    }

    sizer_->Show(closedSizer_, queue_.nightmode);
    sizer_->Show(separatorSizer_, queue_.nightmode);

    std::wstring label = description + L" [" + std::to_wstring(queue_.length) + L" " +
                         std::to_wstring(queue_.freeAgents) + L"/" + std::to_wstring(queue_.agents);
    if (!waited.empty()) label += L" " + waited;
    label += L"]";
    if (button_->GetLabel().ToStdWstring() != label) {
        button_->SetLabel(label);
        button_->InvalidateBestSize();
        button_->Refresh();
    }
    if (tooltip != tooltip_ || button_->GetToolTip() == nullptr) {
        tooltip_ = tooltip;
        button_->SetToolTip(tooltip_);
    }
    Layout();
}

void QueueInfoItem::OnToggle(wxCommandEvent&) {
    // The record decides, not the button the click just flipped; the next Update puts the
    // button back to the record.
    const std::wstring action = queue_.active ? L"logout" : L"login";
    IViewServices* services = GetViewServices();
    if (services == nullptr) return;
    const auto remote = services->GetRemoteSettings();
    const std::wstring address = remote->GetAcdLoginUrl();
    if (address.empty()) {
        ORLISK_LOG(g_queueItemChannel, orlisk::sev::warning)
            << L"QueueInfoItem::OnToggle: no ACD login address is provisioned; " << action
            << L" of " << queue_.id << L" not sent";
        return;
    }
    orlisk::UrlQuery query(address);
    query.AddParameter(action, orlisk::UrlEscape(queue_.id, true));
    if (remote->IsFeatureEnabled(L"federatedQueues"))
        query.AddParameter(L"domain", orlisk::UrlEscape(queue_.domain, true));
    ORLISK_LOG(g_queueItemChannel, orlisk::sev::info)
        << L"QueueInfoItem::OnToggle: " << action << L" of " << queue_.id;
    // Replacing an earlier request cancels it.
    request_.reset();
    request_ = services->SendAccountGet(query.ToString(), [this] { OnRequestCompleted(); });
}

void QueueInfoItem::OnRequestCompleted() {
    restartTimer_.reset();
    restartTimer_ =
        std::make_unique<mdl::AsyncExec>([this] { OnRestartTimer(); }, kRestartMs, true);
}

void QueueInfoItem::OnRestartTimer() {
    restartTimer_.reset();
    ORLISK_LOG(g_queueItemChannel, orlisk::sev::info)
        << L"QueueInfoItem::OnRestartTimer: no statistics since the " << queue_.id
        << L" request; restarting the account's services";
    if (IViewServices* services = GetViewServices()) services->RestartAccountServices();
}

}  // namespace gui
