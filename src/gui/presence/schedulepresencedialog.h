#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <wx/datetime.h>
#include <wx/dialog.h>

#include "engine/presence/presencedocument.h"
#include "presence/iownpresenceservices.h"
#include "presence/schedulerules.h"

class MessageDialog;
class wxBitmapButtonEx;
class wxButton;
class wxChoice;
class wxDateEvent;
class wxDatePickerCtrl;
class wxFlexGridSizer;
class wxPanel;
class wxStaticBitmapEx;
class wxStaticText;
class wxTextCtrl;
class wxTimePickerCtrlEx;
class wxToggleButton;

namespace mdl {
class AsyncExec;
class Contact;
namespace presence {
class IPresenceManager;
}
namespace timezone {
class ITimeZoneManager;
}
}  // namespace mdl

namespace gui {

class ErrorBar;
class ListItem;
class SchedulePresenceListWindow;
class Throbber;
class UserInfoPopup;
struct Presence;

// What the user may change in another user's schedule; all true for the own one.
struct SchedulePresenceAccess {
    bool mayWrite = true;           // save and remove events at all
    bool mayChangeActivity = true;  // activity, dates, times, zone, repeat and end
    bool mayChangeRole = true;
    bool mayChangeNote = true;
};

// The future presence dialog: on the left the events of one month from the account's presence
// schedule, grouped under a heading per local day; on the right the editor of one event with
// its repeat and time zone. Saves and deletions go to the server at once; failures show in the
// bar on top; questions are non-modal. For another user it shows their name and photo and
// keeps to the rights they grant. A top-level window that deletes itself when closed. GUI
// thread only.
class SchedulePresenceDialog : public wxDialog {
public:
    enum CalendarState { CALENDAR_EMPTY = 0, CALENDAR_LOADING = 1, CALENDAR_LIST = 2 };
    enum Status {
        kStatusNone = 0,
        kStatusFetchFailed = 9,
        kStatusSaveFailed = 5,
        kStatusDeleteFailed = 10,
        kStatusExternalUnavailable = 11,
        kStatusExternalUnavailableAfter = 12,
    };
    static constexpr int kActivityId = 6999;
    static constexpr int kNameId = 7000;
    static constexpr int kRoleId = 7001;
    static constexpr int kNoteChoiceId = 7002;
    static constexpr int kNoteTextId = 7003;
    static constexpr int kFromDateId = 7004;
    static constexpr int kFromTimeId = 7005;
    static constexpr int kToDateId = 7006;
    static constexpr int kToTimeId = 7007;
    static constexpr int kTimeZoneId = 7008;
    static constexpr int kRepeatId = 7009;
    static constexpr int kMondayId = 7010;
    static constexpr int kEndChoiceId = 7017;
    static constexpr int kEndDateId = 7018;
    static constexpr int kCancelId = 7019;
    static constexpr int kSaveId = 7020;
    static constexpr int kAddId = 7099;
    static constexpr int kTodayId = 7100;
    static constexpr int kPreviousId = 7101;
    static constexpr int kNextId = 7102;
    static constexpr int kRemoveId = 7103;
    static constexpr int kListId = 7104;

    using Connection = IOwnPresenceServices::Connection;

    // The own schedule.
    SchedulePresenceDialog(IOwnPresenceServices& services, wxWindow* parent, const wxString& title,
                           const wxDateTime& initialDate);
    // Another user's schedule, with the rights they grant.
    SchedulePresenceDialog(IOwnPresenceServices& services, wxWindow* parent, const wxString& title,
                           std::shared_ptr<mdl::Contact> contact, SchedulePresenceAccess access,
                           const wxDateTime& initialDate);
    ~SchedulePresenceDialog() override;

    // Cuts every pending reply first.
    bool Destroy() override;
    Connection ConnectDestroyed(std::function<void(SchedulePresenceDialog*)> slot);

    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // The clock the dialog reads today, the shown month's rollover and the age of its last
    // fetch from; the computer's until set.
    void SetClock(Clock clock) { clock_ = std::move(clock); }

    // Switches to another user's schedule at once: the form is dropped without a question.
    void SetOwner(std::shared_ptr<mdl::Contact> contact, SchedulePresenceAccess access);
    // A click on a row of the month list.
    void SelectListItem(ListItem* item);

    CalendarState GetCalendarState() const { return calendarState_; }
    int GetShownYear() const { return shownYear_; }
    int GetShownMonth() const { return shownMonth_; }
    wxString FormatMonthTitle() const;
    SchedulePresenceListWindow* GetEventList() const { return eventList_; }
    ErrorBar* GetErrorBar() const { return errorBar_; }
    // Which page the editor column shows.
    bool IsFormShown() const;
    bool IsNoticeShown() const;
    // The open question, or null.
    ::MessageDialog* GetQuestion() const { return question_; }
    // The user whose schedule the requests name.
    std::wstring GetUserAddress() const;
    const SchedulePresenceAccess& GetAccess() const { return access_; }
    bool IsOtherUser() const { return isOtherUser_; }
    // The other user's photo, and the details pop-up a click on it opens (null while closed).
    wxStaticBitmapEx* GetAvatar() const { return avatarBitmap_; }
    UserInfoPopup* GetUserInfoPopup() const { return userInfoPopup_; }

private:
    void CreateControls(bool showOwner);
    void CreateCalendarColumn(wxSizer* sizer);
    void CreateEditorColumn(wxSizer* sizer, bool showOwner);
    void CreateWeekdayButtons(wxWindow* parent);
    void SetCalendarState(CalendarState state);
    void ArmFetch();
    void FetchMonth(int year, int month);
    void OnFetchResult(long status, const std::shared_ptr<mdl::presence::PresenceDocument>& doc);
    void ShowEvents(const mdl::presence::PresenceDocument& document);
    void AddEventRows(const std::shared_ptr<mdl::presence::Presence>& event);
    void ShowEditorPage(int page);
    void OpenEvent(const std::shared_ptr<mdl::presence::Presence>& event);
    void OnTimeZoneOffset(long status, long offsetMs);
    void LoadEventIntoEditor();
    void ResetEditor();
    schedule::Form ReadForm() const;
    bool IsEditorUnchanged() const;
    bool ValidateEditor();
    void SendEvent();
    void OnSaveResult(long status, const std::shared_ptr<mdl::presence::PresenceDocument>& doc);
    void DeletePendingEvent();
    void OnDeleteResult(long status);
    void UpdateEditorVisibility();
    void UpdateSaveButton();
    void ApplyRights();
    void FillTimeZoneChoice();
    void FillChoices();
    void ShowStatus(int code);
    void ShowStatusWithDate(int code, const boost::posix_time::ptime& local);
    void Ask(boost::signals2::scoped_connection& yesSlot, const wxString& caption,
             const wxString& message, std::function<void()> yes,
             std::function<void()> no = nullptr);
    void AskSaveChanges();
    void AskSaveAsNewEvent();
    void DiscardChanges();
    void CloseForm();
    void StepMonth(int step);
    void Relayout();
    int GetSelectedWeekdays() const;
    void CutConnections();
    wxDateTime Now() const;

    void OnAvatarClicked();
    void OnActivate(wxActivateEvent& event);
    void OnSave(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnActivityOrRoleChoice(wxCommandEvent& event);
    void OnNoteChoice(wxCommandEvent& event);
    void OnRepeatOrEndChoice(wxCommandEvent& event);
    void OnFromDateChanged(wxDateEvent& event);
    void OnAddEvent(wxCommandEvent& event);
    void OnToday(wxCommandEvent& event);
    void OnPreviousMonth(wxCommandEvent& event);
    void OnNextMonth(wxCommandEvent& event);
    void OnRemoveEvent(wxCommandEvent& event);

    IOwnPresenceServices& services_;
    mdl::presence::IPresenceManager* presenceManager_;
    mdl::timezone::ITimeZoneManager* timeZoneManager_;
    wxDateTime initialDate_;
    int shownYear_ = 0;
    int shownMonth_ = 0;
    boost::signals2::signal<void(SchedulePresenceDialog*)> destroyed_;
    std::unique_ptr<Presence> currentItem_;
    bool isEditing_ = false;
    bool closeRequested_ = false;
    bool isOtherUser_ = false;
    SchedulePresenceAccess access_;
    std::wstring ownerAddress_;
    std::shared_ptr<mdl::Contact> ownerContact_;
    std::shared_ptr<mdl::presence::Presence> pendingDeleteEvent_;
    Clock clock_ = [] { return std::chrono::system_clock::now(); };
    std::optional<std::chrono::system_clock::time_point> lastFetch_;
    CalendarState calendarState_ = CALENDAR_EMPTY;

    boost::signals2::scoped_connection fetchConnection_, saveConnection_, deleteConnection_;
    Connection offsetConnection_, timeZonesConnection_;
    boost::signals2::scoped_connection questionYes_, questionNo_, questionClosed_;
    boost::signals2::scoped_connection deleteQuestion_, saveQuestion_;
    ::MessageDialog* question_ = nullptr;
    std::unique_ptr<mdl::AsyncExec> fetchTimer_;

    ErrorBar* errorBar_ = nullptr;
    wxBitmapButtonEx* addButton_ = nullptr;
    wxBitmapButtonEx* todayButton_ = nullptr;
    wxBitmapButtonEx* previousMonthButton_ = nullptr;
    wxBitmapButtonEx* removeButton_ = nullptr;
    wxStaticText* monthTitle_ = nullptr;
    wxPanel* emptyPage_ = nullptr;
    wxPanel* listPage_ = nullptr;
    wxPanel* loadingPage_ = nullptr;
    Throbber* throbber_ = nullptr;
    SchedulePresenceListWindow* eventList_ = nullptr;
    wxPanel* noSelectionPage_ = nullptr;
    wxPanel* noticePage_ = nullptr;
    wxPanel* inactivePanel_ = nullptr;
    wxPanel* formPage_ = nullptr;
    wxFlexGridSizer* formGrid_ = nullptr;
    wxStaticBitmapEx* avatarBitmap_ = nullptr;
    boost::signals2::scoped_connection avatarClicked_;
    UserInfoPopup* userInfoPopup_ = nullptr;
    wxStaticText* ownerNameText_ = nullptr;
    wxTextCtrl* nameText_ = nullptr;
    wxChoice* activityChoice_ = nullptr;
    wxChoice* roleChoice_ = nullptr;
    wxChoice* noteChoice_ = nullptr;
    wxTextCtrl* noteText_ = nullptr;
    wxDatePickerCtrl* fromDatePicker_ = nullptr;
    wxTimePickerCtrlEx* fromTimePicker_ = nullptr;
    wxDatePickerCtrl* toDatePicker_ = nullptr;
    wxTimePickerCtrlEx* toTimePicker_ = nullptr;
    wxStaticText* timeZoneLabel_ = nullptr;
    wxChoice* timeZoneChoice_ = nullptr;
    wxChoice* repeatChoice_ = nullptr;
    wxPanel* weekdayPanel_ = nullptr;
    wxToggleButton* weekdayToggles_[7] = {};
    wxStaticText* endLabel_ = nullptr;
    wxChoice* endChoice_ = nullptr;
    wxDatePickerCtrl* endDatePicker_ = nullptr;
    wxButton* saveButton_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
