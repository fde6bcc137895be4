/*
 * Edits diversion mappings, each an activity ID with a phone number, in a list with an editor
 * beside it. Load requests them, and OnFetchResult and OnMappingsChanged turn the answer into
 * rows. Opening a row stores a copy in edited_, which IsUnchanged later compares with the
 * controls; unsaved changes raise a question before another row is opened. Saving and deleting
 * both send the complete changed list, and OnSetResult then closes the editor or shows a banner.
 */
#include "presence/calldiversiondialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "engine/core/activityinfo.h"
#include "engine/core/iremotesettings.h"
#include "orliskutils/validators.h"
#include "presence/calldiversionlistitem.h"
#include "presence/calldiversionlistwindow.h"
#include "presence/choicedata.h"
#include "toolkit/accessibility.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/messagedialog.h"
#include "toolkit/windowfreezer.h"

namespace gui {

namespace {

constexpr int kContactTicket = 3;

// Accepts the 2xx range with both ends included: 204 succeeds, 304 does not.
bool Succeeded(const mdl::diversion::OperationResult& result) {
    return result.httpStatus >= 200 && result.httpStatus <= 299;
}

}  // namespace

wxBEGIN_EVENT_TABLE(CallDiversionDialog, ListEditorDialog)
    EVT_BUTTON(CallDiversionDialog::kSaveId, CallDiversionDialog::OnSaveButton)
    EVT_BUTTON(CallDiversionDialog::kAddId, CallDiversionDialog::OnAddButton)
    EVT_BUTTON(CallDiversionDialog::kRemoveId, CallDiversionDialog::OnRemoveButton)
    EVT_CHOICE(CallDiversionDialog::kActivityId, CallDiversionDialog::OnActivityChoice)
wxEND_EVENT_TABLE();

CallDiversionDialog::CallDiversionDialog(IOwnPresenceServices& services, wxWindow* parent,
                                         const wxString& title)
    : ListEditorDialog(parent, title,
                       {kAddId, kRemoveId, "Add activity diversion", "Remove activity diversion",
                        L"diversion_background.png", "You have no activity diversions."},
                       kCancelId),
      services_(services),
      mappings_(services.GetDiversionMappingManager()) {
    // Without a manager nothing is connected. OnFetchResult can use mappings_ untested because
    // this connection is what calls it.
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
    add_ = GetSide()->GetAddButton();
    remove_ = GetSide()->GetRemoveButton();
    list_ = new CallDiversionListWindow(this, GetSide()->GetListPanel(), kListId,
                                        "CallDiversionListWindow");
    SetUpSides(list_, BuildEditorPanel());
    // Comes last because it uses add_ and the controls that BuildEditorPanel creates.
    ResetEditor();
}

CallDiversionDialog::~CallDiversionDialog() {
    // Listeners are told first, while the members still exist. Then the question's and the
    // manager's connections are cut, since their slots capture this and a late answer would
    // otherwise reach a destroyed dialog.
    closed_(this);
    questionAccepted_.disconnect();
    questionRejected_.disconnect();
    questionClosed_.disconnect();
    fetchStatus_.reset();
    setStatus_.reset();
    mappingsChanged_.reset();
}

IOwnPresenceServices::Connection CallDiversionDialog::ConnectClosed(
    std::function<void(CallDiversionDialog*)> slot) {
    // The scoped connection disconnects when the last shared pointer to it is released, so the
    // caller has to hold on to the result for as long as it wants to be told.
    return std::make_shared<boost::signals2::scoped_connection>(closed_.connect(std::move(slot)));
}

wxPanel* CallDiversionDialog::BuildEditorPanel() {
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "editorPanel");
    auto* editor = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(3, 4, 10);
    // Each call fills all three columns: label, control and an empty spacer. Without the spacer
    // the next row's label would land in the third column.
    const auto row = [&](const char* label, wxWindow* control) {
        auto* text = new wxStaticText(panel, wxID_ANY, wxGetTranslation(label));
        grid->Add(text, 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(control, 1, wxEXPAND);
        grid->AddSpacer(0);
        LabelAccessible(*text, *control);
    };
    activity_ = new wxChoice(panel, kActivityId, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                             wxDefaultValidator, "activityChoice");
    row("Activity", activity_);
    number_ = new wxTextCtrl(panel, kNumberId, "", wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, "diversionNumber");
    number_->SetMaxLength(200);
    row("Activity Diversion", number_);
    grid->AddGrowableCol(1);
    editor->Add(grid, 0, wxEXPAND | wxALL, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(panel, kCancelId, wxGetTranslation("&Cancel")), 0, wxALL, 5);
    save_ = new wxButton(panel, kSaveId, wxGetTranslation("&Save"));
    buttons->Add(save_, 0, wxALL, 5);
    editor->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
    panel->SetSizer(editor);
    return panel;
}

// Collects what both the fetch and the set request need. It runs anew for each request, so the
// ticket is asked for each time instead of being kept. The remote settings must be non-null here.
void CallDiversionDialog::RequestArguments(std::wstring& server, std::wstring& domain,
                                           std::wstring& user, std::wstring& ticket) {
    const auto remote = services_.GetRemoteSettings();
    server = services_.GetServerAddress();
    domain = remote->GetDomain(L"");
    user = remote->GetUserId(L"");
    ticket = services_.GetApiTicket(kContactTicket);
}

void CallDiversionDialog::Load() {
    SetListState(Loading);
    if (mappings_ == nullptr) return;
    std::wstring server, domain, user, ticket;
    RequestArguments(server, domain, user, ticket);
    mappings_->FetchMappings(server, domain, user, ticket);
}

void CallDiversionDialog::OnFetchResult(mdl::diversion::RequestStatus status,
                                        const mdl::diversion::OperationResult& result) {
    // ANSWERED says only that a reply came; whether it was a good one is read from the HTTP status
    // below.
    if (status != mdl::diversion::ANSWERED) return;
    if (Succeeded(result)) {
        MarkLoaded();
        if (mappings_->GetMappings().empty()) {
            SetListState(Empty);
            return;
        }
        // Called directly, so that filling the list does not depend on a change notification
        // arriving as well.
        OnMappingsChanged(mappings_->GetMappings());
        SetListState(Filled);
        return;
    }
    ShowBanner(wxGetTranslation("Failed to fetch activity diversion."));
    SetListState(Filled);
}

// Recreates all rows instead of comparing old with new. The Remove button is then set from the row
// the list reports as current after the rebuild.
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

// Prepares the editor for a new diversion. Only activities without a mapping are offered, because
// SaveEditedMapping keeps one number per activity: with activities A, B and C and a mapping for B,
// the choice holds A and C. Once all are mapped it stays empty and Add is disabled. edited_ is
// left to the caller.
void CallDiversionDialog::ResetEditor() {
    activity_->Enable();
    activity_->Clear();
    for (const auto& a : services_.GetRemoteSettings()->GetActivities()) {
        // The control takes ownership of the ChoiceData and deletes it when the entry is cleared.
        if (!HasMappingFor(a.id)) activity_->Append(a.name, new ChoiceData(a.id));
    }
    if (activity_->GetCount() > 0) activity_->SetSelection(0);
    add_->Enable(activity_->GetCount() > 0);
    number_->ChangeValue("");
    number_->Enable();
    save_->Enable();
    Layout();
}

// Loads an existing mapping. ResetEditor has to come first, as it empties the number and enables
// the controls, which would undo the steps after it. The choice is then narrowed to the mapping's
// own activity and locked, so that only the number can be edited.
void CallDiversionDialog::ShowMapping(const Mapping& mapping) {
    WindowFreezer freeze(this);
    ResetEditor();
    // A copy, so the comparison in IsUnchanged still works after the list rows have been rebuilt.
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

// An empty activity ID in the result means that nothing usable is selected; IsUnchanged and
// SaveEditedMapping both test for it.
CallDiversionDialog::Mapping CallDiversionDialog::GetEditedMapping() const {
    std::wstring id;
    if (activity_->GetSelection() != wxNOT_FOUND) {
        if (auto* data =
                dynamic_cast<ChoiceData*>(activity_->GetClientObject(activity_->GetSelection())))
            id = data->GetValue();
    }
    return Mapping(id, number_->GetValue().ToStdWstring());
}

// Compares the controls with the copy taken when the row was opened: "100" changed to "1001" gives
// false, and typing "100" again gives true. A new diversion has no such copy and counts as
// unchanged.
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
        // The answer arrives later by signal, so this click ends here. Neither answer resumes the
        // add; the user presses the button again.
        AskToSaveChanges();
        return;
    }
    edited_.reset();
    ResetEditor();
    ShowEditor(true);
}

// Unsaved changes are checked before anything else, so even a click on the row being edited raises
// the question. Without changes, choosing that row again leaves the editor as it is. A null row,
// or one of another type, only drops edited_ and disables Remove.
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
    // Dropped before the controls are reset; an old copy compared with the reset controls could
    // look like an unsaved change.
    edited_.reset();
    ShowEditor(false);
    ResetEditor();
    HideBanner();
}

// Puts up a yes/no question and returns without waiting. The connections are kept as members so
// that the destructor can cut them. Ask itself nulls question_ only on the closed signal, so slots
// passed in for the two answers do it themselves, as both callers here do.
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

// Takes the same path as the Save button: a bad number leaves the editor open with a banner. If
// the dialog is closing, it goes only when OnSetResult reports success.
void CallDiversionDialog::OnSaveChangesAccepted() {
    if (!ValidateNumber()) return;
    HideBanner();
    SaveEditedMapping();
}

void CallDiversionDialog::OnSaveChangesDeclined() {
    // Declining while the dialog is closing lets it go at once; otherwise only the editor closes.
    if (IsClosing()) {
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
    // Emptiness is tested first, so that a blank field gets its own message instead of the one for
    // an invalid number.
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

// The manager is given the complete set, so the edit is merged into a copy of its list. With A at
// 100 and B at 200, saving B as 300 sends A 100 and B 300; saving a new C as 400 sends three
// entries.
void CallDiversionDialog::SaveEditedMapping() {
    const Mapping mapping = GetEditedMapping();
    // No mapping without an activity is ever sent.
    if (mapping.GetActivityId().empty() || mappings_ == nullptr) return;
    // Disabled before the request goes out, to hold off a second click; OnSetResult enables it
    // again once the server has answered.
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

// Receives the answer to saves and deletions alike. Success drops edited_, then destroys a closing
// dialog or resets the editor. After a failure the editor and edited_ stay as they are, so the
// user can try again.
void CallDiversionDialog::OnSetResult(mdl::diversion::RequestStatus status,
                                      const mdl::diversion::OperationResult& result) {
    if (status != mdl::diversion::ANSWERED) return;
    if (Succeeded(result)) {
        edited_.reset();
        if (IsClosing()) {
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
    // Copied because the row may be replaced by OnMappingsChanged while the question is still
    // open.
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

// Searches the manager's current list, not the rows, so a mapping that vanished while the question
// was open ends in the banner and nothing is sent. A missing manager gives an empty list and takes
// the same way out.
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

// Fills in the stored number when the chosen activity already has a mapping. Otherwise the number
// typed so far stays, so the user can change the activity without entering it again.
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

}  // namespace gui
