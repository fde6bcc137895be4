#include "presence/calleriddialog.h"

#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "engine/core/iremotesettings.h"
#include "platform/asyncexec.h"
#include "presence/calleridlistitem.h"
#include "presence/calleridlistwindow.h"
#include "presence/errorbar.h"
#include "presence/placeholderdomain.h"
#include "presence/throbber.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/centreonactivedisplay.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"
#include "toolkit/windowfreezer.h"

namespace gui {

namespace {

constexpr int kCallsTicket = 1;
constexpr int kFirstFetchMs = 250;
constexpr int kStaleMs = 300000;

bool Succeeded(const mdl::callrouting::OperationResult& result) {
    return result.responseCode >= 200 && result.responseCode <= 299;
}

}  // namespace

wxBEGIN_EVENT_TABLE(CallerIdDialog, wxDialog)
    EVT_ACTIVATE(CallerIdDialog::OnActivate)
    EVT_BUTTON(CallerIdDialog::kRefreshId, CallerIdDialog::OnRefresh)
wxEND_EVENT_TABLE()

CallerIdDialog::CallerIdDialog(IOwnPresenceServices& services, wxWindow* parent,
                               const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog"),
      services_(services),
      routing_(services.GetCallRoutingManager()) {
    CentreOnActiveDisplay(this);
    if (routing_ != nullptr) {
        using mdl::callrouting::OperationResult;
        using mdl::callrouting::RequestStatus;
        targetsStatus_ = routing_->ConnectCallRoutingTargetsStatus(
            [this](RequestStatus s, const OperationResult& r) { OnCallerIdsFetched(s, r); });
        targetsChanged_ = routing_->ConnectCallRoutingTargetsChanged(
            [this](const mdl::callrouting::ICallRoutingManager::Entries& targets) {
                Rebuild(targets);
            });
        setStatus_ = routing_->ConnectSetCurrentCallRoutingStatus(
            [this](RequestStatus s, const OperationResult& r) { OnCallerIdSet(s, r); });
    }
    SetBackgroundColour(Palette::Current().Surface(L"app-background", wxColour(247, 247, 247)));
    SetSize(400, 290);
    BuildLayout();
    errorBar_->HideBar();
    Layout();
    SetViewState(Loading);
    fetchTimer_ =
        std::make_unique<mdl::AsyncExec>([this] { FetchCallerIds(); }, kFirstFetchMs, true);
    Layout();
    Show();
    Refresh();
}

CallerIdDialog::~CallerIdDialog() {
    closed_(this);
    freshness_.reset();
    fetchTimer_.reset();
    throbber_->Stop();
    targetsStatus_.reset();
    targetsChanged_.reset();
    setStatus_.reset();
}

IOwnPresenceServices::Connection CallerIdDialog::ConnectClosed(
    std::function<void(CallerIdDialog*)> slot) {
    return std::make_shared<boost::signals2::scoped_connection>(closed_.connect(std::move(slot)));
}

void CallerIdDialog::BuildLayout() {
    auto* top = new wxBoxSizer(wxVERTICAL);
    errorBar_ = new ErrorBar(this, top);
    refresh_ = new wxBitmapButtonEx(
        errorBar_, kRefreshId, GetResourceLoader().GetBitmap(L"refresh_n.png", wxBITMAP_TYPE_PNG),
        wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    refresh_->SetBitmapCurrent(GetResourceLoader().GetBitmap(L"refresh_o.png", wxBITMAP_TYPE_PNG));
    refresh_->SetBitmapPressed(GetResourceLoader().GetBitmap(L"refresh_p.png", wxBITMAP_TYPE_PNG));
    refresh_->SetBitmapFocus(GetResourceLoader().GetBitmap(L"refresh_f.png", wxBITMAP_TYPE_PNG));
    refresh_->SetToolTip(wxGetTranslation("Refresh caller id list"));
    refresh_->SetBackgroundColour(errorBar_->GetBackgroundColour());
    errorBar_->Extra()->Add(refresh_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* content = new wxPanel(this, wxID_ANY);
    content->SetBackgroundColour(
        Palette::Current().Surface(L"contactlistitem-bg", wxColour(247, 247, 247)));
    auto* stack = new wxBoxSizer(wxVERTICAL);

    emptyPanel_ = new wxPanel(content, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "emptyPanel");
    auto* empty = new wxBoxSizer(wxVERTICAL);
    empty->AddStretchSpacer();
    empty->Add(new wxStaticBitmap(
                   emptyPanel_, wxID_ANY,
                   GetResourceLoader().GetBitmap(L"diversion_background.png", wxBITMAP_TYPE_PNG)),
               0, wxALIGN_CENTER_HORIZONTAL);
    empty->Add(new wxStaticText(emptyPanel_, wxID_ANY, wxGetTranslation("You have no caller ids.")),
               0, wxALIGN_CENTER_HORIZONTAL);
    empty->AddStretchSpacer();
    emptyPanel_->SetSizer(empty);

    listPanel_ = new wxPanel(content, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "listPanel");
    list_ = new CallerIdListWindow(this, listPanel_, kListId, wxDefaultPosition, wxDefaultSize, 0,
                                   "CallerIdListWindow");
    auto* listSizer = new wxBoxSizer(wxVERTICAL);
    listSizer->Add(list_, 1, wxEXPAND);
    listPanel_->SetSizer(listSizer);

    busyPanel_ = new wxPanel(content, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "busyPanel");
    throbber_ = new Throbber(busyPanel_);
    auto* busy = new wxBoxSizer(wxVERTICAL);
    busy->AddStretchSpacer();
    busy->Add(throbber_, 0, wxALIGN_CENTER_HORIZONTAL);
    busy->AddStretchSpacer();
    busyPanel_->SetSizer(busy);

    for (wxPanel* panel : {emptyPanel_, listPanel_, busyPanel_}) {
        stack->Add(panel, 1, wxEXPAND);
        panel->Hide();
    }
    content->SetSizer(stack);
    row->Add(content, 1, wxEXPAND);
    row->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL), 0,
             wxEXPAND);
    top->Add(row, 1, wxEXPAND);
    SetSizer(top);
    emptyPanel_->Show();
}

void CallerIdDialog::SetViewState(CallerIdViewState state) {
    if (state == state_) return;
    state_ = state;
    listPanel_->Show(state == List);
    emptyPanel_->Show(state == Empty);
    busyPanel_->Show(state == Loading);
    if (state == Loading) {
        throbber_->Start();
    } else {
        throbber_->Stop();
    }
    Layout();
    Refresh();
}

void CallerIdDialog::ShowError(ErrorKind kind) {
    if (kind == SetFailed) {
        errorBar_->ShowText(wxGetTranslation("Failed to set caller id."));
        refresh_->Hide();
    } else if (kind == FetchFailed) {
        refresh_->Show();
        errorBar_->ShowText(wxGetTranslation("Failed to fetch caller ids."));
    } else {
        errorBar_->HideBar();
    }
    errorBar_->Layout();
    Layout();
    Refresh();
}

void CallerIdDialog::RequestArguments(std::wstring& domain, std::wstring& user,
                                      const wchar_t* domainDefault) {
    const auto remote = services_.GetRemoteSettings();
    domain = remote->GetDomain(domainDefault);
    user = remote->GetUserId(L"unknown");
}

void CallerIdDialog::FetchCallerIds() {
    if (state_ != Loading) SetViewState(Loading);
    if (routing_ == nullptr) return;
    std::wstring domain, user;
    RequestArguments(domain, user, kPlaceholderDomain);
    routing_->FetchCallRoutingTargets(services_.GetServerAddress(), domain, user,
                                      services_.GetApiTicket(kCallsTicket));
}

void CallerIdDialog::SelectCallerId(ListItem* row) {
    auto* item = dynamic_cast<CallerIdListItem*>(row);
    if (item == nullptr || routing_ == nullptr) return;
    refresh_->Enable();
    std::wstring domain, user;
    RequestArguments(domain, user, L"");
    routing_->SetCurrentCallRouting(services_.GetServerAddress(), domain, user,
                                    services_.GetApiTicket(kCallsTicket), item->GetEntry());
}

void CallerIdDialog::Rebuild(const mdl::callrouting::ICallRoutingManager::Entries& targets) {
    WindowFreezer freeze(this);
    list_->RemoveAllItems();
    for (const auto& target : targets) list_->AddItem(new CallerIdListItem(list_, target));
    SetViewState(targets.empty() ? Empty : List);
    Layout();
    Refresh();
}

void CallerIdDialog::OnCallerIdsFetched(mdl::callrouting::RequestStatus status,
                                        const mdl::callrouting::OperationResult& result) {
    if (status != mdl::callrouting::REQUEST_COMPLETED) return;
    if (Succeeded(result)) {
        stale_ = false;
        freshness_ = std::make_unique<mdl::AsyncExec>([this] { stale_ = true; }, kStaleMs, true);
        ShowError(NoError);
        const auto targets = routing_->GetCallRoutingTargets();
        if (targets.empty()) {
            SetViewState(Empty);
        } else {
            Rebuild(targets);
        }
        return;
    }
    ShowError(FetchFailed);
    SetViewState(List);
    Layout();
    Refresh();
}

void CallerIdDialog::OnCallerIdSet(mdl::callrouting::RequestStatus status,
                                   const mdl::callrouting::OperationResult& result) {
    if (status != mdl::callrouting::REQUEST_COMPLETED) return;
    if (Succeeded(result)) {
        ShowError(NoError);
        // Non-modal: ending it only hides it.
        Hide();
        return;
    }
    ShowError(SetFailed);
}

void CallerIdDialog::OnActivate(wxActivateEvent& event) {
    if (!event.GetActive()) return;
    if (stale_) {
        fetchTimer_ =
            std::make_unique<mdl::AsyncExec>([this] { FetchCallerIds(); }, kFirstFetchMs, true);
    }
    event.Skip();
}

void CallerIdDialog::OnRefresh(wxCommandEvent&) { FetchCallerIds(); }

}  // namespace gui
