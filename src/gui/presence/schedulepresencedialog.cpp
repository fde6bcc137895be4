/*
 * Shows one user's planned presence events a month at a time on the left and edits one of them on
 * the right. FetchMonth requests the shown month; its reply passes through OnFetchResult and
 * ShowEvents and becomes list rows. Opening a row makes its event currentItem_ and fills the
 * controls from it; selecting another row, adding, cancelling or closing first compares the
 * controls with that event and asks if they differ. Saves and deletes are answered later by
 * callbacks that capture the dialog, so their connections have to be cut before it goes away.
 */
#include "presence/schedulepresencedialog.h"

#include <array>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/mstream.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "engine/core/activityinfo.h"
#include "engine/core/contact.h"
#include "engine/core/contactinfo.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/roleinfo.h"
#include "engine/presence/ipresencemanager.h"
#include "engine/presence/itimezone.h"
#include "engine/presence/itimezonemanager.h"
#include "engine/presence/recurrence.h"
#include "gui/desktop/datetimeconversion.h"
#include "platform/asyncexec.h"
#include "platform/timezones.h"
#include "presence/choicedata.h"
#include "presence/errorbar.h"
#include "presence/presence.h"
#include "presence/schedulepresencelistitem.h"
#include "presence/schedulepresencelistwindow.h"
#include "presence/throbber.h"
#include "toolkit/accessibility.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/centreonactivedisplay.h"
#include "toolkit/framedphoto.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/messagedialog.h"
#include "toolkit/palette.h"
#include "toolkit/staticbitmapex.h"
#include "toolkit/timepickerctrlex.h"
#include "toolkit/userinfopopup.h"
#include "toolkit/windowfreezer.h"

namespace gui {

namespace pt = boost::posix_time;
namespace gr = boost::gregorian;
using mdl::presence::PresenceDocument;

namespace {

// Wait before a fetch armed by ArmFetch runs. Each month step arms again and replaces the timer
// held before, so stepping quickly through months does not need a request for each one passed.
constexpr int kFetchDelayMs = 250;
// Age, counted from the last successful reply, from which OnActivate fetches the shown month
// again.
constexpr auto kStale = std::chrono::minutes(5);
constexpr int kPageNoSelection = 0;
constexpr int kPageNotice = 1;
constexpr int kPageForm = 2;

// Monday first, as the toggles stand; the weekday bits of the schedule.
constexpr std::array<unsigned, 7> kWeekdayBits = {2, 4, 8, 16, 32, 64, 1};
constexpr std::array<const char*, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

const wxBitmap& Image(const std::wstring& name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

// Derives the state pictures from one base name: "plus" loads plus_n.png, plus_o.png for the
// current state and plus_p.png for the pressed one. With focusImage false the _o picture serves
// for focus as well, so such a base needs no _f file.
wxBitmapButtonEx* ImageButton(wxWindow* parent, int id, const std::wstring& base, bool focusImage,
                              const char* tip) {
    auto* button = new wxBitmapButtonEx(parent, id, Image(base + L"_n.png"), wxDefaultPosition,
                                        wxDefaultSize, wxBORDER_NONE);
    button->SetBitmapCurrent(Image(base + L"_o.png"));
    button->SetBitmapPressed(Image(base + L"_p.png"));
    button->SetBitmapFocus(Image(base + (focusImage ? L"_f.png" : L"_o.png")));
    button->SetBackgroundColour(
        Palette::Current().Surface(L"app-background", wxColour(247, 247, 247)));
    button->SetToolTip(wxGetTranslation(tip));
    return button;
}

// Gives the key behind the selected item, or nothing when no item is selected or the item carries
// no ChoiceData. "Don't change" and the repeat list's "Never" are added without data, so callers
// read an absent key as "nothing chosen". The end list's "Never" does have a key, which is why
// that list is compared with "ondate" instead.
std::optional<std::wstring> KeyOf(const wxChoice* choice) {
    const int selection = choice->GetSelection();
    if (selection == wxNOT_FOUND) return std::nullopt;
    auto* data = dynamic_cast<ChoiceData*>(choice->GetClientObject(selection));
    if (data == nullptr) return std::nullopt;
    return data->GetValue();
}

// Selects the first item with the key; false (selection untouched) when none has it.
bool SelectKey(wxChoice* choice, const std::wstring& key) {
    for (unsigned i = 0; i < choice->GetCount(); ++i) {
        auto* data = dynamic_cast<ChoiceData*>(choice->GetClientObject(i));
        if (data != nullptr && data->GetValue() == key) {
            choice->SetSelection(static_cast<int>(i));
            return true;
        }
    }
    return false;
}

// wxDateTime counts months from 0 and boost from 1, hence the added 1. The date must be valid,
// since boost throws for a day that does not exist.
gr::date DateOf(const wxDateTime& date) {
    return gr::date(static_cast<unsigned short>(date.GetYear()),
                    static_cast<unsigned short>(date.GetMonth() + 1),
                    static_cast<unsigned short>(date.GetDay()));
}

// Joins the day of one picker and the time of the other into one local moment, to the minute:
// seconds are set to 0.
pt::ptime WallClock(const wxDatePickerCtrl* date, const wxTimePickerCtrlEx* time) {
    wxDateTime parsed;
    pt::time_duration ofDay(0, 0, 0);
    // Text that does not parse as a time leaves ofDay at 0:00, so the result is midnight of the
    // chosen day.
    if (parsed.ParseTime(time->GetValue()))
        ofDay = pt::time_duration(parsed.GetHour(), parsed.GetMinute(), 0);
    return pt::ptime(DateOf(date->GetValue()), ofDay);
}

bool Succeeded(long status) { return status >= 200 && status <= 299; }

// The reverse of RepeatKey. No key means Never, because that list entry has none; a key other than
// the first three is taken as yearly, so a new repeat kind needs its own line here.
schedule::Repeat RepeatOf(const std::optional<std::wstring>& key) {
    if (!key) return schedule::Repeat::Never;
    if (*key == L"daily") return schedule::Repeat::Daily;
    if (*key == L"weekly") return schedule::Repeat::Weekly;
    if (*key == L"monthly") return schedule::Repeat::Monthly;
    return schedule::Repeat::Yearly;
}

// Null stands for a repeat without a keyed list entry. LoadEventIntoEditor then selects item 0 by
// index, since SelectKey could not find "Never" by key.
const wchar_t* RepeatKey(schedule::Repeat repeat) {
    switch (repeat) {
        case schedule::Repeat::Daily: return L"daily";
        case schedule::Repeat::Weekly: return L"weekly";
        case schedule::Repeat::Monthly: return L"monthly";
        case schedule::Repeat::Yearly: return L"yearly";
        default: return nullptr;
    }
}

// ValidateEditor casts a failed schedule::Check straight to this code, so the values of that enum
// and these cases must stay in step. A code without a text here gives an empty string; ShowStatus
// filters such codes out before calling.
wxString StatusText(int code) {
    switch (code) {
        case 1: return wxGetTranslation("Please select 'Activity', 'Role', or 'Note'.");
        case 2: return wxGetTranslation("Event ends in the past.");
        case 3: return wxGetTranslation("'To' date must be later than 'From' date.");
        case 4: return wxGetTranslation("'End' date must be later than 'To' date.");
        case 5: return wxGetTranslation("Failed to set future presence event.");
        case 6: return wxGetTranslation("Duration can not span days.");
        case 7: return wxGetTranslation("Duration can not span weeks.");
        case 8: return wxGetTranslation("Duration and recurrence must not overlap");
        case 9: return wxGetTranslation("Failed to fetch future presence list.");
        case 10: return wxGetTranslation("Failed to delete future presence event.");
        case 11: return wxGetTranslation("External events unavailable.");
        default: return {};
    }
}

wxPanel* Page(wxWindow* parent, const char* name) {
    return new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, name);
}

}  // namespace

wxBEGIN_EVENT_TABLE(SchedulePresenceDialog, wxDialog)
    EVT_ACTIVATE(SchedulePresenceDialog::OnActivate)
    EVT_BUTTON(SchedulePresenceDialog::kSaveId, SchedulePresenceDialog::OnSave)
    EVT_BUTTON(SchedulePresenceDialog::kCancelId, SchedulePresenceDialog::OnCancel)
    EVT_CLOSE(SchedulePresenceDialog::OnClose)
    EVT_CHOICE(SchedulePresenceDialog::kActivityId, SchedulePresenceDialog::OnActivityOrRoleChoice)
    EVT_CHOICE(SchedulePresenceDialog::kRoleId, SchedulePresenceDialog::OnActivityOrRoleChoice)
    EVT_CHOICE(SchedulePresenceDialog::kNoteChoiceId, SchedulePresenceDialog::OnNoteChoice)
    EVT_CHOICE(SchedulePresenceDialog::kRepeatId, SchedulePresenceDialog::OnRepeatOrEndChoice)
    EVT_CHOICE(SchedulePresenceDialog::kEndChoiceId, SchedulePresenceDialog::OnRepeatOrEndChoice)
    EVT_DATE_CHANGED(SchedulePresenceDialog::kFromDateId, SchedulePresenceDialog::OnFromDateChanged)
    EVT_BUTTON(SchedulePresenceDialog::kAddId, SchedulePresenceDialog::OnAddEvent)
    EVT_BUTTON(SchedulePresenceDialog::kTodayId, SchedulePresenceDialog::OnToday)
    EVT_BUTTON(SchedulePresenceDialog::kPreviousId, SchedulePresenceDialog::OnPreviousMonth)
    EVT_BUTTON(SchedulePresenceDialog::kNextId, SchedulePresenceDialog::OnNextMonth)
    EVT_BUTTON(SchedulePresenceDialog::kRemoveId, SchedulePresenceDialog::OnRemoveEvent)
wxEND_EVENT_TABLE()

SchedulePresenceDialog::SchedulePresenceDialog(IOwnPresenceServices& services, wxWindow* parent,
                                               const wxString& title, const wxDateTime& initialDate)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog"),
      services_(services),
      presenceManager_(services.GetPresenceManager()),
      timeZoneManager_(services.GetTimeZoneManager()),
      initialDate_(initialDate) {
    // Without an owner block and a call to SetOwner, GetUserAddress falls back to the address of
    // the signed-in account.
    CreateControls(false);
}

// Opens the schedule of another user. SetOwner has to follow CreateControls because it fills the
// title, avatar and form controls. It also fetches at once; the fetch that CreateControls armed
// runs later and reads the owner's address at that time, so it asks for the same user.
SchedulePresenceDialog::SchedulePresenceDialog(IOwnPresenceServices& services, wxWindow* parent,
                                               const wxString& title,
                                               std::shared_ptr<mdl::Contact> contact,
                                               SchedulePresenceAccess access,
                                               const wxDateTime& initialDate)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog"),
      services_(services),
      presenceManager_(services.GetPresenceManager()),
      timeZoneManager_(services.GetTimeZoneManager()),
      initialDate_(initialDate),
      isOtherUser_(true),
      access_(access),
      ownerContact_(contact) {
    CreateControls(true);
    SetOwner(std::move(contact), access);
}

// Observers hear of the end first, while the members are still intact. Then the connections and
// the timer that call back into this object are dropped, so that none of them fires while the
// members are being destroyed.
SchedulePresenceDialog::~SchedulePresenceDialog() {
    destroyed_(this);
    CutConnections();
    fetchTimer_.reset();
    questionYes_.disconnect();
    questionNo_.disconnect();
    questionClosed_.disconnect();
    deleteQuestion_.disconnect();
    saveQuestion_.disconnect();
}

// Reads clock_ instead of the system time, so the month shown, the form's defaults and the checks
// agree on what "now" is. The wxDateTime made from a time_t gives its fields in local time.
wxDateTime SchedulePresenceDialog::Now() const {
    return wxDateTime(std::chrono::system_clock::to_time_t(clock_()));
}

// Runs from Destroy and again from the destructor; disconnecting or resetting a second time does
// nothing.
void SchedulePresenceDialog::CutConnections() {
    fetchConnection_.disconnect();
    saveConnection_.disconnect();
    deleteConnection_.disconnect();
    offsetConnection_.reset();
    timeZonesConnection_.reset();
}

// wxWidgets does not delete a top-level window at once but queues it, so a reply could still
// arrive between this call and the destructor. Cutting the connections and the timer here keeps it
// from reaching a dialog that is already closing.
bool SchedulePresenceDialog::Destroy() {
    if (userInfoPopup_ != nullptr) userInfoPopup_->Destroy();
    CutConnections();
    fetchTimer_.reset();
    return wxDialog::Destroy();
}

// The returned handle owns the connection: when its last copy is released, the slot is
// disconnected. The slot runs from the destructor, so the pointer it gets belongs to a dialog
// about to vanish and must not be kept.
SchedulePresenceDialog::Connection SchedulePresenceDialog::ConnectDestroyed(
    std::function<void(SchedulePresenceDialog*)> slot) {
    return std::make_shared<boost::signals2::scoped_connection>(
        destroyed_.connect(std::move(slot)));
}

// The order matters. The shown month is set first because the month title and ResetEditor read it,
// both columns are built before the choices are filled, and the choices are filled before
// ResetEditor selects their first items.
void SchedulePresenceDialog::CreateControls(bool showOwner) {
    shownYear_ = initialDate_.GetYear();
    shownMonth_ = initialDate_.GetMonth() + 1;
    if (timeZoneManager_ != nullptr) {
        // The zones may become known only after the dialog is up. Refilling the list throws its
        // selection away and picks the local zone, so an open event is loaded again to get its own
        // zone back.
        timeZonesConnection_ = timeZoneManager_->ConnectTimeZonesUpdated([this] {
            FillTimeZoneChoice();
            if (currentItem_) LoadEventIntoEditor();
        });
    }
    // The Escape key is given no button to press, so it does not end the dialog; leaving goes
    // through OnClose, where changes are checked.
    SetEscapeId(wxID_NONE);
    SetBackgroundColour(Palette::Current().Surface(L"app-background", wxColour(247, 247, 247)));
    SetSize(1000, 580);
    auto* mainSizer = new wxBoxSizer(wxVERTICAL);
    errorBar_ = new ErrorBar(this, mainSizer);
    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    auto* calendarSizer = new wxBoxSizer(wxVERTICAL);
    auto* editorSizer = new wxBoxSizer(wxVERTICAL);
    CreateCalendarColumn(calendarSizer);
    CreateEditorColumn(editorSizer, showOwner);
    columns->Add(calendarSizer, 1, wxEXPAND);
    columns->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL),
                 0, wxEXPAND);
    columns->Add(editorSizer, 1, wxEXPAND);
    mainSizer->Add(columns, 1, wxEXPAND);
    SetSizer(mainSizer);
    errorBar_->HideBar();
    FillChoices();
    FillTimeZoneChoice();
    ResetEditor();
    UpdateEditorVisibility();
    SetCalendarState(CALENDAR_LOADING);
    ShowEditorPage(kPageNoSelection);
    ArmFetch();
    Layout();
    CentreOnActiveDisplay(this);
    Show();
    Refresh();
}

// Builds the header with its buttons and, below it, the empty, list and loading pages. The pages
// share the same place in the column: each may take the full rest of the height, and
// SetCalendarState shows one at a time.
void SchedulePresenceDialog::CreateCalendarColumn(wxSizer* sizer) {
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
                              "calendarPanel");
    panel->SetBackgroundColour(
        Palette::Current().Surface(L"app-background", wxColour(247, 247, 247)));
    auto* header = new wxPanel(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
                               "calendarHeaderPanel");
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddSpacer(10);
    addButton_ = ImageButton(header, kAddId, L"plus", false, "Add scheduled event");
    todayButton_ = ImageButton(header, kTodayId, L"today", false, "Go to today");
    previousMonthButton_ =
        ImageButton(header, kPreviousId, L"arrow_left", true, "Switch to previous month");
    // Kept in a local variable because nothing in the dialog enables or disables it: there is no
    // last month.
    auto* next = ImageButton(header, kNextId, L"arrow_right", true, "Switch to next month");
    removeButton_ = ImageButton(header, kRemoveId, L"delete_event", true, "Remove scheduled event");
    // wxST_NO_AUTORESIZE keeps the label at the width the row gives it when StepMonth sets a new
    // text, so the title stays centred between the arrows instead of shrinking to its text.
    monthTitle_ =
        new wxStaticText(header, wxID_ANY, FormatMonthTitle(), wxDefaultPosition, wxDefaultSize,
                         wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE, "monthTitle");
    wxFont font = monthTitle_->GetFont();
    font.SetPointSize(static_cast<int>(font.GetPointSize() * 1.2));
    monthTitle_->SetFont(font);
    row->Add(addButton_, 0, wxALIGN_CENTER_VERTICAL);
    row->Add(todayButton_, 0, wxALIGN_CENTER_VERTICAL);
    row->AddSpacer(28);
    row->Add(previousMonthButton_, 0, wxALIGN_CENTER_VERTICAL);
    row->Add(monthTitle_, 1, wxTOP, 6);
    row->Add(next, 0, wxALIGN_CENTER_VERTICAL);
    row->AddSpacer(28);
    row->Add(new wxStaticBitmap(header, wxID_ANY, Image(L"empty-32x32.png")), 0,
             wxALIGN_CENTER_VERTICAL);
    row->Add(removeButton_, 0, wxALIGN_CENTER_VERTICAL);
    row->AddSpacer(10);
    auto* headerSizer = new wxBoxSizer(wxVERTICAL);
    headerSizer->Add(row, 0, wxEXPAND | wxTOP | wxBOTTOM, 5);
    headerSizer->Add(new wxStaticLine(header), 0, wxEXPAND);
    header->SetSizer(headerSizer);
    // The dialog opens on its initial month with no row selected, so there is nothing to go back
    // to and nothing to remove. StepMonth and SelectListItem enable these buttons later.
    todayButton_->Disable();
    previousMonthButton_->Disable();
    removeButton_->Disable();

    emptyPage_ = Page(panel, "emptyPage");
    auto* empty = new wxBoxSizer(wxVERTICAL);
    empty->AddStretchSpacer();
    empty->Add(new wxStaticBitmap(emptyPage_, wxID_ANY, Image(L"ic_calendar_big.png")), 0,
               wxALIGN_CENTER_HORIZONTAL);
    empty->Add(new wxStaticText(emptyPage_, wxID_ANY,
                                wxGetTranslation("You have nothing scheduled for this month.")),
               0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 10);
    empty->AddStretchSpacer();
    emptyPage_->SetSizer(empty);

    listPage_ = Page(panel, "listPage");
    eventList_ =
        new SchedulePresenceListWindow(this, listPage_, kListId, "SchedulePresenceListWindow");
    auto* list = new wxBoxSizer(wxVERTICAL);
    list->Add(eventList_, 1, wxEXPAND);
    listPage_->SetSizer(list);

    loadingPage_ = Page(panel, "loadingPage");
    throbber_ = new Throbber(loadingPage_);
    auto* loading = new wxBoxSizer(wxVERTICAL);
    loading->AddStretchSpacer();
    loading->Add(throbber_, 0, wxALIGN_CENTER_HORIZONTAL);
    loading->AddStretchSpacer();
    loadingPage_->SetSizer(loading);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(header, 0, wxEXPAND);
    column->Add(emptyPage_, 1, wxEXPAND);
    column->Add(listPage_, 1, wxEXPAND);
    column->Add(loadingPage_, 1, wxEXPAND);
    listPage_->Hide();
    panel->SetSizer(column);
    sizer->Add(panel, 1, wxEXPAND);
}

// Builds three pages in one place, of which ShowEditorPage shows one. The avatar and the name
// exist only when showOwner is set, so SetOwner tests both pointers before it uses them.
void SchedulePresenceDialog::CreateEditorColumn(wxSizer* sizer, bool showOwner) {
    noSelectionPage_ = Page(this, "noSelectionPage");
    auto* none = new wxBoxSizer(wxVERTICAL);
    none->AddStretchSpacer();
    none->Add(new wxStaticText(noSelectionPage_, wxID_ANY, wxGetTranslation("No item selected")), 0,
              wxALIGN_CENTER_HORIZONTAL);
    none->AddStretchSpacer();
    noSelectionPage_->SetSizer(none);

    noticePage_ = Page(this, "noticePage");
    auto* notice = new wxBoxSizer(wxVERTICAL);
    notice->AddStretchSpacer();
    notice->Add(new wxStaticText(noticePage_, wxID_ANY,
                                 wxGetTranslation("This item is synced from exchange.")),
                0, wxALIGN_CENTER_HORIZONTAL);
    inactivePanel_ = Page(noticePage_, "inactivePanel");
    auto* inactive = new wxBoxSizer(wxVERTICAL);
    inactive->AddSpacer(40);
    inactive->Add(
        new wxStaticText(inactivePanel_, wxID_ANY, wxGetTranslation("This event is inactive. ")), 0,
        wxALIGN_CENTER_HORIZONTAL);
    inactive->Add(new wxButton(inactivePanel_, 7021, wxGetTranslation("Activate")), 0,
                  wxALIGN_CENTER_HORIZONTAL | wxTOP, 5);
    inactivePanel_->SetSizer(inactive);
    notice->Add(inactivePanel_, 1, wxEXPAND);
    noticePage_->SetSizer(notice);

    formPage_ = Page(this, "formPage");
    auto* form = new wxBoxSizer(wxVERTICAL);
    auto* block = new wxBoxSizer(wxVERTICAL);
    if (showOwner) {
        auto* owner = new wxBoxSizer(wxHORIZONTAL);
        avatarBitmap_ = new wxStaticBitmapEx(formPage_, wxID_ANY, wxNullBitmap, wxDefaultPosition,
                                             wxSize(50, 50), 0, "Avatar");
        avatarClicked_ = avatarBitmap_->ConnectClicked([this](int) { OnAvatarClicked(); });
        ownerNameText_ = new wxStaticText(formPage_, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                                          0, "ownerNameText");
        ownerNameText_->SetFont(ownerNameText_->GetFont().Bold());
        owner->Add(avatarBitmap_, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 8);
        owner->AddSpacer(20);
        owner->Add(ownerNameText_, 0, wxALIGN_CENTER_VERTICAL);
        block->Add(owner);
        block->AddSpacer(50);
    }
    // Three columns, so each row has to add exactly three cells; rows without a third control add
    // a spacer for it. A missing cell would shift every control after it by one column.
    formGrid_ = new wxFlexGridSizer(3, 4, 10);
    // Adds the label to the grid itself, while the choice helper below leaves that to its caller.
    // A row's label therefore has to be created before the row's control is added.
    const auto label = [this](const char* text, const char* name = "label") {
        auto* l = new wxStaticText(formPage_, wxID_ANY, wxGetTranslation(text), wxDefaultPosition,
                                   wxDefaultSize, wxALIGN_RIGHT, name);
        formGrid_->Add(l, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL);
        return l;
    };
    const auto choice = [this](int id, const char* name, int width = -1) {
        return new wxChoice(formPage_, id, wxDefaultPosition, wxSize(width, -1), 0, nullptr, 0,
                            wxDefaultValidator, name);
    };
    const long dateStyle = wxDP_DROPDOWN | wxDP_SHOWCENTURY;
    wxStaticText* named = label("Name");
    nameText_ = new wxTextCtrl(formPage_, kNameId, "", wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "nameText");
    nameText_->SetMaxLength(200);
    LabelAccessible(*named, *nameText_);
    formGrid_->Add(nameText_, 1, wxEXPAND);
    formGrid_->AddSpacer(0);
    named = label("Activity");
    activityChoice_ = choice(kActivityId, "activityChoice", 200);
    LabelAccessible(*named, *activityChoice_);
    formGrid_->Add(activityChoice_);
    formGrid_->AddSpacer(0);
    named = label("Role");
    roleChoice_ = choice(kRoleId, "roleChoice", 200);
    LabelAccessible(*named, *roleChoice_);
    formGrid_->Add(roleChoice_);
    formGrid_->AddSpacer(0);
    named = label("Note");
    noteChoice_ = choice(kNoteChoiceId, "noteChoice");
    LabelAccessible(*named, *noteChoice_);
    formGrid_->Add(noteChoice_);
    formGrid_->AddSpacer(0);
    // Fills the label column, so that the note text stands under the note list in the second
    // column. It is described by the same "Note" label, which named still points to.
    formGrid_->AddSpacer(0);
    noteText_ = new wxTextCtrl(formPage_, kNoteTextId, "", wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "noteText");
    noteText_->SetMaxLength(250);
    LabelAccessible(*named, *noteText_);
    formGrid_->Add(noteText_, 1, wxEXPAND);
    formGrid_->AddSpacer(0);
    named = label("From");
    fromDatePicker_ =
        new wxDatePickerCtrl(formPage_, kFromDateId, initialDate_, wxDefaultPosition, wxDefaultSize,
                             dateStyle, wxDefaultValidator, "fromDatePicker");
    fromTimePicker_ = new wxTimePickerCtrlEx(formPage_, kFromTimeId,
                                             wxTimePickerCtrlEx::FormatValue(initialDate_));
    fromTimePicker_->SetName("fromTimePicker");
    LabelAccessible(*named, *fromDatePicker_);
    LabelAccessible(*named, *fromTimePicker_);
    formGrid_->Add(fromDatePicker_);
    formGrid_->Add(fromTimePicker_);
    named = label("To");
    toDatePicker_ =
        new wxDatePickerCtrl(formPage_, kToDateId, initialDate_, wxDefaultPosition, wxDefaultSize,
                             dateStyle, wxDefaultValidator, "toDatePicker");
    toTimePicker_ = new wxTimePickerCtrlEx(
        formPage_, kToTimeId, wxTimePickerCtrlEx::FormatValue(initialDate_ + wxTimeSpan::Hour()));
    toTimePicker_->SetName("toTimePicker");
    LabelAccessible(*named, *toDatePicker_);
    LabelAccessible(*named, *toTimePicker_);
    formGrid_->Add(toDatePicker_);
    formGrid_->Add(toTimePicker_);
    timeZoneLabel_ = label("Timezone", "timeZoneLabel");
    timeZoneChoice_ = choice(kTimeZoneId, "timeZoneChoice", 200);
    LabelAccessible(*timeZoneLabel_, *timeZoneChoice_);
    formGrid_->Add(timeZoneChoice_);
    formGrid_->AddSpacer(0);
    named = label("Repeat");
    repeatChoice_ = choice(kRepeatId, "repeatChoice");
    LabelAccessible(*named, *repeatChoice_);
    formGrid_->Add(repeatChoice_);
    CreateWeekdayButtons(formPage_);
    formGrid_->Add(weekdayPanel_, 0, wxALIGN_RIGHT);
    endLabel_ = label("End", "endLabel");
    endChoice_ = choice(kEndChoiceId, "endChoice");
    LabelAccessible(*endLabel_, *endChoice_);
    formGrid_->Add(endChoice_, 0, wxEXPAND);
    endDatePicker_ =
        new wxDatePickerCtrl(formPage_, kEndDateId, initialDate_, wxDefaultPosition, wxDefaultSize,
                             dateStyle, wxDefaultValidator, "endDatePicker");
    // The end date cannot be chosen before today, while the upper end stays open. ResetEditor
    // picks its default to fit this range.
    endDatePicker_->SetRange(Now().GetDateOnly(), wxInvalidDateTime);
    LabelAccessible(*endLabel_, *endDatePicker_);
    formGrid_->Add(endDatePicker_);
    block->Add(formGrid_);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(formPage_, kCancelId, wxGetTranslation("&Cancel")), 0, wxALL, 5);
    saveButton_ = new wxButton(formPage_, kSaveId, wxGetTranslation("&Save"));
    buttons->Add(saveButton_, 0, wxALL, 5);
    form->AddStretchSpacer();
    form->Add(block, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 4);
    form->AddStretchSpacer();
    form->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
    form->AddStretchSpacer();
    formPage_->SetSizer(form);

    sizer->Add(noSelectionPage_, 1, wxEXPAND);
    sizer->Add(noticePage_, 1, wxEXPAND);
    sizer->Add(formPage_, 1, wxEXPAND);
}

// Builds the toggles Monday first. Their index is also the index into kWeekdayBits, so the order
// of the labels and of the bits may only change together.
void SchedulePresenceDialog::CreateWeekdayButtons(wxWindow* parent) {
    weekdayPanel_ = Page(parent, "weekdayPanel");
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    const std::array<std::pair<const char*, const char*>, 7> labels = {{{"M", nullptr},
                                                                        {"Tu", "T"},
                                                                        {"W", nullptr},
                                                                        {"Th", "T"},
                                                                        {"F", nullptr},
                                                                        {"Sa", "S"},
                                                                        {"Su", "S"}}};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        wxString text = wxGetTranslation(labels[i].first);
        // "Tu" and "Th" are separate keys so that translators can tell the days apart, but
        // untranslated both show just "T". wxGetTranslation returns its input when it has no
        // translation, which is what the comparison detects: "Tu" becomes "T", while a translated
        // "Di" is kept.
        if (labels[i].second != nullptr && text == labels[i].first) text = labels[i].second;
        weekdayToggles_[i] =
            new wxToggleButton(weekdayPanel_, kMondayId + static_cast<int>(i), text,
                               wxDefaultPosition, wxSize(22, -1), wxBORDER_NONE);
        weekdayToggles_[i]->SetName(wxString::Format("weekday%zu", i));
        row->Add(weekdayToggles_[i]);
    }
    weekdayPanel_->SetSizer(row);
}

// Entries that mean "leave as it is" are added without ChoiceData, which makes KeyOf return
// nothing for them. "Set note" and "On date" must stay at index 1, because LoadEventIntoEditor
// selects them by number. The choice controls own the ChoiceData objects and delete them.
void SchedulePresenceDialog::FillChoices() {
    const auto remote = services_.GetRemoteSettings();
    activityChoice_->Append(wxGetTranslation("Don't change"));
    for (const auto& activity : remote->GetActivities())
        activityChoice_->Append(activity.name, new ChoiceData(activity.id));
    roleChoice_->Append(wxGetTranslation("Don't change"));
    for (const auto& role : remote->GetRoles())
        roleChoice_->Append(role.name, new ChoiceData(role.id));
    noteChoice_->Append(wxGetTranslation("Don't change"));
    noteChoice_->Append(wxGetTranslation("Set note"), new ChoiceData(L"Set note"));
    repeatChoice_->Append(wxGetTranslation("Never"));
    const std::array<std::pair<const char*, const wchar_t*>, 4> repeats = {
        {{"Every day", L"daily"},
         {"Per week", L"weekly"},
         {"Every month", L"monthly"},
         {"Every year", L"yearly"}}};
    for (const auto& [text, key] : repeats)
        repeatChoice_->Append(wxGetTranslation(text), new ChoiceData(key));
    endChoice_->Append(wxGetTranslation("Never"), new ChoiceData(L"never"));
    endChoice_->Append(wxGetTranslation("On date"), new ChoiceData(L"ondate"));
    for (wxChoice* c : {activityChoice_, roleChoice_, noteChoice_, repeatChoice_, endChoice_})
        c->SetSelection(0);
}

// Rebuilds the list from nothing; Clear also deletes the old ChoiceData. While no zones are known
// the list stays empty and hidden, so ReadForm reports no time zone.
void SchedulePresenceDialog::FillTimeZoneChoice() {
    timeZoneChoice_->Clear();
    const bool known = timeZoneManager_ != nullptr && timeZoneManager_->HasTimeZones();
    if (known) {
        for (const auto& zone : timeZoneManager_->GetTimeZones()) {
            const std::wstring id = zone->GetTzId();
            std::wstring text = id;
            // A city in a known country reads "Austria, Vienna". Without a country the region
            // takes its place, and a zone without a city, or with neither country nor region,
            // shows its plain id.
            if (!zone->GetCity().empty() && !zone->GetCountry().empty()) {
                text = zone->GetCountry() + L", " + zone->GetCity();
            } else if (!zone->GetCity().empty() && !zone->GetRegion().empty()) {
                text = zone->GetRegion() + L", " + zone->GetCity();
            }
            timeZoneChoice_->Append(text, new ChoiceData(id));
        }
        // The local zone is the default. If the manager does not list it, the first entry is
        // taken, so a filled list is not left without a selection.
        if (!SelectKey(timeZoneChoice_, GetLocalTimeZoneId()) && timeZoneChoice_->GetCount() > 0)
            timeZoneChoice_->SetSelection(0);
    }
    timeZoneLabel_->Show(known);
    timeZoneChoice_->Show(known);
}

// shownMonth_ counts from 1, so month 3 reads kMonthNames[2], "March". A month outside 1 to 12
// gives an empty title instead of reading past the table.
wxString SchedulePresenceDialog::FormatMonthTitle() const {
    if (shownMonth_ < 1 || shownMonth_ > 12) return {};
    return wxString::Format("%s %d", wxGetTranslation(kMonthNames[shownMonth_ - 1]), shownYear_);
}

// The address used for each fetch, save and delete. It is worked out at the time of the request,
// so a request made after SetOwner goes to the new owner without further changes.
std::wstring SchedulePresenceDialog::GetUserAddress() const {
    if (!ownerAddress_.empty()) return ownerAddress_;
    const auto remote = services_.GetRemoteSettings();
    return remote->GetUserId(L"") + L"@" + remote->GetDomain(L"");
}

bool SchedulePresenceDialog::IsFormShown() const { return formPage_->IsShown(); }

bool SchedulePresenceDialog::IsNoticeShown() const { return noticePage_->IsShown(); }

// Hiding or showing a window does not move its neighbours by itself; the sizers give the space
// away only on the next Layout, so callers finish their changes first and then come here.
void SchedulePresenceDialog::Relayout() {
    Layout();
    Refresh();
}

// Asking for the state already set does nothing, so repeated calls neither restart the throbber
// nor lay the dialog out again. The throbber runs only while its page is visible.
void SchedulePresenceDialog::SetCalendarState(CalendarState state) {
    if (state == calendarState_) return;
    calendarState_ = state;
    emptyPage_->Show(state == CALENDAR_EMPTY);
    listPage_->Show(state == CALENDAR_LIST);
    loadingPage_->Show(state == CALENDAR_LOADING);
    if (state == CALENDAR_LOADING) {
        throbber_->Start();
    } else {
        throbber_->Stop();
    }
    Relayout();
}

// Year and month are copied into the callback, so the timer fetches the month that was shown when
// it was armed. A change of month therefore has to arm again, as StepMonth does.
void SchedulePresenceDialog::ArmFetch() {
    fetchTimer_ = std::make_unique<mdl::AsyncExec>(
        [this, year = shownYear_, month = shownMonth_] { FetchMonth(year, month); }, kFetchDelayMs,
        true);
}

// The current month is requested from this moment to its last second, so the past part of it is
// not asked for; another month is requested whole. The reply comes later through OnFetchResult,
// and the loading page stays up until then.
void SchedulePresenceDialog::FetchMonth(int year, int month) {
    SetCalendarState(CALENDAR_LOADING);
    if (presenceManager_ == nullptr) return;
    auto listener = [this](long status, std::shared_ptr<PresenceDocument> document) {
        OnFetchResult(status, document);
    };
    const wxDateTime now = Now();
    if (year == now.GetYear() && month == now.GetMonth() + 1) {
        // This moment is in UTC, while the test above used the local month. At 00:30 on the 1st,
        // two hours east of UTC, it reads 22:30 on the last day of the month before.
        const pt::ptime nowUtc = pt::from_time_t(std::chrono::system_clock::to_time_t(clock_()));
        // The shown month's end, as its month query has it: in the first hours of a month east
        // of UTC, the UTC date still lies in the month before.
        const gr::date last =
            gr::date(static_cast<unsigned short>(year), static_cast<unsigned short>(month), 1)
                .end_of_month();
        fetchConnection_ = presenceManager_->GetEvents(
            GetUserAddress(), nowUtc, pt::ptime(last, pt::time_duration(23, 59, 59)), listener,
            mdl::presence::EventType::All);
    } else {
        fetchConnection_ =
            presenceManager_->GetMonthEvents(GetUserAddress(), year, month, listener);
    }
}

void SchedulePresenceDialog::OnFetchResult(long status,
                                           const std::shared_ptr<PresenceDocument>& document) {
    // A good status without a document counts as a failure too. The list page returns with
    // whatever rows it still holds, and lastFetch_ is not touched, so the age of the data still
    // counts from the last good reply.
    if (!Succeeded(status) || !document) {
        ShowStatus(kStatusFetchFailed);
        SetCalendarState(CALENDAR_LIST);
        UpdateEditorVisibility();
        return;
    }
    lastFetch_ = clock_();
    using mdl::presence::CalendarSyncStatus;
    // Trouble with the external calendar does not stop the events in the reply from being shown;
    // it only puts a message in the bar. When the cached events reach up to a certain time, that
    // time is converted from UTC to local for the text.
    if (document->calendarSyncStatus == CalendarSyncStatus::Failed) {
        ShowStatus(kStatusExternalUnavailable);
    } else if (document->calendarSyncStatus == CalendarSyncStatus::CachedEventsOnly) {
        ShowStatusWithDate(kStatusExternalUnavailableAfter,
                           schedule::UtcToLocal(document->calendarSyncEndDate));
    } else {
        ShowStatus(kStatusNone);
    }
    if (!document->presences.empty()) {
        ShowEvents(*document);
        SetCalendarState(CALENDAR_LIST);
    } else {
        SetCalendarState(CALENDAR_EMPTY);
    }
}

// Replaces the rows with those of the reply. The freezer holds back painting until the end of the
// scope, so the list is not seen emptying and filling row by row.
void SchedulePresenceDialog::ShowEvents(const PresenceDocument& document) {
    WindowFreezer freeze(this);
    eventList_->RemoveAllItems();
    for (const auto& event : document.GetPresences()) {
        // The flag is optional, and an event without it counts as not deleted.
        if (event->deleted.value_or(false)) continue;
        AddEventRows(event);
    }
    SetCalendarState(eventList_->GetItems().empty() ? CALENDAR_EMPTY : CALENDAR_LIST);
    Relayout();
}

// Adds a row for each segment of the event that starts in the shown month and skips the others.
// With one segment a day, an event from the 30th of March to the 2nd of April gives two rows in
// March and two more once April is shown. All rows share the same event pointer, which
// SelectListItem relies on.
void SchedulePresenceDialog::AddEventRows(const std::shared_ptr<mdl::presence::Presence>& event) {
    const auto remote = services_.GetRemoteSettings();
    for (const schedule::Segment& segment : schedule::DaySegments(event->start, event->end)) {
        const gr::date day = segment.start.date();
        if (day.year() != shownYear_ || day.month() != shownMonth_) continue;
        eventList_->AddEventItem(
            new SchedulePresenceListItem(eventList_, event, segment.start, segment.end, *remote));
    }
}

// The three comparisons make the pages exclude each other: one of the kPage constants shows its
// page and hides the other two.
void SchedulePresenceDialog::ShowEditorPage(int page) {
    noSelectionPage_->Show(page == kPageNoSelection);
    noticePage_->Show(page == kPageNotice);
    inactivePanel_->Hide();
    formPage_->Show(page == kPageForm);
    Relayout();
}

// Opens the event behind a row. Unsaved changes come first: the question is asked, the current
// event stays open, and the row asked for is not opened after the answer, so it has to be selected
// again.
void SchedulePresenceDialog::SelectListItem(ListItem* item) {
    if (!IsEditorUnchanged()) {
        AskSaveChanges();
        return;
    }
    auto* row = dynamic_cast<SchedulePresenceListItem*>(item);
    // An event over several days has several rows with the same presence. Moving between them must
    // not load the form again.
    if (currentItem_ && row != nullptr && currentItem_->presence == row->GetPresence()) return;
    isEditing_ = true;
    currentItem_.reset();
    // A null item and a day heading both fail the cast above. They leave no current event, so
    // there is nothing to remove.
    if (row == nullptr) {
        removeButton_->Disable();
        return;
    }
    removeButton_->Enable(access_.mayWrite);
    // Only internal events get a form. For the others currentItem_ stays empty, so
    // IsEditorUnchanged finds nothing to compare and the user can leave the notice without a
    // question.
    if (row->GetPresence()->source == mdl::presence::Source::Internal) {
        OpenEvent(row->GetPresence());
        ShowEditorPage(kPageForm);
    } else {
        ShowEditorPage(kPageNotice);
    }
}

void SchedulePresenceDialog::OpenEvent(const std::shared_ptr<mdl::presence::Presence>& event) {
    WindowFreezer freeze(this);
    // LoadEventIntoEditor sets just the fields the event has, so the controls must be cleared
    // first; otherwise the role, note or weekdays of the event opened before would remain.
    // ResetEditor also clears isEditing_, which is why it is set again afterwards.
    ResetEditor();
    isEditing_ = true;
    currentItem_ = std::make_unique<Presence>(event);
    nameText_->ChangeValue(event->name);
    // The times of such an event can be shown only with its zone's offset at the start of the
    // event, because daylight saving makes the offset depend on the moment. The rest of the form
    // is filled when OnTimeZoneOffset gets the answer.
    if (event->timeZoneId && timeZoneManager_ != nullptr) {
        offsetConnection_ = timeZoneManager_->GetOffsetWhen(
            event->start, *event->timeZoneId,
            [this](long status, long offsetMs) { OnTimeZoneOffset(status, offsetMs); });
        return;
    }
    LoadEventIntoEditor();
}

void SchedulePresenceDialog::OnTimeZoneOffset(long status, long offsetMs) {
    // The event may have been closed while the question was under way; then there is no form left
    // to fill.
    if (status != 200 || !currentItem_) return;
    // Kept with the event and not just used here: IsEditorUnchanged converts the stored times
    // again and needs the same offset, or an untouched form would look changed.
    currentItem_->utcOffsetMs = offsetMs;
    LoadEventIntoEditor();
}

// Copies the event into the controls by way of a schedule::Form, the same type that ReadForm
// builds from them, so that IsEditorUnchanged can compare the two. The name is not set here but in
// OpenEvent.
void SchedulePresenceDialog::LoadEventIntoEditor() {
    if (!currentItem_) return;
    const schedule::Form form =
        schedule::FormFromEvent(*currentItem_->presence, currentItem_->utcOffsetMs);
    // The result is ignored on purpose of the fallback: an id missing from the list leaves the
    // selection alone, which after ResetEditor is "Don't change".
    if (form.activity) SelectKey(activityChoice_, *form.activity);
    if (form.role) SelectKey(roleChoice_, *form.role);
    if (form.note) {
        noteChoice_->SetSelection(1);
        noteText_->ChangeValue(*form.note);
    }
    fromDatePicker_->SetValue(ToWxDateTime(form.from));
    toDatePicker_->SetValue(ToWxDateTime(form.to));
    fromTimePicker_->SetTime(ToWxDateTime(form.from));
    toTimePicker_->SetTime(ToWxDateTime(form.to));
    const bool zonesKnown = timeZoneManager_ != nullptr && timeZoneManager_->HasTimeZones();
    if (zonesKnown && form.timeZoneId) SelectKey(timeZoneChoice_, *form.timeZoneId);
    timeZoneLabel_->Show(zonesKnown);
    timeZoneChoice_->Show(zonesKnown);
    const auto frequency = currentItem_->presence->recurrence->frequency;
    // The repeat list has no hourly entry, so for such an event the selection is left as
    // ResetEditor put it.
    if (frequency != mdl::presence::Frequency::Hourly) {
        const wchar_t* key = RepeatKey(form.repeat);
        if (key == nullptr) {
            repeatChoice_->SetSelection(0);
        } else {
            SelectKey(repeatChoice_, key);
        }
    }
    // The toggles are set only when the weekly rule names its days. A mask of 10 is 2 + 8 and
    // presses Monday and Wednesday.
    if (form.repeat == schedule::Repeat::Weekly &&
        currentItem_->presence->recurrence->byDay.has_value()) {
        for (std::size_t i = 0; i < kWeekdayBits.size(); ++i)
            weekdayToggles_[i]->SetValue((form.weekdays & kWeekdayBits[i]) != 0);
    }
    if (form.endDate) {
        endDatePicker_->SetValue(ToWxDateTime(pt::ptime(*form.endDate)));
        endChoice_->SetSelection(1);
    } else {
        endChoice_->SetSelection(0);
    }
    if (isOtherUser_) ApplyRights();
    Layout();
    UpdateEditorVisibility();
}

// Puts the form into the state for a new event and hides the parts that depend on a choice. It
// also clears isEditing_, so a caller that goes on to load an event must set it again.
void SchedulePresenceDialog::ResetEditor() {
    isEditing_ = false;
    nameText_->ChangeValue("");
    noteText_->ChangeValue("");
    const wxDateTime now = Now();
    wxDateTime start = now;
    // A new event starts now if the current month is shown, otherwise at midnight on the 1st of
    // the shown month. wxDateTime::Month counts from 0, so shownMonth_ 3 becomes 2, March.
    if (shownYear_ != now.GetYear() || shownMonth_ != now.GetMonth() + 1)
        start = wxDateTime(1, static_cast<wxDateTime::Month>(shownMonth_ - 1), shownYear_);
    fromDatePicker_->SetValue(start);
    toDatePicker_->SetValue(start);
    fromTimePicker_->SetTime(start);
    toTimePicker_->SetTime(start);
    for (wxChoice* c : {activityChoice_, roleChoice_, noteChoice_, endChoice_, repeatChoice_})
        c->SetSelection(0);
    noteText_->Hide();
    // The picker accepts no day before today, so a start in the past is raised to today for the
    // end date.
    endDatePicker_->SetValue(start.IsEarlierThan(Now().GetDateOnly()) ? Now().GetDateOnly()
                                                                      : start);
    endDatePicker_->Hide();
    const bool zonesKnown = timeZoneManager_ != nullptr && timeZoneManager_->HasTimeZones();
    if (zonesKnown) SelectKey(timeZoneChoice_, GetLocalTimeZoneId());
    timeZoneLabel_->Show(zonesKnown);
    timeZoneChoice_->Show(zonesKnown);
    weekdayPanel_->Hide();
    for (wxToggleButton* toggle : weekdayToggles_) toggle->SetValue(false);
    Layout();
}

// The reverse of the loop in LoadEventIntoEditor: Monday and Sunday pressed give 2 | 1 = 3.
int SchedulePresenceDialog::GetSelectedWeekdays() const {
    int bits = 0;
    for (std::size_t i = 0; i < kWeekdayBits.size(); ++i) {
        if (weekdayToggles_[i]->GetValue()) bits |= static_cast<int>(kWeekdayBits[i]);
    }
    return bits;
}

// Reads the controls into the form that is checked, compared and sent. Hidden controls keep their
// old values, so a note counts only with "Set note" chosen. An empty text then still gives a note,
// which differs from having none.
schedule::Form SchedulePresenceDialog::ReadForm() const {
    schedule::Form form;
    form.name = nameText_->GetValue().ToStdWstring();
    form.activity = KeyOf(activityChoice_);
    form.role = KeyOf(roleChoice_);
    if (KeyOf(noteChoice_)) form.note = noteText_->GetValue().ToStdWstring();
    form.timeZoneId = KeyOf(timeZoneChoice_);
    form.from = WallClock(fromDatePicker_, fromTimePicker_);
    form.to = WallClock(toDatePicker_, toTimePicker_);
    form.repeat = RepeatOf(KeyOf(repeatChoice_));
    form.weekdays = static_cast<unsigned>(GetSelectedWeekdays());
    // The end date picker holds a date at all times; it means something only for a repeating event
    // whose end is "On date".
    if (form.repeat != schedule::Repeat::Never && KeyOf(endChoice_) == L"ondate")
        form.endDate = DateOf(endDatePicker_->GetValue());
    return form;
}

// True also when no stored event is open, since there is nothing to compare the controls with; the
// form for a new event is such a case. Whether zones are known is passed along because without
// them the form has no time zone to compare.
bool SchedulePresenceDialog::IsEditorUnchanged() const {
    if (!isEditing_ || !currentItem_) return true;
    const bool zonesKnown = timeZoneManager_ != nullptr && timeZoneManager_->HasTimeZones();
    return schedule::IsUnchanged(
        ReadForm(), schedule::FormFromEvent(*currentItem_->presence, currentItem_->utcOffsetMs),
        zonesKnown);
}

// Shows the first problem found in the error bar and returns false. SendEvent does not check the
// form itself, so the save paths come through here before it.
bool SchedulePresenceDialog::ValidateEditor() {
    const wxDateTime now = Now();
    const pt::ptime nowLocal(DateOf(now),
                             pt::time_duration(now.GetHour(), now.GetMinute(), now.GetSecond()));
    const schedule::Check check = schedule::Validate(ReadForm(), isEditing_, nowLocal);
    if (check == schedule::Check::Valid) return true;
    ShowStatus(static_cast<int>(check));
    return false;
}

// Builds a new event from the controls and sends it as the only one in a document. OnSaveResult
// takes the reply.
void SchedulePresenceDialog::SendEvent() {
    if (presenceManager_ == nullptr) return;
    const bool zonesKnown = timeZoneManager_ != nullptr && timeZoneManager_->HasTimeZones();
    auto event = schedule::BuildEvent(ReadForm(), zonesKnown);
    // The id ties the save to the stored event. Without a current event the form goes out with no
    // id taken from one, which is how AskSaveAsNewEvent turns a change into a new event.
    if (currentItem_) event->id = currentItem_->presence->id;
    auto document = std::make_shared<PresenceDocument>();
    document->presences.push_back(event);
    saveConnection_ = presenceManager_->SavePresences(
        GetUserAddress(), document, [this](long status, std::shared_ptr<PresenceDocument> reply) {
            OnSaveResult(status, reply);
        });
    // Prevents a second save while this one is under way; OnSaveResult decides through
    // UpdateSaveButton when the button works again.
    saveButton_->Disable();
}

void SchedulePresenceDialog::OnSaveResult(long status,
                                          const std::shared_ptr<PresenceDocument>& reply) {
    // Must come first: UpdateSaveButton takes a connected saveConnection_ as a save still running
    // and would keep the button disabled.
    saveConnection_.disconnect();
    if (!Succeeded(status)) {
        // A 404 means the stored event no longer exists, so the user may save the form as a new
        // one. After other failures the form and its event stay open for another try.
        if (status == 404) {
            AskSaveAsNewEvent();
        } else {
            ShowStatus(kStatusSaveFailed);
            UpdateEditorVisibility();
        }
        UpdateSaveButton();
        return;
    }
    currentItem_.reset();
    isEditing_ = false;
    // The window was asked to close before this save was sent, so closing is finished now that the
    // event is stored.
    if (closeRequested_) {
        Destroy();
        return;
    }
    ShowEditorPage(kPageNoSelection);
    // Stays true when the reply holds no event: without its times there is no telling whether the
    // shown month is affected.
    bool refetch = true;
    if (reply && !reply->presences.empty()) {
        const auto& first = *reply->presences.front();
        // The shown month: a save there must show at once, whichever month today is in.
        const pt::ptime monthStart(gr::date(static_cast<unsigned short>(shownYear_),
                                            static_cast<unsigned short>(shownMonth_), 1));
        const pt::ptime monthEnd(monthStart.date().end_of_month() + gr::days(1));
        const pt::ptime start = schedule::UtcToLocal(first.start);
        const pt::ptime end = schedule::UtcToLocal(first.end);
        // The month runs from its first midnight up to, but not including, the first midnight of
        // the next. With June shown, an event from 22:00 on the 31st of May to 02:00 on the 1st of
        // June overlaps it and is fetched; one starting at 0:00 on the 1st of July is not.
        refetch = start < monthEnd && end >= monthStart;
    }
    // The rows go before the request, so if the fetch fails, the list page does not come back with
    // the event as it was before the save.
    if (refetch) {
        eventList_->RemoveAllItems();
        FetchMonth(shownYear_, shownMonth_);
    }
    UpdateSaveButton();
}

// Runs once the user has agreed. The rows vanish at once, without waiting for the reply; they are
// removed by id because one event can have several. OnDeleteResult fetches the month in either
// case, which brings the rows back if the delete failed.
void SchedulePresenceDialog::DeletePendingEvent() {
    if (!pendingDeleteEvent_ || presenceManager_ == nullptr) return;
    deleteConnection_ = presenceManager_->DeletePresence(
        GetUserAddress(), pendingDeleteEvent_,
        [this](long status, std::shared_ptr<PresenceDocument>) { OnDeleteResult(status); });
    eventList_->RemoveEventItems(pendingDeleteEvent_->id);
    Relayout();
}

void SchedulePresenceDialog::OnDeleteResult(long status) {
    // A 404 counts as success: the event is already gone, which is what the user wanted.
    if (Succeeded(status) || status == 404) {
        currentItem_.reset();
        pendingDeleteEvent_.reset();
        ShowStatus(kStatusNone);
        ShowEditorPage(kPageNoSelection);
    } else {
        ShowStatus(kStatusDeleteFailed);
        UpdateEditorVisibility();
    }
    FetchMonth(shownYear_, shownMonth_);
}

// Shows the controls that the current choices call for. "Per week" with "On date" brings up the
// weekday toggles, the end list and the end date; "Never" hides them all. It has to run after a
// change to these choices made in code, since setting a selection sends no event.
void SchedulePresenceDialog::UpdateEditorVisibility() {
    // Index 0 is "Don't change" and a missing selection is -1, so both hide the text.
    noteText_->Show(noteChoice_->GetSelection() > 0);
    const bool repeating = KeyOf(repeatChoice_).has_value();
    endLabel_->Show(repeating);
    endChoice_->Show(repeating);
    weekdayPanel_->Show(KeyOf(repeatChoice_) == L"weekly");
    endDatePicker_->Show(repeating && KeyOf(endChoice_) == L"ondate");
    UpdateSaveButton();
    formPage_->Layout();
    Relayout();
}

// An event must set at least one of activity, role and note, so saving is offered only when one is
// chosen and no save is running. Without the right to write it returns early, so that no choice
// can enable the button again.
void SchedulePresenceDialog::UpdateSaveButton() {
    if (!access_.mayWrite) {
        saveButton_->Disable();
        addButton_->Disable();
        return;
    }
    const bool chosen = KeyOf(activityChoice_) || KeyOf(roleChoice_) || KeyOf(noteChoice_);
    saveButton_->Enable(chosen && !saveConnection_.connected());
}

// Only disables, never enables, so after a change of rights the controls must be enabled first, as
// SetOwner does. The times, the zone and the repeat go with the activity right: a user who may
// write and change the role but not the activity can edit the name and the role, but not when the
// event takes place.
void SchedulePresenceDialog::ApplyRights() {
    if (!access_.mayWrite) {
        for (wxWindow* w :
             std::initializer_list<wxWindow*>{nameText_, addButton_, removeButton_, saveButton_})
            w->Disable();
    }
    if (!access_.mayWrite || !access_.mayChangeActivity) {
        for (wxWindow* w : std::initializer_list<wxWindow*>{
                 activityChoice_, fromDatePicker_, toDatePicker_, endDatePicker_, fromTimePicker_,
                 toTimePicker_, timeZoneChoice_, repeatChoice_, endChoice_})
            w->Disable();
    }
    if (!access_.mayWrite || !access_.mayChangeRole) roleChoice_->Disable();
    if (!access_.mayWrite || !access_.mayChangeNote) {
        noteChoice_->Disable();
        noteText_->Disable();
    }
}

// kStatusNone hides the bar, and a code outside 1 to 11 leaves it as it is. The layout is renewed
// because the bar takes its height from the columns below.
void SchedulePresenceDialog::ShowStatus(int code) {
    if (code == kStatusNone) {
        errorBar_->HideBar();
    } else if (code >= 1 && code <= 11) {
        errorBar_->ShowText(StatusText(code));
    }
    Relayout();
}

void SchedulePresenceDialog::ShowStatusWithDate(int code, const pt::ptime& local) {
    if (code != kStatusExternalUnavailableAfter) {
        ShowStatus(code);
        return;
    }
    wxString when;
    // A time that is "not a date" or infinite has no fields to print, so the message then goes out
    // with an empty time.
    if (!local.is_special()) {
        const gr::date d = local.date();
        const pt::time_duration t = local.time_of_day();
        // The casts are needed because boost's year, month and day are class types, which cannot
        // be passed to Format as integers.
        when = wxString::Format("%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(d.year()),
                                static_cast<int>(d.month()), static_cast<int>(d.day()),
                                static_cast<int>(t.hours()), static_cast<int>(t.minutes()),
                                static_cast<int>(t.seconds()));
    }
    wxString text = wxGetTranslation("External events unavailable after %1%");
    text.Replace("%1%", when);
    errorBar_->ShowText(text);
    Relayout();
}

// Puts up a question and returns without the answer, which comes later through the signals; code
// after a call to Ask must not assume one. Assigning to yesSlot drops the connection it held
// before. An empty no means that declining does nothing more.
void SchedulePresenceDialog::Ask(boost::signals2::scoped_connection& yesSlot,
                                 const wxString& caption, const wxString& message,
                                 std::function<void()> yes, std::function<void()> no) {
    question_ = new ::MessageDialog(this, caption, message, wxYES | wxNO, wxART_QUESTION);
    yesSlot = question_->accepted.connect(std::move(yes));
    if (no) questionNo_ = question_->rejected.connect(std::move(no));
    // Clears the pointer when the question closes, so question_ does not go on pointing to a
    // dialog that is gone.
    questionClosed_ = question_->closed.connect([this] { question_ = nullptr; });
}

void SchedulePresenceDialog::AskSaveChanges() {
    questionNo_.disconnect();
    wxString message =
        wxGetTranslation("You have made changes to \"%1%\". Do you want to save the changes?");
    // The message names the event by its stored name, not by what is typed in the form, so the
    // user recognises it even after changing the name.
    message.Replace("%1%", currentItem_ ? currentItem_->presence->name : std::wstring());
    // Yes checks the form first: an event the checks refuse stays open with their message.
    Ask(
        questionYes_, "", message,
        [this] {
            if (ValidateEditor()) SendEvent();
        },
        [this] { DiscardChanges(); });
}

void SchedulePresenceDialog::AskSaveAsNewEvent() {
    questionNo_.disconnect();
    wxString message = wxGetTranslation(
        "The event %1% has been removed elsewhere. Do you want to save as a new event?");
    message.Replace("%1%", currentItem_ ? currentItem_->presence->name : std::wstring());
    Ask(
        questionYes_, "", message,
        [this] {
            // With no current event SendEvent takes over no id, so the same form is stored as a
            // new event instead of failing with 404 again.
            currentItem_.reset();
            SendEvent();
        },
        [this] {
            DiscardChanges();
            FetchMonth(shownYear_, shownMonth_);
        });
}

// Declining to save means one of two things: if the window was being closed, the close is carried
// out, otherwise just the form closes.
void SchedulePresenceDialog::DiscardChanges() {
    if (closeRequested_) {
        Destroy();
        return;
    }
    CloseForm();
}

// Clearing currentItem_ also drops the comparison with the controls, so whatever they still hold
// no longer counts as a change.
void SchedulePresenceDialog::CloseForm() {
    isEditing_ = false;
    currentItem_.reset();
    ShowEditorPage(kPageNoSelection);
    ShowStatus(kStatusNone);
}

void SchedulePresenceDialog::OnSave(wxCommandEvent&) {
    // The form is checked before the question below, so the user is not asked to confirm something
    // that would then be refused.
    if (!ValidateEditor()) return;
    ShowStatus(kStatusNone);
    // Saving a stored event that repeats changes the whole series, so it is confirmed first. A new
    // event has no recurrences yet and is sent straight away.
    if (KeyOf(repeatChoice_) && currentItem_) {
        Ask(saveQuestion_, wxGetTranslation("Save"),
            wxGetTranslation("All recurrences of this event will be changed. Are you sure?"),
            [this] { SendEvent(); });
        return;
    }
    SendEvent();
}

// Closes the form and leaves the dialog open, unlike OnClose.
void SchedulePresenceDialog::OnCancel(wxCommandEvent&) {
    if (!IsEditorUnchanged()) {
        AskSaveChanges();
        return;
    }
    CloseForm();
}

// The event is neither skipped nor passed on, so the window stays until Destroy is called.
// closeRequested_ remembers the wish while the question or a save is open; DiscardChanges and
// OnSaveResult read it to finish the close.
void SchedulePresenceDialog::OnClose(wxCloseEvent&) {
    closeRequested_ = true;
    if (IsEditorUnchanged()) {
        Destroy();
        return;
    }
    AskSaveChanges();
}

void SchedulePresenceDialog::OnActivityOrRoleChoice(wxCommandEvent&) { UpdateSaveButton(); }

void SchedulePresenceDialog::OnNoteChoice(wxCommandEvent&) {
    // The text field is shown before it gets the focus, because a hidden control cannot take it.
    UpdateEditorVisibility();
    if (noteChoice_->GetSelection() > 0) noteText_->SetFocus();
}

void SchedulePresenceDialog::OnRepeatOrEndChoice(wxCommandEvent&) { UpdateEditorVisibility(); }

// Pulls the To date along when From moves past it: with To on the 3rd, choosing the 5th as From
// sets To to the 5th as well. The To time is kept, and moving From to an earlier day leaves To
// alone.
void SchedulePresenceDialog::OnFromDateChanged(wxDateEvent&) {
    if (WallClock(toDatePicker_, toTimePicker_) < WallClock(fromDatePicker_, fromTimePicker_))
        toDatePicker_->SetValue(fromDatePicker_->GetValue());
    Refresh();
}

void SchedulePresenceDialog::OnAddEvent(wxCommandEvent&) {
    if (!IsEditorUnchanged()) {
        AskSaveChanges();
        return;
    }
    // Dropped before the form is shown, so that saving creates an event and does not overwrite the
    // one that was open.
    currentItem_.reset();
    ResetEditor();
    UpdateEditorVisibility();
    ShowEditorPage(kPageForm);
}

// Moves the shown month by step, or to the current month when step is 0. The new month is set
// before the title is written and the fetch armed, since both read it.
void SchedulePresenceDialog::StepMonth(int step) {
    SetCalendarState(CALENDAR_LOADING);
    if (step != 0) eventList_->RemoveAllItems();
    if (step == 0) {
        const wxDateTime now = Now();
        shownYear_ = now.GetYear();
        shownMonth_ = now.GetMonth() + 1;
    } else {
        // Counts months in one number, so the year turns over by itself. December 2000 plus one is
        // 2000 * 12 + 11 + 1 = 24012, which gives year 2001 with rest 0, January; one step back
        // from there is 24011, year 2000 with rest 11, December.
        const int index = shownYear_ * 12 + (shownMonth_ - 1) + step;
        shownYear_ = index / 12;
        shownMonth_ = index % 12 + 1;
    }
    monthTitle_->SetLabel(FormatMonthTitle());
    removeButton_->Disable();
    // Months between the initial one and the shown one. From November to January of the next year
    // it is 12 + 1 - 11 = 2. At 0 both buttons are disabled, so the initial month is the earliest
    // that can be reached by stepping back.
    const int fromInitial =
        (shownYear_ - initialDate_.GetYear()) * 12 + shownMonth_ - (initialDate_.GetMonth() + 1);
    previousMonthButton_->Enable(fromInitial >= 1);
    todayButton_->Enable(fromInitial >= 1);
    Relayout();
    ArmFetch();
}

void SchedulePresenceDialog::OnToday(wxCommandEvent&) { StepMonth(0); }

void SchedulePresenceDialog::OnPreviousMonth(wxCommandEvent&) { StepMonth(-1); }

void SchedulePresenceDialog::OnNextMonth(wxCommandEvent&) { StepMonth(1); }

void SchedulePresenceDialog::OnRemoveEvent(wxCommandEvent&) {
    SchedulePresenceListItem* row = eventList_->GetCurrentEventItem();
    if (row == nullptr) {
        removeButton_->Disable();
        return;
    }
    // The event is kept here while the question is open, so a change of the current row in the
    // meantime does not change what gets deleted.
    pendingDeleteEvent_ = row->GetPresence();
    const bool repeating = KeyOf(repeatChoice_).has_value();
    Ask(deleteQuestion_, wxGetTranslation("Delete"),
        repeating ? wxGetTranslation("All recurrences of this event will be permanently deleted "
                                     "and cannot be recovered. Are you sure?")
                  : wxGetTranslation("This event will be permanently deleted and cannot be "
                                     "recovered. Are you sure?"),
        [this] { DeletePendingEvent(); });
}

void SchedulePresenceDialog::OnActivate(wxActivateEvent& event) {
    // Lets wxWidgets do its own work on activation too, such as giving the focus back to the
    // control that had it.
    event.Skip();
    if (!event.GetActive()) return;
    const wxDateTime now = Now();
    // True when the shown month has passed, as when the dialog stays open over the end of a month.
    // Both sides count months in the same way: for January 2001 shown and February come, 2001 * 12
    // + 1 + 1 = 24014 is greater than 24013. initialDate_ moves along, so the new current month
    // becomes the earliest one.
    if (now.GetYear() * 12 + now.GetMonth() + 1 > shownYear_ * 12 + shownMonth_) {
        removeButton_->Disable();
        initialDate_ = now;
        shownYear_ = now.GetYear();
        shownMonth_ = now.GetMonth() + 1;
        previousMonthButton_->Disable();
        monthTitle_->SetLabel(FormatMonthTitle());
        Relayout();
    }
    // Returning to the dialog refreshes data of five minutes or more. Before the first good reply
    // lastFetch_ is empty and nothing is armed here.
    if (lastFetch_ && clock_() - *lastFetch_ >= kStale) ArmFetch();
}

// A click while a pop-up is open replaces it instead of putting a second one beside it. Without a
// contact there is nothing to show and none is opened.
void SchedulePresenceDialog::OnAvatarClicked() {
    if (userInfoPopup_ != nullptr) userInfoPopup_->Destroy();
    if (!ownerContact_) return;
    userInfoPopup_ = new UserInfoPopup(avatarBitmap_, wxID_ANY, ownerContact_.get(),
                                       [this] { userInfoPopup_ = nullptr; });
    // The pop-up keeps its contact until it is deleted, whoever the dialog shows meanwhile.
    userInfoPopup_->Bind(wxEVT_DESTROY,
                         [keep = ownerContact_](wxWindowDestroyEvent& event) { event.Skip(); });
    userInfoPopup_->SetFocus();
}

// Turns the dialog to another user and may be called again while it is open. The controls are
// first enabled, then reset, and only then limited by ApplyRights; UpdateEditorVisibility comes
// last so that the save button follows both the rights and the cleared choices.
void SchedulePresenceDialog::SetOwner(std::shared_ptr<mdl::Contact> contact,
                                      SchedulePresenceAccess access) {
    // The details shown are the last user's.
    if (userInfoPopup_ != nullptr) userInfoPopup_->Destroy();
    ownerContact_ = std::move(contact);
    access_ = access;
    isOtherUser_ = true;
    std::wstring name;
    if (ownerContact_) {
        const mdl::RemoteId& id = ownerContact_->GetRemoteId();
        // The address identifies the user if there is one; otherwise the phone number is used in
        // its place.
        ownerAddress_ = schedule::ScheduleAddress(!id.GetAddress().empty() ? id.GetAddress()
                                                                           : id.GetPhoneNumber());
        name = ownerContact_->GetDisplayName();
        wxImage photo;
        if (const mdl::ContactInfo* info = ownerContact_->GetContactInfo(mdl::Contact::kBasicInfo);
            info != nullptr && !info->photoData.empty()) {
            wxMemoryInputStream stream(info->photoData.data(), info->photoData.size());
            photo.LoadFile(stream);
        }
        // Missing contact details, empty photo data and data that cannot be decoded all leave
        // photo not OK, and each then gets the placeholder picture.
        if (!photo.IsOk()) photo = Image(L"unknown_contact_photo.png").ConvertToImage();
        if (avatarBitmap_ != nullptr && photo.IsOk())
            avatarBitmap_->SetBitmap(CreateFramedPhoto(photo, 40, 40));
    }
    wxString title = wxGetTranslation("Future presences for %1%");
    title.Replace("%1%", name);
    SetTitle(title);
    // Doubles each "&", which a label would otherwise take as a shortcut mark: "A&B" would show
    // without the sign. The window title has no shortcuts and gets the name unchanged.
    if (ownerNameText_ != nullptr) ownerNameText_->SetLabel(wxControl::EscapeMnemonics(name));
    // Everything the last user granted is taken back before this user's rights apply.
    for (wxWindow* w : formPage_->GetChildren()) w->Enable();
    for (wxWindow* w : std::initializer_list<wxWindow*>{addButton_, saveButton_}) w->Enable();
    // The event belongs to the last user. If it were kept, the next save would carry its id into
    // the new owner's schedule.
    currentItem_.reset();
    ResetEditor();
    ShowStatus(kStatusNone);
    ShowEditorPage(kPageNoSelection);
    ApplyRights();
    UpdateEditorVisibility();
    // Fetches directly, without the delay of ArmFetch, because a change of owner is a single step
    // and not a run of clicks.
    FetchMonth(shownYear_, shownMonth_);
}

}  // namespace gui
