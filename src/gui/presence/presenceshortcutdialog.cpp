#include "presence/presenceshortcutdialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "engine/core/iremotesettings.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/validators.h"
#include "presence/choicedata.h"
#include "presence/iconlistitem.h"
#include "presence/iconlistwindow.h"
#include "presence/presenceshortcutlistitem.h"
#include "presence/presenceshortcutlistwindow.h"
#include "presence/shortcuttexts.h"
#include "toolkit/accessibility.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/messagedialog.h"
#include "toolkit/windowfreezer.h"

namespace gui {

namespace {

orlisk::LogChannel g_shortcutDialogChannel(L"gui");

using mdl::presence::ShortcutDiversionMode;
using mdl::presence::ShortcutDurationType;

bool Succeeded(long status) { return status >= 200 && status <= 299; }

// The availability behind an entry of the availability choice: 1 available, 2 do not disturb.
class AvailabilityChoiceData : public wxClientData {
public:
    explicit AvailabilityChoiceData(int value) : value_(value) {}
    int GetValue() const { return value_; }

private:
    int value_;
};

class DurationChoiceData : public wxClientData {
public:
    DurationChoiceData(ShortcutDurationType kind, long minutes) : kind_(kind), minutes_(minutes) {}
    ShortcutDurationType GetKind() const { return kind_; }
    long GetMinutes() const { return minutes_; }

private:
    ShortcutDurationType kind_;
    long minutes_;
};

// The diversion choice's entries in their order, with the keys their data carry.
struct DiversionEntry {
    const char* label;
    const wchar_t* key;
    ShortcutDiversionMode mode;
};
constexpr DiversionEntry kDiversions[] = {
    {"Use default diversion", L"not", mdl::presence::DIVERSION_DEFAULT},
    {"Ignore default diversion", L"clear", mdl::presence::DIVERSION_IGNORE},
    {"Override default diversion", L"set", mdl::presence::DIVERSION_OVERRIDE},
};

constexpr long kDurations[] = {15, 30, 45, 60, 90, 120, 240, 480, 1440};

template <typename Data>
const Data* Selected(const wxChoice* choice) {
    if (choice == nullptr || choice->GetSelection() == wxNOT_FOUND) return nullptr;
    return dynamic_cast<const Data*>(choice->GetClientObject(choice->GetSelection()));
}

// Selects the first entry whose data `matches`; false, leaving the selection, when none does.
template <typename Data, typename Match>
bool SelectWhere(wxChoice* choice, Match matches) {
    for (unsigned i = 0; i < choice->GetCount(); ++i) {
        const auto* data = dynamic_cast<const Data*>(choice->GetClientObject(i));
        if (data != nullptr && matches(*data)) {
            choice->SetSelection(static_cast<int>(i));
            return true;
        }
    }
    return false;
}

}  // namespace

wxBEGIN_EVENT_TABLE(PresenceShortcutDialog, ListEditorDialog)
    EVT_BUTTON(PresenceShortcutDialog::kSaveId, PresenceShortcutDialog::OnSave)
    EVT_BUTTON(PresenceShortcutDialog::kAddId, PresenceShortcutDialog::OnAdd)
    EVT_BUTTON(PresenceShortcutDialog::kRemoveId, PresenceShortcutDialog::OnRemove)
    EVT_CHOICE(PresenceShortcutDialog::kDiversionId, PresenceShortcutDialog::OnDiversionChoice)
    EVT_CHOICE(PresenceShortcutDialog::kActivityId, PresenceShortcutDialog::OnActivityChoice)
wxEND_EVENT_TABLE();

PresenceShortcutDialog::PresenceShortcutDialog(IOwnPresenceServices& services, wxWindow* parent,
                                               const wxString& title)
    : ListEditorDialog(parent, title,
                       {kAddId, kRemoveId, "Add presence shortcut", "Remove presence shortcut",
                        L"ic_shortcut_big.png", "You have no presence shortcuts."},
                       kCancelId),
      services_(services),
      shortcuts_(services.GetShortcutManager()) {
    remove_ = GetSide()->GetRemoveButton();
    list_ = new PresenceShortcutListWindow(this, GetSide()->GetListPanel(), kListId,
                                           "PresenceShortcutListWindow");
    formPanel_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "formPanel");
    BuildForm(formPanel_);
    // Reset before the sides are set up, which hide the form: the reset gives an icon the focus.
    ResetEditor();
    SetUpSides(list_, formPanel_);
}

PresenceShortcutDialog::~PresenceShortcutDialog() {
    closed_(this);
    saveYes_.disconnect();
    saveNo_.disconnect();
    deleteYes_.disconnect();
    questionClosed_.disconnect();
    load_.reset();
    save_.reset();
    delete_.reset();
}

IOwnPresenceServices::Connection PresenceShortcutDialog::ConnectClosed(
    std::function<void(PresenceShortcutDialog*)> slot) {
    return std::make_shared<boost::signals2::scoped_connection>(closed_.connect(std::move(slot)));
}

void PresenceShortcutDialog::BuildForm(wxPanel* form) {
    // The provisioned features count as they were when the dialog opened.
    const auto remote = services_.GetRemoteSettings();
    untilNextWorkday_ = remote->IsFeatureEnabled(L"presenceUntilNextWorkingDay");
    auto* grid = new wxFlexGridSizer(3, 4, 10);
    grid->AddGrowableCol(0);
    const auto row = [&](const char* label, wxWindow* control) {
        auto* text = new wxStaticText(form, wxID_ANY, wxGetTranslation(label));
        grid->Add(text, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
        grid->Add(control, 1, wxEXPAND);
        grid->AddSpacer(0);
        LabelAccessible(*text, *control);
    };
    const auto choice = [&](int id) {
        return new wxChoice(form, id, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                            wxDefaultValidator, "choice");
    };
    const auto text = [&](int id) {
        auto* control = new wxTextCtrl(form, id, "", wxDefaultPosition, wxSize(240, -1), 0,
                                       wxDefaultValidator, "text");
        control->SetMaxLength(kMaxTextLength);
        return control;
    };

    name_ = text(kNameId);
    row("Name", name_);
    activity_ = choice(kActivityId);
    for (const auto& a : remote->GetActivities()) activity_->Append(a.name, new ChoiceData(a.id));
    row("Activity", activity_);
    if (remote->IsFeatureEnabled(L"availabilityOverride")) {
        availability_ = choice(kAvailabilityId);
        availability_->Append(wxGetTranslation("Available"), new AvailabilityChoiceData(1));
        availability_->Append(wxGetTranslation("Do not disturb"), new AvailabilityChoiceData(2));
        row("Availability", availability_);
    }
    duration_ = choice(kDurationId);
    AddDurationEntry(mdl::presence::NO_END_TIME, 0, false);
    if (untilNextWorkday_) AddDurationEntry(mdl::presence::UNTIL_NEXT_WORKING_DAY, 0, false);
    for (long minutes : kDurations) AddDurationEntry(mdl::presence::MINUTES, minutes, true);
    row("Duration", duration_);
    if (remote->IsFeatureEnabled(L"diversion")) {
        diversion_ = choice(kDiversionId);
        for (const DiversionEntry& e : kDiversions)
            diversion_->Append(wxGetTranslation(e.label), new ChoiceData(e.key));
        row("Activity diversion", diversion_);
        number_ = text(kNumberId);
        number_->Disable();
        row("Diversion number", number_);
    }
    icons_ = new IconListWindow(form, wxID_ANY);
    for (const std::wstring& id : GetShortcutIconIds())
        icons_->AddItem(new IconListItem(icons_, id));
    row("Icon", icons_);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(form, kCancelId, wxGetTranslation("&Cancel"), wxDefaultPosition,
                              wxDefaultSize, 0, wxDefaultValidator, "button"),
                 0, wxALL, 5);
    saveButton_ = new wxButton(form, kSaveId, wxGetTranslation("&Save"), wxDefaultPosition,
                               wxDefaultSize, 0, wxDefaultValidator, "button");
    buttons->Add(saveButton_, 0, wxALL, 5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->AddStretchSpacer();
    column->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 4);
    column->AddStretchSpacer();
    column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
    column->AddStretchSpacer();
    form->SetSizer(column);
}

void PresenceShortcutDialog::AddDurationEntry(ShortcutDurationType kind, long minutes,
                                              bool longForm) {
    std::wstring label;
    if (!GetShortcutDurationText(kind, minutes, label, longForm)) return;
    duration_->Append(label, new DurationChoiceData(kind, minutes));
}

void PresenceShortcutDialog::Load() {
    SetListState(DialogListSide::Loading);
    if (shortcuts_ == nullptr) {
        ORLISK_LOG(g_shortcutDialogChannel, orlisk::sev::warning)
            << L"PresenceShortcutDialog::Load: no shortcut manager";
        OnShortcutsFetched(0, {});
        return;
    }
    load_ = shortcuts_->GetShortcuts(
        [this](long status, ShortcutList shortcuts) { OnShortcutsFetched(status, shortcuts); });
}

void PresenceShortcutDialog::OnShortcutsFetched(long status, const ShortcutList& shortcuts) {
    if (!Succeeded(status)) {
        ShowBanner(wxGetTranslation("Failed to fetch presence shortcut."));
        SetListState(DialogListSide::Filled);
        return;
    }
    MarkLoaded();
    if (shortcuts.empty()) {
        SetListState(DialogListSide::Empty);
    } else {
        // Every row filtered out shows the empty panel too.
        FillShortcutList(shortcuts);
    }
    Relayout();
}

void PresenceShortcutDialog::FillShortcutList(const ShortcutList& shortcuts) {
    WindowFreezer freeze(this);
    list_->RemoveAllItems();
    for (const ShortcutPtr& shortcut : shortcuts) AddOrUpdateShortcutItem(shortcut);
    SetListState(list_->GetItems().empty() ? DialogListSide::Empty : DialogListSide::Filled);
    Relayout();
}

void PresenceShortcutDialog::AddOrUpdateShortcutItem(const ShortcutPtr& shortcut) {
    for (ListItem* item : list_->GetItems()) {
        auto* row = dynamic_cast<PresenceShortcutListItem*>(item);
        if (row != nullptr && row->GetShortcut()->GetId() == shortcut->GetId()) {
            row->UpdateContent();
            return;
        }
    }
    if (shortcut->GetDurationType() == mdl::presence::UNTIL_NEXT_WORKING_DAY &&
        !services_.GetRemoteSettings()->IsFeatureEnabled(L"presenceUntilNextWorkingDay"))
        return;
    list_->AddItem(new PresenceShortcutListItem(services_, list_, shortcut));
}

void PresenceShortcutDialog::ResetEditor() {
    editingExisting_ = false;
    name_->ChangeValue("");
    if (activity_->GetCount() > 0) activity_->SetSelection(0);
    if (availability_ != nullptr) {
        availability_->SetSelection(0);
        SyncAvailabilityToActivity();
    }
    duration_->SetSelection(0);
    if (diversion_ != nullptr) {
        diversion_->SetSelection(0);
        number_->ChangeValue("");
        number_->Disable();
    }
    if (!icons_->GetItems().empty()) icons_->SetCurrentItem(icons_->GetItems().front());
    saveButton_->Enable();
    formPanel_->Layout();
}

void PresenceShortcutDialog::EditShortcut(ShortcutPtr shortcut) {
    WindowFreezer freeze(this);
    ResetEditor();
    editingExisting_ = true;
    edited_ = shortcut;
    FillEditor(shortcut);
}

void PresenceShortcutDialog::FillEditor(const ShortcutPtr& shortcut) {
    name_->ChangeValue(shortcut->GetName());
    const std::wstring activity = shortcut->GetActivityId();
    SelectWhere<ChoiceData>(activity_,
                            [&](const ChoiceData& d) { return d.GetValue() == activity; });
    if (availability_ != nullptr) {
        const int wanted = shortcut->IsAvailable() ? 1 : 2;
        SelectWhere<AvailabilityChoiceData>(
            availability_, [&](const AvailabilityChoiceData& d) { return d.GetValue() == wanted; });
    }
    const ShortcutDurationType kind = shortcut->GetDurationType();
    const long minutes = shortcut->GetDurationMinutes();
    SelectWhere<DurationChoiceData>(duration_, [&](const DurationChoiceData& d) {
        return d.GetKind() == kind && (kind != mdl::presence::MINUTES || d.GetMinutes() == minutes);
    });
    if (diversion_ != nullptr) {
        for (unsigned i = 0; i < std::size(kDiversions); ++i)
            if (kDiversions[i].mode == shortcut->GetDiversionMode())
                diversion_->SetSelection(static_cast<int>(i));
        number_->ChangeValue(shortcut->GetDiversionNumber());
        SyncNumberToDiversion();
    }
    icons_->SelectIcon(shortcut->GetImageId());
    Relayout();
}

PresenceShortcutForm PresenceShortcutDialog::ReadForm() const {
    PresenceShortcutForm form;
    form.name = name_->GetValue().ToStdWstring();
    if (const auto* a = Selected<ChoiceData>(activity_)) form.activityId = a->GetValue();
    form.hasAvailability = availability_ != nullptr;
    if (const auto* a = Selected<AvailabilityChoiceData>(availability_))
        form.availability = a->GetValue();
    if (const auto* d = Selected<DurationChoiceData>(duration_))
        form.duration = PresenceShortcutForm::Duration{d->GetKind(), d->GetMinutes()};
    form.hasDiversion = diversion_ != nullptr;
    if (diversion_ != nullptr && diversion_->GetSelection() != wxNOT_FOUND) {
        form.diversion = kDiversions[diversion_->GetSelection()].mode;
        form.number = number_->GetValue().ToStdWstring();
    }
    if (const IconListItem* icon = icons_->GetCurrentIconItem()) form.imageId = icon->GetIconId();
    return form;
}

bool PresenceShortcutDialog::IsUnchanged() const {
    return IsFormUnchanged(ReadForm(), edited_.get());
}

void PresenceShortcutDialog::SyncNumberToDiversion() {
    if (diversion_ == nullptr) return;
    const bool override =
        diversion_->GetSelection() != wxNOT_FOUND &&
        kDiversions[diversion_->GetSelection()].mode == mdl::presence::DIVERSION_OVERRIDE;
    number_->Enable(override);
    if (override) number_->SetFocus();
}

void PresenceShortcutDialog::SyncAvailabilityToActivity() {
    const auto* selected = Selected<ChoiceData>(activity_);
    if (availability_ == nullptr || selected == nullptr) return;
    for (const auto& a : services_.GetRemoteSettings()->GetActivities()) {
        if (a.id != selected->GetValue()) continue;
        if (a.availability == 1) availability_->SetSelection(0);
        if (a.availability == 0) availability_->SetSelection(1);
        return;
    }
}

void PresenceShortcutDialog::OnDiversionChoice(wxCommandEvent&) { SyncNumberToDiversion(); }

void PresenceShortcutDialog::OnActivityChoice(wxCommandEvent&) { SyncAvailabilityToActivity(); }

bool PresenceShortcutDialog::ValidateDiversionNumber() {
    const PresenceShortcutForm form = ReadForm();
    if (form.diversion != mdl::presence::DIVERSION_OVERRIDE ||
        orlisk::IsValidPhoneNumber(form.number))
        return true;
    ShowBanner(wxGetTranslation("Phone number is not a valid number"));
    number_->SetFocus();
    return false;
}

void PresenceShortcutDialog::OnAdd(wxCommandEvent&) {
    if (!IsUnchanged()) {
        AskToSaveChanges();
        return;
    }
    edited_.reset();
    ResetEditor();
    OpenEditorAtName();
}

void PresenceShortcutDialog::OpenEditorAtName() {
    ShowEditor(true);
    // Resetting the icon picker took the focus; the name is what the user types first.
    name_->SetFocus();
}

void PresenceShortcutDialog::OnShortcutItemClicked(ListItem* item) {
    if (!IsUnchanged()) {
        AskToSaveChanges();
        return;
    }
    auto* row = dynamic_cast<PresenceShortcutListItem*>(item);
    if (row == nullptr) {
        remove_->Disable();
        return;
    }
    if (edited_ && edited_->GetId() == row->GetShortcut()->GetId()) return;
    remove_->Enable();
    EditShortcut(row->GetShortcut());
    OpenEditorAtName();
}

void PresenceShortcutDialog::OnSave(wxCommandEvent&) {
    if (!ValidateDiversionNumber()) return;
    HideBanner();
    SaveShortcut();
}

void PresenceShortcutDialog::SaveShortcut() {
    if (shortcuts_ == nullptr) {
        ORLISK_LOG(g_shortcutDialogChannel, orlisk::sev::warning)
            << L"PresenceShortcutDialog::SaveShortcut: no shortcut manager";
        OnShortcutSaved(0);
        return;
    }
    const ShortcutPtr built = BuildShortcutFromForm(ReadForm(), edited_.get());
    const auto saved = [this](long status, ShortcutPtr) { OnShortcutSaved(status); };
    saveButton_->Disable();
    save_ = editingExisting_ ? shortcuts_->UpdateShortcut(built, saved)
                             : shortcuts_->CreateShortcut(built, saved);
}

void PresenceShortcutDialog::OnShortcutSaved(long status) {
    if (!Succeeded(status)) {
        ShowBanner(wxGetTranslation("Failed to set presence shortcut."));
        saveButton_->Enable();
        return;
    }
    edited_.reset();
    editingExisting_ = false;
    if (IsClosing()) {
        Destroy();
        return;
    }
    ShowEditor(false);
    Load();
    saveButton_->Enable();
}

void PresenceShortcutDialog::CloseEditor() {
    editingExisting_ = false;
    edited_.reset();
    ShowEditor(false);
    HideBanner();
}

void PresenceShortcutDialog::AskToSaveChanges() {
    // The name as stored, not as typed.
    wxString text =
        wxGetTranslation("You have made changes to \"%1%\". Do you want to save the changes?");
    text.Replace("%1%", edited_ ? wxString(edited_->GetName()) : wxString());
    auto* question = new ::MessageDialog(this, "", text, wxYES | wxNO, wxART_QUESTION);
    question_ = question;
    // Only the newest question acts; an older one still open then only closes.
    saveYes_ = question->accepted.connect([this] { OnSaveChangesYes(); });
    saveNo_ = question->rejected.connect([this] { OnSaveChangesNo(); });
    questionClosed_ = question->closed.connect([this, question] {
        if (question_ == question) question_ = nullptr;
    });
}

void PresenceShortcutDialog::OnSaveChangesYes() {
    if (!ValidateDiversionNumber()) return;
    HideBanner();
    SaveShortcut();
}

void PresenceShortcutDialog::OnSaveChangesNo() {
    if (IsClosing()) {
        Destroy();
        return;
    }
    CloseEditor();
}

void PresenceShortcutDialog::OnRemove(wxCommandEvent&) {
    PresenceShortcutListItem* row = list_->GetCurrentShortcutItem();
    if (row == nullptr) {
        remove_->Disable();
        return;
    }
    toDelete_ = row->GetShortcut();
    auto* question = new ::MessageDialog(
        this, wxGetTranslation("Delete"),
        wxGetTranslation("This presence shortcut will be permanently deleted and cannot be "
                         "recovered. Are you sure?"),
        wxYES | wxNO, wxART_QUESTION);
    question_ = question;
    deleteYes_ = question->accepted.connect([this] { OnRemoveConfirmed(); });
    questionClosed_ = question->closed.connect([this, question] {
        if (question_ == question) question_ = nullptr;
    });
}

void PresenceShortcutDialog::OnRemoveConfirmed() {
    if (!toDelete_) return;
    if (shortcuts_ == nullptr) {
        OnShortcutDeleted(0);
        return;
    }
    delete_ = shortcuts_->DeleteShortcut(
        toDelete_->GetId(), [this](long status, ShortcutPtr) { OnShortcutDeleted(status); });
}

void PresenceShortcutDialog::OnShortcutDeleted(long status) {
    // The server no longer knowing the shortcut is what the user asked for.
    if (Succeeded(status) || status == 404) {
        edited_.reset();
        editingExisting_ = false;
        toDelete_.reset();
        HideBanner();
        ShowEditor(false);
    } else {
        ShowBanner(wxGetTranslation("Failed to delete presence shortcut."));
    }
    Relayout();
    Load();
}

}  // namespace gui
