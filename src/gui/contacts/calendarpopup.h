#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/signals2/connection.hpp>

class wxActivateEvent;
class wxBoxSizer;
class wxFlexGridSizer;
class wxMouseCaptureLostEvent;
class wxMouseEvent;

namespace orlisk {
class StaticText;
}

namespace mdl {
class AsyncExec;
class Contact;
class IHttpAccount;
}  // namespace mdl

namespace exchange {
class ExchangeCalendarRequest;
}

namespace mdl::presence {
class IPresenceManager;
class Presence;
class PresenceDocument;
}  // namespace mdl::presence

namespace gui {

class AnimationCtrl;

// A colleague's appointments of the next day, from the server's calendar (the next 23 hours) or
// from the Exchange server (the day from the last ten-minute mark), in a small
// borderless window kept on top below its parent: a busy animation while the calendar is
// fetched, then one line per appointment (start, end when it ends today, subject, the activity's
// dot and name or the busy status), or why the fetch failed. A click on it, another window
// becoming active, or seven seconds after a successful fetch close it. Times arrive in UTC and
// are shown in local time; "today" and "Tomorrow" are local calendar days. Owns itself; the
// opener learns of its end through the close callback. GUI thread only.
class CalendarPopup : public wxFrame {
public:
    // One appointment as shown.
    struct Record {
        boost::posix_time::ptime start;  // UTC
        boost::posix_time::ptime end;    // UTC
        std::wstring subject;
        std::wstring activityName;
        wxString statusText;
        std::wstring imageName;
        int availability = -1;
        bool privateKnown = false;
        bool isPrivate = false;
    };
    static constexpr int kCloseAfterMs = 7000;

    // Server mode: the contact's calendar events from the presence schedule service.
    CalendarPopup(wxWindow* parent, wxWindowID id, mdl::presence::IPresenceManager& presence,
                  std::shared_ptr<mdl::Contact> contact, std::function<void()> onClose,
                  const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize);
    // Exchange mode: the appointments in `mailbox`'s `folder` on the Exchange server at `url`,
    // shown under `contactName`.
    CalendarPopup(wxWindow* parent, wxWindowID id, mdl::IHttpAccount& account,
                  const std::wstring& url, const std::wstring& userName,
                  const std::wstring& password, const std::wstring& contactName,
                  const std::wstring& mailbox, const std::wstring& folder,
                  std::function<void()> onClose, const wxPoint& position = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize);
    ~CalendarPopup() override;
    CalendarPopup(const CalendarPopup&) = delete;
    CalendarPopup& operator=(const CalendarPopup&) = delete;

    // Tells the opener first and stops the fetch; the window goes when the loop is idle.
    bool Destroy() override;

    void OnPresenceEvents(long status, std::shared_ptr<mdl::presence::PresenceDocument> result);
    void OnCalendarSuccess(long status);
    // `transferCode` names the failure when no HTTP status arrived (status 0).
    void OnCalendarFailure(int transferCode, long status);

    // "Fetching calendar...", then the heading or the failure text.
    wxString GetStatusText() const;
    const std::vector<Record>& GetRecords() const { return records_; }
    // The lines' cells as shown: six per record; null before the records are laid out.
    wxFlexGridSizer* GetGrid() const { return grid_; }
    bool IsFetching() const { return busyRow_ != nullptr; }

private:
    void BuildWaitingLayout();
    void StartServerQuery();
    void StartExchangeQuery(mdl::IHttpAccount& account, const std::wstring& url,
                            const std::wstring& userName, const std::wstring& password,
                            const std::wstring& mailbox, const std::wstring& folder);
    Record MakeRecord(const mdl::presence::Presence& event);
    void RemoveBusyRow();
    void LayOutRecords();
    wxBitmap ImageOf(const Record& record);
    orlisk::StaticText* AddCell(const wxString& text);

    void OnActivate(wxActivateEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnMouse(wxMouseEvent& event);

    std::wstring name_;
    std::function<void()> onClose_;
    std::shared_ptr<mdl::Contact> contact_;
    mdl::presence::IPresenceManager* presence_ = nullptr;
    boost::signals2::scoped_connection fetch_;
    std::unique_ptr<exchange::ExchangeCalendarRequest> exchange_;
    orlisk::StaticText* statusText_ = nullptr;
    wxBoxSizer* busyRow_ = nullptr;
    AnimationCtrl* animation_ = nullptr;
    wxBoxSizer* mainSizer_ = nullptr;
    wxFlexGridSizer* grid_ = nullptr;
    std::map<std::wstring, wxBitmap> images_;
    std::vector<Record> records_;
    std::unique_ptr<mdl::AsyncExec> closeTimer_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
