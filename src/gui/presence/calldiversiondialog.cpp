#include "presence/calldiversiondialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "engine/core/activityinfo.h"
#include "engine/core/iremotesettings.h"
#include "orliskutils/validators.h"
#include "platform/asyncexec.h"
#include "presence/calldiversionlistitem.h"
#include "presence/calldiversionlistwindow.h"
#include "presence/choicedata.h"
#include "presence/dialoglistside.h"
#include "presence/errorbar.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/centreonactivedisplay.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/messagedialog.h"
#include "toolkit/windowfreezer.h"

namespace gui {

namespace {

constexpr int kContactTicket = 3;
constexpr int kFetchDelayMs = 250;
constexpr int kStaleMs = 300000;

bool Succeeded(const mdl::diversion::OperationResult& result) {
    return result.httpStatus >= 200 && result.httpStatus <= 299;
}

wxPanel* CentredPanel(wxWindow* parent, const char* name) {
    return new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, name);
}

}  // namespace

wxBEGIN_EVENT_TABLE(CallDiversionDialog, wxDialog) EVT_ACTIVATE(CallDiversionDialog::OnActivate)
    EVT_BUTTON(CallDiversionDialog::kSaveId,
               CallDiversionDialog::OnSaveButton) EVT_BUTTON(CallDiversionDialog::kCancelId,
                                                             CallDiversionDialog::OnCancelButton)
        EVT_BUTTON(wxID_CANCEL, CallDiversionDialog::OnCloseRequest)
            EVT_CLOSE(CallDiversionDialog::OnCloseWindow)
                EVT_BUTTON(CallDiversionDialog::kAddId, CallDiversionDialog::OnAddButton)
                    EVT_BUTTON(CallDiversionDialog::kRemoveId, CallDiversionDialog::OnRemoveButton)
                        EVT_CHOICE(CallDiversionDialog::kActivityId,
                                   CallDiversionDialog::OnActivityChoice) wxEND_EVENT_TABLE()

                            CallDiversionDialog::CallDiversionDialog(IOwnPresenceServices& services,
                                                                     wxWindow* parent,
                                                                     const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog"),
      services_(services),
      mappings_(services.GetDiversionMappingManager()) {
    if (mappings_ != nullptr) {
        using mdl::diversion::OperationResult;
        using mdl::diversion::RequestStatus;
        fetchStatus_ = mappings_->ConnectFetchStatus(
            [this](RequestStatus s, const OperationResult& r) { OnFetchResult(s, r); });
        setStatus_ = mappings_->ConnectSetStatus(
            [this](RequestStatus s, const OperationResult& r) { OnSetResult(s, r); });
        mappingsChanged_ = mappings_->ConnectMappingsChanged(
            [this](const mdl::diversion::IDiversionMappingManager::Mappings& m) {
                OnMappingsChanged(m);
            });
    }
    SetEscapeId(wxID_NONE);
    SetBackgroundColour(GetAppColour(L"app-background", wxColour(247, 247, 247)));
    SetSize(1000, 580);
    auto* top = new wxBoxSizer(wxVERTICAL);
    errorBar_ = new ErrorBar(this, top);
    auto* body = new wxBoxSizer(wxHORIZONTAL);
    side_ = new DialogListSide(
        this, {kAddId, kRemoveId, "Add activity diversion", "Remove activity diversion",
               L"diversion_background.png", "You have no activity diversions."});
    add_ = side_->GetAddButton();
    remove_ = side_->GetRemoveButton();
    list_ = new CallDiversionListWindow(this, side_->GetListPanel(), kListId,
                                        "CallDiversionListWindow");
    side_->SetList(list_);
    body->Add(side_, 1, wxEXPAND);
    body->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL), 0,
              wxEXPAND);
    BuildEditorPanel(this, body);
    top->Add(body, 1, wxEXPAND);
    SetSizer(top);
    HideBanner();
    SetListState(Loading);
    ShowEditor(false);
    ResetEditor();
    CentreOnActiveDisplay(this);
    fetchTimer_ = std::make_unique<mdl::AsyncExec>([this] { StartFetch(); }, kFetchDelayMs, true);
    Layout();
    Show();
    Refresh();
}

CallDiversionDialog::~CallDiversionDialog() {
    closed_(this);
    fetchTimer_.reset();
    freshness_.reset();
    questionAccepted_.disconnect();
    questionRejected_.disconnect();
    questionClosed_.disconnect();
    fetchStatus_.reset();
    setStatus_.reset();
    mappingsChanged_.reset();
}

IOwnPresenceServices::Connection CallDiversionDialog::ConnectClosed(
    std::function<void(CallDiversionDialog*)> slot) {
    return std::make_shared<boost::signals2::scoped_connection>(closed_.connect(std::move(slot)));
}

void CallDiversionDialog::BuildEditorPanel(wxWindow* parent, wxSizer* sizer) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    noSelectionPanel_ = CentredPanel(parent, "noSelectionPanel");
    auto* none = new wxBoxSizer(wxVERTICAL);
    none->AddStretchSpacer();
    none->Add(new wxStaticText(noSelectionPanel_, wxID_ANY, wxGetTranslation("No item selected")),
              0, wxALIGN_CENTER_HORIZONTAL);
    none->AddStretchSpacer();
    noSelectionPanel_->SetSizer(none);

    editorPanel_ = CentredPanel(parent, "editorPanel");
    auto* editor = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(3, 4, 10);
    grid->Add(new wxStaticText(editorPanel_, wxID_ANY, wxGetTranslation("Activity")), 0,
              wxALIGN_CENTER_VERTICAL);
    activity_ = new wxChoice(editorPanel_, kActivityId, wxDefaultPosition, wxDefaultSize, 0,
                             nullptr, 0, wxDefaultValidator, "activityChoice");
    grid->Add(activity_, 1, wxEXPAND);
    grid->AddSpacer(0);
    grid->Add(new wxStaticText(editorPanel_, wxID_ANY, wxGetTranslation("Activity Diversion")), 0,
              wxALIGN_CENTER_VERTICAL);
    number_ = new wxTextCtrl(editorPanel_, kNumberId, "", wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, "diversionNumber");
    number_->SetMaxLength(200);
    grid->Add(number_, 1, wxEXPAND);
    grid->AddSpacer(0);
    grid->AddGrowableCol(1);
    editor->Add(grid, 0, wxEXPAND | wxALL, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(editorPanel_, kCancelId, wxGetTranslation("&Cancel")), 0, wxALL, 5);
    save_ = new wxButton(editorPanel_, kSaveId, wxGetTranslation("&Save"));
    buttons->Add(save_, 0, wxALL, 5);
    editor->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
    editorPanel_->SetSizer(editor);

    column->Add(noSelectionPanel_, 1, wxEXPAND);
    column->Add(editorPanel_, 1, wxEXPAND);
    sizer->Add(column, 1, wxEXPAND);
}

bool CallDiversionDialog::IsEditorShown() const { return editorPanel_->IsShown(); }

void CallDiversionDialog::SetListState(ListState state) { side_->SetState(state); }

void CallDiversionDialog::ShowEditor(bool editor) {
    noSelectionPanel_->Show(!editor);
    editorPanel_->Show(editor);
    Layout();
    Refresh();
}

void CallDiversionDialog::RequestArguments(std::wstring& server, std::wstring& domain,
                                           std::wstring& user, std::wstring& ticket) {
    const auto remote = services_.GetRemoteSettings();
    server = services_.GetServerAddress();
    domain = remote->GetDomain(L"");
    user = remote->GetUserId(L"");
    ticket = services_.GetApiTicket(kContactTicket);
}

void CallDiversionDialog::StartFetch() {
    SetListState(Loading);
    if (mappings_ == nullptr) return;
    std::wstring server, domain, user, ticket;
    RequestArguments(server, domain, user, ticket);
    mappings_->FetchMappings(server, domain, user, ticket);
}

void CallDiversionDialog::OnFetchResult(mdl::diversion::RequestStatus status,
                                        const mdl::diversion::OperationResult& result) {
    if (status != mdl::diversion::ANSWERED) return;
    if (Succeeded(result)) {
        stale_ = false;
        freshness_ = std::make_unique<mdl::AsyncExec>([this] { stale_ = true; }, kStaleMs, true);
        if (mappings_->GetMappings().empty()) {
            SetListState(Empty);
            return;
        }
        OnMappingsChanged(mappings_->GetMappings());
        SetListState(Filled);
        return;
    }
    ShowBanner(wxGetTranslation("Failed to fetch activity diversion."));
    SetListState(Filled);
}

void CallDiversionDialog::OnMappingsChanged(
    const mdl::diversion::IDiversionMappingManager::Mappings& mappings) {
    WindowFreezer freeze(this);
    list_->RemoveAllItems();
    for (const Mapping& mapping : mappings) {
        list_->AddItem(new CallDiversionListItem(services_, list_, mapping));
    }
    remove_->Enable(list_->GetCurrentDiversionItem() != nullptr);
    SetListState(mappings.empty() ? Empty : Filled);
    Layout();
    Refresh();
}

bool CallDiversionDialog::HasMappingFor(const std::wstring& activityId) const {
    if (mappings_ == nullptr) return false;
    for (const Mapping& m : mappings_->GetMappings())
        if (m.GetActivityId() == activityId) return true;
    return false;
}

void CallDiversionDialog::ResetEditor() {
    activity_->Enable();
    activity_->Clear();
    for (const auto& a : services_.GetRemoteSettings()->GetActivities()) {
        if (!HasMappingFor(a.id)) activity_->Append(a.name, new ChoiceData(a.id));
    }
    if (activity_->GetCount() > 0) activity_->SetSelection(0);
    add_->Enable(activity_->GetCount() > 0);
    number_->ChangeValue("");
    number_->Enable();
    save_->Enable();
    Layout();
}

void CallDiversionDialog::ShowMapping(const Mapping& mapping) {
    WindowFreezer freeze(this);
    ResetEditor();
    edited_ = std::make_unique<Mapping>(mapping);
    number_->ChangeValue(mapping.GetPhoneNumber());
    activity_->Clear();
    for (const auto& a : services_.GetRemoteSettings()->GetActivities()) {
        if (a.id == mapping.GetActivityId()) {
            activity_->Append(a.name, new ChoiceData(a.id));
            break;
        }
    }
    if (activity_->GetCount() > 0) {
        activity_->SetSelection(0);
    } else {
        // An activity no longer provisioned: such a mapping can only be deleted.
        number_->Disable();
        save_->Disable();
    }
    activity_->Disable();
    Layout();
    Refresh();
}

CallDiversionDialog::Mapping CallDiversionDialog::GetEditedMapping() const {
    std::wstring id;
    if (activity_->GetSelection() != wxNOT_FOUND) {
        if (auto* data =
                dynamic_cast<ChoiceData*>(activity_->GetClientObject(activity_->GetSelection())))
            id = data->GetValue();
    }
    return Mapping(id, number_->GetValue().ToStdWstring());
}

bool CallDiversionDialog::IsUnchanged() const {
    if (!edited_) return true;
    const Mapping now = GetEditedMapping();
    // A mapping that can only be deleted has nothing to save.
    if (now.GetActivityId().empty()) return true;
    return now.GetActivityId() == edited_->GetActivityId() &&
           now.GetPhoneNumber() == edited_->GetPhoneNumber();
}

void CallDiversionDialog::OnAddButton(wxCommandEvent&) {
    if (!IsUnchanged()) {
        AskToSaveChanges();
        return;
    }
    edited_.reset();
    ResetEditor();
    ShowEditor(true);
}

void CallDiversionDialog::SelectRow(ListItem* row) {
    if (!IsUnchanged()) {
        AskToSaveChanges();
        return;
    }
    auto* item = dynamic_cast<CallDiversionListItem*>(row);
    if (item != nullptr && edited_ &&
        edited_->GetActivityId() == item->GetMapping().GetActivityId())
        return;
    edited_.reset();
    if (item == nullptr) {
        remove_->Disable();
        return;
    }
    remove_->Enable();
    ShowMapping(item->GetMapping());
    ShowEditor(true);
}

void CallDiversionDialog::CloseEditor() {
    edited_.reset();
    ShowEditor(false);
    ResetEditor();
    HideBanner();
}

void CallDiversionDialog::OnCancelButton(wxCommandEvent&) {
    if (!IsUnchanged()) {
        AskToSaveChanges();
        return;
    }
    CloseEditor();
}

void CallDiversionDialog::OnCloseRequest(wxCommandEvent&) {
    closing_ = true;
    if (IsUnchanged()) {
        Destroy();
        return;
    }
    AskToSaveChanges();
}

void CallDiversionDialog::OnCloseWindow(wxCloseEvent&) {
    wxCommandEvent request(wxEVT_BUTTON, wxID_CANCEL);
    OnCloseRequest(request);
}

void CallDiversionDialog::Ask(const wxString& caption, const wxString& message,
                              std::function<void()> accepted, std::function<void()> rejected) {
    question_ = new ::MessageDialog(this, caption, message, wxYES | wxNO, wxART_QUESTION);
    questionAccepted_ = question_->accepted.connect(std::move(accepted));
    questionRejected_ = question_->rejected.connect(std::move(rejected));
    questionClosed_ = question_->closed.connect([this] { question_ = nullptr; });
}

void CallDiversionDialog::AskToSaveChanges() {
    Ask(
        "",
        wxGetTranslation("You have made changes to the activity diversion. Do you want to save "
                         "the changes?"),
        [this] {
            question_ = nullptr;
            OnSaveChangesAccepted();
        },
        [this] {
            question_ = nullptr;
            OnSaveChangesDeclined();
        });
}

void CallDiversionDialog::OnSaveChangesAccepted() {
    if (!ValidateNumber()) return;
    HideBanner();
    SaveEditedMapping();
}

void CallDiversionDialog::OnSaveChangesDeclined() {
    if (closing_) {
        Destroy();
        return;
    }
    CloseEditor();
}

void CallDiversionDialog::OnSaveButton(wxCommandEvent&) {
    if (!ValidateNumber()) return;
    HideBanner();
    SaveEditedMapping();
}

bool CallDiversionDialog::ValidateNumber() {
    const std::wstring number = number_->GetValue().ToStdWstring();
    wxString error;
    if (number.empty()) {
        error = wxGetTranslation("Please enter a number.");
    } else if (!orlisk::IsValidPhoneNumber(number)) {
        error = wxGetTranslation("Phone number is not a valid number");
    }
    if (error.empty()) return true;
    ShowBanner(error);
    number_->SetFocus();
    return false;
}

void CallDiversionDialog::SaveEditedMapping() {
    const Mapping mapping = GetEditedMapping();
    // No mapping without an activity is ever sent.
    if (mapping.GetActivityId().empty() || mappings_ == nullptr) return;
    save_->Disable();
    auto list = mappings_->GetMappings();
    auto same = std::find_if(list.begin(), list.end(), [&](const Mapping& m) {
        return m.GetActivityId() == mapping.GetActivityId();
    });
    if (same != list.end()) {
        same->SetPhoneNumber(mapping.GetPhoneNumber());
    } else {
        list.push_back(mapping);
    }
    SendMappings(list);
}

void CallDiversionDialog::SendMappings(
    const mdl::diversion::IDiversionMappingManager::Mappings& mappings) {
    std::wstring server, domain, user, ticket;
    RequestArguments(server, domain, user, ticket);
    mappings_->SetMappings(server, domain, user, ticket, mappings);
}

void CallDiversionDialog::OnSetResult(mdl::diversion::RequestStatus status,
                                      const mdl::diversion::OperationResult& result) {
    if (status != mdl::diversion::ANSWERED) return;
    if (Succeeded(result)) {
        edited_.reset();
        if (closing_) {
            Destroy();
            return;
        }
        ShowEditor(false);
        ResetEditor();
        save_->Enable();
        return;
    }
    ShowBanner(wxGetTranslation("Failed to set activity diversion."));
    save_->Enable();
}

void CallDiversionDialog::OnRemoveButton(wxCommandEvent&) {
    CallDiversionListItem* row = list_->GetCurrentDiversionItem();
    if (row == nullptr) {
        remove_->Disable();
        return;
    }
    toDelete_ = std::make_unique<Mapping>(row->GetMapping());
    Ask(
        wxGetTranslation("Delete"),
        wxGetTranslation("This activity diversion will be permanently deleted and cannot be "
                         "recovered. Are you sure?"),
        [this] {
            question_ = nullptr;
            if (toDelete_) DeletePendingMapping();
        },
        [this] { question_ = nullptr; });
}

void CallDiversionDialog::DeletePendingMapping() {
    auto list = mappings_ != nullptr ? mappings_->GetMappings()
                                     : mdl::diversion::IDiversionMappingManager::Mappings{};
    const std::wstring id = toDelete_->GetActivityId();
    auto found = std::find_if(list.begin(), list.end(),
                              [&](const Mapping& m) { return m.GetActivityId() == id; });
    if (found == list.end()) {
        ShowBanner(wxGetTranslation("Failed to delete activity diversion."));
        return;
    }
    list.erase(found);
    SendMappings(list);
    list_->RemoveItemsForActivity(id);
    remove_->Disable();
}

void CallDiversionDialog::OnActivityChoice(wxCommandEvent&) {
    if (activity_->GetSelection() == wxNOT_FOUND || mappings_ == nullptr) return;
    auto* data = dynamic_cast<ChoiceData*>(activity_->GetClientObject(activity_->GetSelection()));
    if (data == nullptr) return;
    for (const Mapping& m : mappings_->GetMappings()) {
        if (m.GetActivityId() == data->GetValue()) {
            number_->ChangeValue(m.GetPhoneNumber());
            return;
        }
    }
}

void CallDiversionDialog::OnActivate(wxActivateEvent& event) {
    if (!event.GetActive()) return;
    if (stale_) {
        fetchTimer_ =
            std::make_unique<mdl::AsyncExec>([this] { StartFetch(); }, kFetchDelayMs, true);
    }
    event.Skip();
}

void CallDiversionDialog::ShowBanner(const wxString& text) {
    errorBar_->ShowText(text);
    Layout();
    Refresh();
}

void CallDiversionDialog::HideBanner() {
    errorBar_->HideBar();
    Layout();
    Refresh();
}

}  // namespace gui
