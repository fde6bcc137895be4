/*
 * Builds a non-modal form for one presence and hands the result to its opener through a signal.
 * The constructor reads which optional rows are enabled, lays out the controls, preselects them,
 * and fetches the diversion mappings if the manager has none yet. Two strings drive the diversion
 * row: the number mapped to the activity and the user's override; the choice, the number field and
 * their handlers are kept in step from these. A late fetch answer may still set the row, but not
 * once the user has changed the activity, the diversion or the number. OK checks the input, emits
 * and destroys the dialog, while Cancel only emits and destroys.
 */
#include "presence/customactivitydialog.h"

#include <initializer_list>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "engine/core/activityinfo.h"
#include "engine/core/ipersonalpresencemanager.h"
#include "engine/core/iremotesettings.h"
#include "engine/presence/idiversionmappingmanager.h"
#include "orliskutils/validators.h"
#include "platform/asyncexec.h"
#include "presence/choicedata.h"
#include "presence/errorbar.h"
#include "presence/iownpresenceservices.h"
#include "toolkit/accessibility.h"
#include "toolkit/centreonactivedisplay.h"
#include "toolkit/guiservices.h"
#include "toolkit/palette.h"
#include "toolkit/timepickerctrlex.h"

namespace gui {

namespace {

using mdl::presence::Availability;

constexpr int kContactTicket = 3;
constexpr int kMappingFetchDelayMs = 250;
// These keys sit behind the diversion entries as client data, so the handlers compare them and not
// the translated labels.
const wchar_t* const kNotKey = L"not";
const wchar_t* const kClearKey = L"clear";
const wchar_t* const kSetKey = L"set";

// The pointer leads into client data owned by the choice, so it holds only while that entry
// exists. A null choice is allowed because optional rows leave their control pointers null.
const std::wstring* DataOf(const wxChoice* choice) {
    if (choice == nullptr || choice->GetSelection() == wxNOT_FOUND) return nullptr;
    auto* data = dynamic_cast<ChoiceData*>(choice->GetClientObject(choice->GetSelection()));
    return data != nullptr ? &data->GetValue() : nullptr;
}

}  // namespace

// The OK and Cancel handlers do not skip their events, so wxDialog's own handling of these buttons
// does not run. The two check boxes have no fixed id and are bound in BuildLayout instead.
wxBEGIN_EVENT_TABLE(CustomActivityDialog, wxDialog)
    EVT_BUTTON(wxID_OK, CustomActivityDialog::OnOk)
    EVT_BUTTON(wxID_CANCEL, CustomActivityDialog::OnCancel)
    EVT_CHOICE(CustomActivityDialog::kActivityId, CustomActivityDialog::OnActivityChanged)
    EVT_CHOICE(CustomActivityDialog::kDiversionId, CustomActivityDialog::OnDiversionChanged)
    EVT_TEXT(CustomActivityDialog::kNumberId, CustomActivityDialog::OnNumberEdited)
wxEND_EVENT_TABLE()

CustomActivityDialog::CustomActivityDialog(IOwnPresenceServices& services, wxWindow* parent,
                                           const wxString& title, const wxString& activityId,
                                           const wxString& currentDiversionNumber,
                                           Availability availability, const wxDateTime& endTime,
                                           bool showDiversion, bool hasEndTime)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog"),
      services_(services),
      endTime_(endTime),
      showDiversion_(showDiversion),
      overrideNumber_(currentDiversionNumber.ToStdWstring()) {
    // The row flags must be set before BuildLayout, which creates only the controls they allow.
    // Later code tests either the flag or the control pointer for null.
    const auto remote = services_.GetRemoteSettings();
    availabilityRow_ = remote->IsFeatureEnabled(L"availabilityOverride");
    untilNextWorkdayRow_ = remote->IsFeatureEnabled(L"presenceUntilNextWorkingDay");
    diversionRow_ = showDiversion_ && remote->IsFeatureEnabled(L"diversion");
    BuildLayout(endTime, hasEndTime);

    // By text, as the user sees it: of two activities with one name the first is chosen.
    wxString selectedName;
    if (auto* publisher = services_.GetPersonalPresenceManager()) {
        for (const auto& a : publisher->GetActivities()) {
            if (a.id == activityId.ToStdWstring()) selectedName = a.name;
        }
    }
    // An unknown activity id leaves nothing selected, and OK then reports index -1.
    if (!selectedName.empty()) activity_->SetStringSelection(selectedName);
    SelectAvailability(activityId, availability);

    if (diversionRow_) {
        mappedNumber_ = MappedNumberOf(activityId.ToStdWstring());
        UpdateDiversionControls();
        auto* mappings = services_.GetDiversionMappingManager();
        if (mappings != nullptr && mappings->GetMappings().empty()) {
            // The status is connected before the fetch is scheduled, so an answer cannot arrive
            // ahead of its handler.
            mappingFetchStatus_ =
                mappings->ConnectFetchStatus([this](mdl::diversion::RequestStatus status,
                                                    const mdl::diversion::OperationResult& result) {
                    OnMappingsFetched(status, result);
                });
            mappingFetch_ = std::make_unique<mdl::AsyncExec>([this] { StartMappingFetch(); },
                                                             kMappingFetchDelayMs, true);
        }
    }
    // Sized while the number field is still shown, so the dialog keeps room for it. Sizers skip
    // hidden windows, so hiding the field first would give a minimum size too small for it to
    // reappear.
    GetSizer()->SetSizeHints(this);
    CentreOnActiveDisplay(this);
    Show();
    if (diversionRow_ && SelectedKey() == kClearKey) number_->Hide();
    Layout();
    Refresh();
}

// The fetch and its status handler both capture `this`, so they are released here, while the
// members and child controls they use still exist.
CustomActivityDialog::~CustomActivityDialog() {
    mappingFetchStatus_.reset();
    mappingFetch_.reset();
    applied_.disconnect_all_slots();
    cancelled_.disconnect_all_slots();
}

// The slot stays connected only as long as a copy of the returned pointer lives, so a caller that
// drops it at once hears nothing.
CustomActivityDialog::Connection CustomActivityDialog::ConnectApplied(
    const AppliedSignal::slot_type& slot) {
    return std::make_shared<boost::signals2::scoped_connection>(applied_.connect(slot));
}

CustomActivityDialog::Connection CustomActivityDialog::ConnectCancelled(
    const boost::signals2::signal<void()>::slot_type& slot) {
    return std::make_shared<boost::signals2::scoped_connection>(cancelled_.connect(slot));
}

void CustomActivityDialog::BuildLayout(const wxDateTime& endTime, bool hasEndTime) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    // The bar adds itself to `top`, so it has to be created before `content` is added in order to
    // sit above the form.
    errorBar_ = new ErrorBar(this, top);
    auto* content = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
                                "contentPanel");
    content->SetBackgroundColour(Palette::Current().Surface(L"dateselectdlg-background", *wxWHITE));
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    // The label names the row's controls (`named`, alone or in their column `sizer`) for screen
    // readers: placed by position alone, the label was read with whichever control came next.
    const auto addRow = [&](const char* label, std::initializer_list<wxWindow*> named,
                            wxSizer* sizer) {
        // A row with several controls must pass their sizer: without one only the first control is
        // placed, although all of them get the label.
        auto* text = new wxStaticText(content, wxID_ANY, wxGetTranslation(label));
        grid->Add(text, 0, wxALL | wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL, 10);
        if (sizer != nullptr)
            grid->Add(sizer, 0, wxALL, 10);
        else
            grid->Add(*named.begin(), 0, wxALL, 10);
        for (wxWindow* control : named) LabelAccessible(*text, *control);
    };

    activity_ = new wxChoice(content, kActivityId, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                             wxDefaultValidator, "activityChoice");
    if (auto* publisher = services_.GetPersonalPresenceManager()) {
        for (const auto& a : publisher->GetActivities()) {
            // Entries are appended in the publisher's order without sorting, so the selected index
            // that OK sends is also the position in that activity list. The choice owns each
            // ChoiceData.
            activity_->Append(a.name, new ChoiceData(a.id));
        }
    }
    addRow("Activity", {activity_}, nullptr);

    if (availabilityRow_) {
        availability_ = new wxChoice(content, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0,
                                     nullptr, 0, wxDefaultValidator, "availabilityChoice");
        // The order matters: SelectAvailability, OnActivityChanged and OnOk all take index 0 as
        // available and index 1 as do not disturb.
        availability_->Append(wxGetTranslation("Available"));
        availability_->Append(wxGetTranslation("Do not disturb"));
        addRow("Availability", {availability_}, nullptr);
    }

    auto* end = new wxBoxSizer(wxVERTICAL);
    setEndTime_ =
        new wxCheckBox(content, wxID_ANY, wxGetTranslation("Set end time"), wxDefaultPosition,
                       wxDefaultSize, 0, wxDefaultValidator, "setEndTime");
    setEndTime_->SetValue(hasEndTime);
    setEndTime_->Bind(wxEVT_CHECKBOX, &CustomActivityDialog::OnSetEndTimeClicked, this);
    end->Add(setEndTime_);
    auto* pickers = new wxBoxSizer(wxHORIZONTAL);
    timePicker_ =
        new wxTimePickerCtrlEx(content, wxID_ANY, wxTimePickerCtrlEx::FormatValue(endTime));
    timePicker_->SetName("timePicker");
    datePicker_ =
        new wxDatePickerCtrl(content, wxID_ANY, endTime, wxDefaultPosition, wxDefaultSize,
                             wxDP_DROPDOWN | wxDP_SHOWCENTURY, wxDefaultValidator, "datePicker");
    // Days before today cannot be picked; there is no upper limit.
    datePicker_->SetRange(wxDateTime::Now().GetDateOnly(), wxInvalidDateTime);
    pickers->Add(timePicker_, 0, wxALIGN_CENTER_VERTICAL);
    pickers->Add(datePicker_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
    end->Add(pickers, 0, wxTOP, 10);
    timePicker_->Enable(hasEndTime);
    datePicker_->Enable(hasEndTime);
    if (untilNextWorkdayRow_) {
        untilNextWorkday_ = new wxCheckBox(
            content, wxID_ANY, wxGetTranslation("Until next workday"), wxDefaultPosition,
            wxDefaultSize, 0, wxDefaultValidator, "untilNextWorkday");
        untilNextWorkday_->Bind(wxEVT_CHECKBOX, &CustomActivityDialog::OnUntilNextWorkdayClicked,
                                this);
        end->Add(untilNextWorkday_, 0, wxTOP, 10);
    }
    addRow("End time", {timePicker_, datePicker_}, end);

    if (diversionRow_) {
        // BuildDiversionColumn also sets `diversion_`, so it runs as a statement of its own.
        // Nested in the addRow call, it could be evaluated after the argument list had already
        // read a null `diversion_`.
        wxSizer* diversionColumn = BuildDiversionColumn(content);
        addRow("Activity diversion", {diversion_}, diversionColumn);
    }

    column->Add(grid, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 10);
    auto* buttons = new wxStdDialogButtonSizer();
    buttons->AddButton(new wxButton(content, wxID_OK, wxGetTranslation("&OK")));
    buttons->AddButton(new wxButton(content, wxID_CANCEL, wxGetTranslation("&Cancel")));
    buttons->Realize();
    column->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 10);
    content->SetSizer(column);
    top->Add(content, 1, wxEXPAND);
    SetSizer(top);
}

wxSizer* CustomActivityDialog::BuildDiversionColumn(wxWindow* parent) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    diversion_ = new wxChoice(parent, kDiversionId, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                              wxDefaultValidator, "diversionChoice");
    // UpdateDiversionControls selects these entries by position: 0 is the default, 1 ignores it
    // and 2 overrides it.
    diversion_->Append(wxGetTranslation("Use default diversion"), new ChoiceData(kNotKey));
    diversion_->Append(wxGetTranslation("Ignore default diversion"), new ChoiceData(kClearKey));
    diversion_->Append(wxGetTranslation("Override default diversion"), new ChoiceData(kSetKey));
    column->Add(diversion_);
    number_ = new wxTextCtrl(parent, kNumberId, "", wxDefaultPosition, wxSize(200, -1), 0,
                             wxDefaultValidator, "diversionNumber");
    number_->SetMaxLength(64);
    // The row's label names the choice; the field says what it takes.
    number_->SetToolTip(wxGetTranslation("Diversion number"));
    DescribeAccessible(*number_, {.role = AccessibleRole::Text});
    column->Add(number_, 0, wxTOP, 10);
    return column;
}

// An explicit availability wins. With None, the activity's own setting from the remote settings
// decides: 0 selects index 1 (do not disturb), while another value or an unknown activity selects
// index 0.
void CustomActivityDialog::SelectAvailability(const wxString& activityId,
                                              Availability availability) {
    if (availability_ == nullptr) return;
    if (availability != Availability::None) {
        availability_->SetSelection(availability == Availability::Available ? 0 : 1);
        return;
    }
    int selection = 0;
    for (const auto& a : services_.GetRemoteSettings()->GetActivities()) {
        if (a.id == activityId.ToStdWstring()) {
            selection = a.availability == 0 ? 1 : 0;
            break;
        }
    }
    availability_->SetSelection(selection);
}

// Gives an empty string when there is no diversion row or no selection, which matches none of the
// three keys.
std::wstring CustomActivityDialog::SelectedKey() const {
    const std::wstring* key = DataOf(diversion_);
    return key != nullptr ? *key : std::wstring();
}

std::wstring CustomActivityDialog::SelectedActivityId() const {
    const std::wstring* id = DataOf(activity_);
    return id != nullptr ? *id : std::wstring();
}

// An empty result can mean no manager, no mapping for the activity or a mapping with an empty
// number; callers treat these alike. The first match wins.
std::wstring CustomActivityDialog::MappedNumberOf(const std::wstring& activityId) const {
    if (auto* mappings = services_.GetDiversionMappingManager()) {
        for (const auto& m : mappings->GetMappings()) {
            if (m.GetActivityId() == activityId) return m.GetPhoneNumber();
        }
    }
    return {};
}

// Derives the choice from the two numbers. With "100" mapped, an override of "100" selects the
// default, "200" selects the override, and an empty one selects ignoring the default. Two empty
// numbers are equal and so count as the default.
void CustomActivityDialog::UpdateDiversionControls() {
    if (mappedNumber_ == overrideNumber_) {
        diversion_->SetSelection(0);
        // ChangeValue, unlike SetValue, sends no text event. OnNumberEdited therefore does not
        // run, and filling the field from code is not taken for a user's edit.
        number_->ChangeValue(mappedNumber_);
    } else if (!overrideNumber_.empty()) {
        diversion_->SetSelection(2);
        number_->ChangeValue(overrideNumber_);
    } else {
        diversion_->SetSelection(1);
    }
    ApplyDiversionChoice(false);
}

// Reads the field before overwriting it. With "100" mapped and "200" typed, choosing the default
// stores "200" as the override and shows "100" greyed. Choosing the override again finds "100",
// which equals the mapped number, so "200" is kept and comes back.
void CustomActivityDialog::ApplyDiversionChoice(bool focus) {
    const std::wstring typed = number_->GetValue().ToStdWstring();
    // The user's own number survives a look at the default and back.
    if (typed != mappedNumber_) overrideNumber_ = typed;
    const std::wstring key = SelectedKey();
    if (key == kNotKey) {
        number_->ChangeValue(mappedNumber_);
        number_->Show();
        number_->Disable();
    } else if (key == kSetKey) {
        number_->ChangeValue(overrideNumber_);
        number_->Show();
        number_->Enable();
        if (focus) number_->SetFocus();
    } else if (key == kClearKey) {
        // Without `focus` the field is only disabled here. The constructor and OnMappedNumber hide
        // it themselves afterwards.
        if (focus) number_->Hide();
        number_->Disable();
    }
    Layout();
    Refresh();
}

// Runs later than the constructor, so the manager is looked up and checked again, and the address,
// user and ticket are read at the time of the fetch.
void CustomActivityDialog::StartMappingFetch() {
    auto* mappings = services_.GetDiversionMappingManager();
    if (mappings == nullptr) return;
    const auto remote = services_.GetRemoteSettings();
    mappings->FetchMappings(services_.GetServerAddress(), remote->GetDomain(L""),
                            remote->GetUserId(L""), services_.GetApiTicket(kContactTicket));
}

void CustomActivityDialog::OnMappingsFetched(mdl::diversion::RequestStatus status,
                                             const mdl::diversion::OperationResult& result) {
    // Other statuses are passed over; only an answered request has an HTTP result to judge, and a
    // code outside 200 to 299 shows the error bar.
    if (status != mdl::diversion::ANSWERED) return;
    if (result.httpStatus < 200 || result.httpStatus > 299) {
        ShowError(wxGetTranslation("Failed to fetch activity diversion."));
        return;
    }
    // A late answer must not overwrite what the user has done. The activity, diversion and number
    // handlers set this flag; selecting an entry from code sends no event and leaves it clear.
    if (diversionChangedByUser_) return;
    if (activity_->GetSelection() == wxNOT_FOUND) return;
    // After the handlers of this answer: the engine's list is complete by then.
    CallAfter([this, number = MappedNumberOf(SelectedActivityId())] { OnMappedNumber(number); });
}

// Works out the choice afresh, since the new number can change it. A dialog opened with "200" and
// no mappings starts on the override; if the fetch then maps "200", the two are equal and the
// choice moves to the default.
void CustomActivityDialog::OnMappedNumber(const std::wstring& number) {
    mappedNumber_ = number;
    UpdateDiversionControls();
    if (SelectedKey() == kClearKey) number_->Hide();
    Layout();
    Refresh();
}

void CustomActivityDialog::OnActivityChanged(wxCommandEvent&) {
    diversionChangedByUser_.exchange(true);
    // The default number follows the activity with or without the availability row.
    const std::wstring id = SelectedActivityId();
    if (id.empty()) return;
    if (availability_ != nullptr) {
        for (const auto& a : services_.GetRemoteSettings()->GetActivities()) {
            if (a.id != id) continue;
            // Only the values 1 and 0 move the availability; an activity with another value leaves
            // the user's selection alone.
            if (a.availability == 1) availability_->SetSelection(0);
            if (a.availability == 0) availability_->SetSelection(1);
            break;
        }
    }
    auto* mappings = services_.GetDiversionMappingManager();
    if (!diversionRow_ || mappings == nullptr || mappings->GetMappings().empty()) return;
    const std::wstring mapped = MappedNumberOf(id);
    if (mapped != mappedNumber_) {
        mappedNumber_ = mapped;
        ApplyDiversionChoice(false);
    }
}

void CustomActivityDialog::OnDiversionChanged(wxCommandEvent& event) {
    diversionChangedByUser_.exchange(true);
    // The user chose this entry, so the focus moves to the number field for an override, and the
    // field disappears when the default is ignored.
    ApplyDiversionChoice(true);
    event.Skip();
}

void CustomActivityDialog::OnNumberEdited(wxCommandEvent&) {
    diversionChangedByUser_.exchange(true);
}

void CustomActivityDialog::OnSetEndTimeClicked(wxCommandEvent& event) {
    if (setEndTime_->GetValue()) {
        datePicker_->Enable();
        // Starts again from the end the dialog opened with.
        timePicker_->SetTime(endTime_);
        timePicker_->Enable();
        // A fixed end and the next workday exclude each other, so each box clears the other.
        // SetValue on a check box sends no event, so the other handler is not triggered.
        if (untilNextWorkday_ != nullptr) untilNextWorkday_->SetValue(false);
    } else {
        timePicker_->Disable();
        datePicker_->Disable();
    }
    Layout();
    event.Skip();
}

void CustomActivityDialog::OnUntilNextWorkdayClicked(wxCommandEvent& event) {
    if (untilNextWorkday_->GetValue()) {
        datePicker_->Disable();
        timePicker_->Disable();
        setEndTime_->SetValue(false);
    } else {
        timePicker_->SetTime(endTime_);
        timePicker_->Enable();
        datePicker_->Enable();
    }
    Layout();
    event.Skip();
}

// Joins the two pickers: 5 March with "14:30" gives 5 March 14:30:00. The parse must use up the
// whole text, so "14:30x" counts as invalid and is not cut short.
wxDateTime CustomActivityDialog::PickedEndTime() const {
    wxDateTime day = datePicker_->GetValue();
    if (!day.IsValid()) return wxInvalidDateTime;
    const wxString text = timePicker_->GetValue();
    wxDateTime time;
    wxString::const_iterator end;
    if (!time.ParseTime(text, &end) || end != text.end()) return wxInvalidDateTime;
    day.SetHour(time.GetHour());
    day.SetMinute(time.GetMinute());
    day.SetSecond(time.GetSecond());
    return day;
}

void CustomActivityDialog::ShowError(const wxString& text) {
    errorBar_->ShowText(text);
    // The bar takes height once it is shown, so the dialog is refitted to keep the form and its
    // buttons visible.
    GetSizer()->SetSizeHints(this);
    Refresh();
}

// Both checks come before the signal, and a failure returns with the dialog open and the focus on
// the field at fault. The diversion number is checked first, so only one error shows at a time.
void CustomActivityDialog::OnOk(wxCommandEvent&) {
    bool applyDiversion = false;
    wxString number;
    const std::wstring key = diversionRow_ ? SelectedKey() : std::wstring();
    if (key == kSetKey) {
        number = number_->GetValue();
        // An empty override passes and reaches the opener just as ignoring the default does: apply
        // set, number empty. With the default chosen, apply stays false.
        if (!number.empty() && !orlisk::IsValidPhoneNumber(number.ToStdWstring())) {
            ShowError(wxGetTranslation("Phone number is not a valid number"));
            number_->SetFocus();
            return;
        }
        applyDiversion = true;
    } else if (key == kClearKey) {
        applyDiversion = true;
    }
    const bool setEnd = setEndTime_->GetValue();
    // The end is read even when its box is clear, and it may then be invalid or meaningless. Slots
    // must look at the set-end flag before using it.
    const wxDateTime end = PickedEndTime();
    // A chosen end the pickers cannot make stays on screen to be mended.
    if (setEnd && !end.IsValid()) {
        ShowError(wxGetTranslation("Please enter a valid end time."));
        timePicker_->SetFocus();
        return;
    }
    // None tells the opener that the dialog had no availability row; with the row, anything but
    // index 1 counts as available.
    Availability availability = Availability::None;
    if (availability_ != nullptr) {
        availability = availability_->GetSelection() == 1 ? Availability::NotAvailable
                                                          : Availability::Available;
    }
    const bool untilNext = untilNextWorkday_ != nullptr && untilNextWorkday_->GetValue();
    // The slots run inside this call, while the dialog still exists. Destroy only queues a
    // top-level window for deletion, so this handler can return normally.
    applied_(activity_->GetSelection(), availability, end, applyDiversion, number, untilNext,
             setEnd);
    Destroy();
}

// Escape and the window's close button also arrive here, because wxDialog turns both into a click
// on Cancel.
void CustomActivityDialog::OnCancel(wxCommandEvent&) {
    cancelled_();
    Destroy();
}

}  // namespace gui
