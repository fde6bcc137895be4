#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <wx/datetime.h>
#include <wx/dialog.h>

#include "engine/core/availability.h"
#include "engine/core/idiversionmanager.h"

class wxCheckBox;
class wxChoice;
class wxDatePickerCtrl;
class wxSizer;
class wxTextCtrl;
class wxTimePickerCtrlEx;

namespace mdl {
class AsyncExec;
}

namespace gui {

class ErrorBar;
class IOwnPresenceServices;

// A presence put together by hand: an activity, its availability, an end (a date and time, or
// the next workday) and the diversion that goes with it. It publishes nothing: OK hands every
// choice to the opener through the applied signal; either signal is followed by the dialog's
// own destruction. Non-modal; GUI thread only.
class CustomActivityDialog : public wxDialog {
public:
    // activity index (-1 for none), availability, end, apply diversion, diversion number,
    // until next workday, set end time.
    using AppliedSignal = boost::signals2::signal<void(int, mdl::presence::Availability, wxDateTime,
                                                       bool, wxString, bool, bool)>;
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;

    static constexpr int kActivityId = 6999;
    static constexpr int kDiversionId = 7000;
    static constexpr int kNumberId = 7001;

    // Builds, fills and shows the dialog.
    CustomActivityDialog(IOwnPresenceServices& services, wxWindow* parent, const wxString& title,
                         const wxString& activityId, const wxString& currentDiversionNumber,
                         mdl::presence::Availability availability, const wxDateTime& endTime,
                         bool showDiversion, bool hasEndTime);
    ~CustomActivityDialog() override;

    Connection ConnectApplied(const AppliedSignal::slot_type& slot);
    Connection ConnectCancelled(const boost::signals2::signal<void()>::slot_type& slot);

private:
    void BuildLayout(const wxDateTime& endTime, bool hasEndTime);
    wxSizer* BuildDiversionColumn(wxWindow* parent);
    void SelectAvailability(const wxString& activityId, mdl::presence::Availability availability);
    std::wstring SelectedKey() const;
    std::wstring SelectedActivityId() const;
    std::wstring MappedNumberOf(const std::wstring& activityId) const;
    void UpdateDiversionControls();
    void ApplyDiversionChoice(bool focus);
    void StartMappingFetch();
    void OnMappingsFetched(mdl::diversion::RequestStatus status,
                           const mdl::diversion::OperationResult& result);
    void OnMappedNumber(const std::wstring& number);
    void OnActivityChanged(wxCommandEvent& event);
    void OnDiversionChanged(wxCommandEvent& event);
    void OnNumberEdited(wxCommandEvent& event);
    void OnSetEndTimeClicked(wxCommandEvent& event);
    void OnUntilNextWorkdayClicked(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void ShowError(const wxString& text);
    // The date picker's day at the time picker's time of day; invalid when they make none.
    wxDateTime PickedEndTime() const;

    IOwnPresenceServices& services_;
    AppliedSignal applied_;
    boost::signals2::signal<void()> cancelled_;
    const wxDateTime endTime_;
    const bool showDiversion_;
    bool availabilityRow_ = false;
    bool untilNextWorkdayRow_ = false;
    bool diversionRow_ = false;
    std::atomic<bool> diversionChangedByUser_{false};
    std::wstring mappedNumber_;
    std::wstring overrideNumber_;
    std::unique_ptr<mdl::AsyncExec> mappingFetch_;
    Connection mappingFetchStatus_;

    ErrorBar* errorBar_ = nullptr;
    wxChoice* activity_ = nullptr;
    wxChoice* availability_ = nullptr;
    wxCheckBox* setEndTime_ = nullptr;
    wxTimePickerCtrlEx* timePicker_ = nullptr;
    wxDatePickerCtrl* datePicker_ = nullptr;
    wxCheckBox* untilNextWorkday_ = nullptr;
    wxChoice* diversion_ = nullptr;
    wxTextCtrl* number_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
