/*
 * Shows a colleague's coming appointments in a small frame that closes itself. Each constructor
 * puts up a waiting row and starts one query, to the presence server or to Exchange; the answer is
 * turned into records with UTC times, which a shared layout step converts to local time and lists.
 * A failed query replaces the waiting row with a reason instead. Whichever way the popup closes,
 * it goes through `Destroy`, which cuts off the query still running, since the callbacks hold a
 * bare pointer to the frame.
 */
#include "contacts/calendarpopup.h"

#include <wx/animate.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "desktop/windowplacement.h"
#include "engine/core/contact.h"
#include "engine/core/iremotesettings.h"
#include "engine/presence/calendaritem.h"
#include "engine/presence/exchangecalendarrequest.h"
#include "engine/presence/ipresencemanager.h"
#include "engine/presence/presence.h"
#include "engine/presence/presencedocument.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "platform/asyncexec.h"
#include "sip_manager/ua/presentity.h"
#include "toolkit/animationctrl.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"
#include "toolkit/statictext.h"
#include "toolkit/windowfreezer.h"

namespace gui {

namespace {

orlisk::LogChannel g_channel(L"CalendarPopup");

namespace pt = boost::posix_time;
using LocalAdjustor = boost::date_time::c_local_adjustor<pt::ptime>;

constexpr int kBorder = 4;

// The comparison ignores case; a missing type is treated as empty text and, like an unlisted one,
// reads as unknown.
wxString BusyStatusText(const std::optional<std::wstring>& busyType) {
    const std::wstring type = busyType.value_or(L"");
    if (boost::iequals(type, L"Free")) return _("Free");
    if (boost::iequals(type, L"Tentative")) return _("Tentative");
    if (boost::iequals(type, L"Busy")) return _("Busy");
    if (boost::iequals(type, L"OOF")) return _("Out of Office");
    if (boost::iequals(type, L"WorkingElsewhere")) return _("Working elsewhere");
    return _("Unknown");
}

wxString ExchangeStatusText(int busyStatus) {
    switch (busyStatus) {
        case exchange::CalendarItem::FREE: return _("Free");
        case exchange::CalendarItem::BUSY: return _("Busy");
        case exchange::CalendarItem::TENTATIVE: return _("Tentative");
        case exchange::CalendarItem::OOF: return _("Out of Office");
        default: return _("Unknown");
    }
}

// The Exchange query's slot length: ten minutes.
constexpr int kExchangeIntervalSeconds = 600;

// Both parts are padded to two digits, so five past nine gives 09:05.
wxString HourMinute(const pt::ptime& local) {
    return wxString::Format("%02d:%02d", static_cast<int>(local.time_of_day().hours()),
                            static_cast<int>(local.time_of_day().minutes()));
}

}  // namespace

// These events close the popup: losing activation, losing the mouse capture, or a left-button
// release on the frame.
wxBEGIN_EVENT_TABLE(CalendarPopup, wxFrame)
    EVT_ACTIVATE(CalendarPopup::OnActivate)
    EVT_MOUSE_CAPTURE_LOST(CalendarPopup::OnCaptureLost)
    EVT_MOUSE_EVENTS(CalendarPopup::OnMouse)
wxEND_EVENT_TABLE()

CalendarPopup::CalendarPopup(wxWindow* parent, wxWindowID id,
                             mdl::presence::IPresenceManager& presence,
                             std::shared_ptr<mdl::Contact> contact, std::function<void()> onClose,
                             const wxPoint& position, const wxSize& size)
    : wxFrame(parent, id, _("Calendar"), position, size,
              wxBORDER_SIMPLE | wxSTAY_ON_TOP | wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR, "frame"),
      onClose_(std::move(onClose)),
      contact_(std::move(contact)),
      presence_(&presence) {
    BuildWaitingLayout();
    StartServerQuery();
}

CalendarPopup::CalendarPopup(wxWindow* parent, wxWindowID id, mdl::IHttpAccount& account,
                             const std::wstring& url, const std::wstring& userName,
                             const std::wstring& password, const std::wstring& contactName,
                             const std::wstring& mailbox, const std::wstring& folder,
                             std::function<void()> onClose, const wxPoint& position,
                             const wxSize& size)
    : wxFrame(parent, id, _("Calendar"), position, size,
              wxBORDER_SIMPLE | wxSTAY_ON_TOP | wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR, "frame"),
      name_(contactName),
      onClose_(std::move(onClose)) {
    BuildWaitingLayout();
    StartExchangeQuery(account, url, userName, password, mailbox, folder);
}

CalendarPopup::~CalendarPopup() = default;

void CalendarPopup::BuildWaitingLayout() {
    SetBackgroundColour(Palette::Current().Surface(L"calendarpopup-background", *wxWHITE));
    // The background has to be set first, because the text colour is chosen against
    // `GetBackgroundColour()`.
    SetForegroundColour(
        Palette::Current().Ink(L"calendarpopup-foreground", *wxBLACK, GetBackgroundColour()));
    mainSizer_ = new wxBoxSizer(wxVERTICAL);
    statusText_ = new orlisk::StaticText(this, wxID_ANY, _("Fetching calendar..."));
    busyRow_ = new wxBoxSizer(wxHORIZONTAL);
    animation_ =
        GetResourceLoader().CreateAnimationCtrl(this, wxID_ANY, L"busy.gif", wxANIMATION_TYPE_GIF);
    busyRow_->Add(animation_, 0, wxEXPAND);
    busyRow_->Add(4, 4);
    busyRow_->Add(statusText_, 0, wxALIGN_CENTER_VERTICAL);
    mainSizer_->Add(busyRow_, 0, wxALL, kBorder);
    animation_->Play();
    SetSizerAndFit(mainSizer_);
    FitWindowOnDisplay(this);
    Show();
    // Active from the start, so that moving elsewhere deactivates and closes it.
    Raise();
}

void CalendarPopup::StartServerQuery() {
    const pt::ptime start = pt::second_clock::universal_time();
    // The range stops one microsecond short of 23 hours: a start at 09:00:00 ends at
    // 07:59:59.999999 the next day.
    const pt::ptime end = start + pt::hours(23) - pt::microseconds(1);
    const auto presentity = contact_->GetPresentity();
    // A list member's entity often carries no name of its own.
    name_ = presentity && !presentity->GetName().empty() ? presentity->GetName()
                                                         : contact_->GetDisplayName();
    // The connection is kept so that `Destroy` can cut it; the callback uses `this` and must not
    // run for a frame that is gone.
    fetch_ = presence_->GetEvents(
        contact_->GetRemoteId().GetAddress(), start, end,
        [this](long status, std::shared_ptr<mdl::presence::PresenceDocument> result) {
            OnPresenceEvents(status, std::move(result));
        },
        mdl::presence::EventType::Calendar);
}

void CalendarPopup::StartExchangeQuery(mdl::IHttpAccount& account, const std::wstring& url,
                                       const std::wstring& userName, const std::wstring& password,
                                       const std::wstring& mailbox, const std::wstring& folder) {
    const pt::ptime now = pt::second_clock::universal_time();
    // Goes back to the ten-minute mark that the slots are counted from, but keeps the seconds:
    // 14:37:25 becomes 14:30:25, as 37 % 10 = 7 minutes are taken off.
    const pt::ptime start = now - pt::minutes(now.time_of_day().minutes() % 10);
    // One second short of a full day, so a start at 14:30:25 ends at 14:30:24 the next day.
    const pt::ptime end = start + pt::hours(23) + pt::minutes(59) + pt::seconds(59);
    exchange_ = std::make_unique<exchange::ExchangeCalendarRequest>(
        account, url, userName, password, mailbox, folder, kExchangeIntervalSeconds, start, end,
        [this](long status) { OnCalendarSuccess(status); },
        [this](int transferCode, long status) { OnCalendarFailure(transferCode, status); });
}

// Several events and the close timer can ask for this, some while the frame is already waiting for
// deletion. Exchanging the callback for an empty one before calling it means the owner hears of
// the closing at most once, even if the callback leads back here.
bool CalendarPopup::Destroy() {
    if (IsBeingDeleted()) return true;
    if (onClose_) std::exchange(onClose_, nullptr)();
    if (animation_ != nullptr) animation_->Stop();
    // The toolkit deletes a top-level window later, so both queries are dropped now to keep an
    // answer from reaching a frame that is closing.
    fetch_.disconnect();
    exchange_.reset();
    return wxFrame::Destroy();
}

// Fills the times, subject and privacy from the event itself. The activity's name and picture need
// the remote settings; without them, or with an empty activity, the record goes back early and the
// layout falls back to the busy status text and the substitute picture.
CalendarPopup::Record CalendarPopup::MakeRecord(const mdl::presence::Presence& event) {
    Record record;
    record.start = event.start;
    record.end = event.end;
    record.subject = event.name;
    record.statusText = BusyStatusText(event.calendarBusyType);
    record.privateKnown = true;
    record.isPrivate = event.calendarPrivateEvent.value_or(false);
    IGuiServices* services = GetGuiServices();
    const mdl::IRemoteSettings* remote = services ? services->GetRemoteSettings() : nullptr;
    if (remote == nullptr || event.activity.empty()) return record;
    std::wstring icon, statusText;
    remote->GetActivityInfo(event.activity, record.activityName, record.availability, icon,
                            statusText, false, false, false, false);
    // The small variant's name is made by replacing the extension: away.png becomes away_mini.png.
    // A name without .png is used as it stands.
    const auto png = icon.find(L".png");
    if (png != std::wstring::npos) icon.replace(png, 4, L"_mini.png");
    record.imageName = icon;
    // Records with the same activity share one cached bitmap. A picture that can't be loaded is
    // only logged and gets no cache entry, which `ImageOf` takes as the sign to use its
    // substitute.
    if (!images_.contains(icon)) {
        try {
            images_.emplace(icon, GetResourceLoader().GetBitmap(icon, wxBITMAP_TYPE_PNG));
        } catch (const std::invalid_argument&) {
            ORLISK_LOG(g_channel, orlisk::sev::trace)
                << L"CalendarPopup::MakeRecord: no image " << icon;
        }
    }
    return record;
}

void CalendarPopup::OnPresenceEvents(long status,
                                     std::shared_ptr<mdl::presence::PresenceDocument> result) {
    // The transfer code is passed as 0 because this path has only a response status to report.
    if (status != 200 || !result) {
        OnCalendarFailure(0, status);
        return;
    }
    for (const auto& event : result->GetPresences()) records_.push_back(MakeRecord(*event));
    RemoveBusyRow();
    LayOutRecords();
}

void CalendarPopup::OnCalendarSuccess(long) {
    ORLISK_LOG(g_channel, orlisk::sev::info) << L"CalendarPopup::OnCalendarSuccess";
    // The items are in UTC already, as the server's events are.
    for (const auto& item : exchange_->GetCalendarItems()) {
        Record record;
        record.start = item.start;
        record.end = item.end;
        record.subject = item.subject;
        record.statusText = ExchangeStatusText(item.busyStatus);
        record.privateKnown = true;
        // An item is private only if the flag is known and equals 1; an unknown flag counts as not
        // private, so the subject is shown.
        record.isPrivate = item.privateKnown && item.isPrivate == 1;
        records_.push_back(record);
    }
    RemoveBusyRow();
    LayOutRecords();
}

// Replaces the waiting row with a reason. Status 0 is reported by the transfer code, so status 0
// with code 28 gives "CURLcode: 28", while status 404 gives "Response code: 404". No close timer
// is started here, so the message stays until the user clicks it away or moves elsewhere.
void CalendarPopup::OnCalendarFailure(int transferCode, long status) {
    ORLISK_LOG(g_channel, orlisk::sev::info)
        << L"CalendarPopup::OnCalendarFailure: " << status << L" " << transferCode;
    RemoveBusyRow();
    wxString reason;
    if (status == 401 || status == 403) {
        reason = _("Unauthorized");
    } else if (status == 500) {
        reason = _("Internal Server Error");
    } else if (status == 0) {
        reason = _("CURLcode: ") + wxString::Format("%d", transferCode);
    } else {
        reason = _("Response code: ") + wxString::Format("%ld", status);
    }
    statusText_->SetLabel(wxString::Format(_("Can't fetch calendar. %s."), reason));
    // The label was taken out of the busy row with the rest of it, so it needs a new place in the
    // main sizer to be laid out.
    mainSizer_->Add(statusText_, 0, wxALL, kBorder);
    Fit();
}

// Takes down the waiting row but keeps its label, which both outcomes reuse. A second call finds
// no row and does nothing.
void CalendarPopup::RemoveBusyRow() {
    if (busyRow_ == nullptr) return;
    animation_->Stop();
    // The label must leave this sizer before it is added to the main one, since a window may
    // belong to only one sizer at a time.
    busyRow_->Detach(statusText_);
    // Detaching a sizer doesn't delete it, so the row is deleted by hand below, after the
    // animation in it is destroyed.
    mainSizer_->Detach(busyRow_);
    animation_->Destroy();
    // `Destroy` tests this pointer before stopping the animation, so it must not keep the address
    // of the destroyed control.
    animation_ = nullptr;
    delete busyRow_;
    busyRow_ = nullptr;
}

// Exchange records name no picture and some pictures fail to load; both get the empty status
// image, and if that is missing too, an invalid bitmap.
wxBitmap CalendarPopup::ImageOf(const Record& record) {
    const auto cached = images_.find(record.imageName);
    if (cached != images_.end()) return cached->second;
    try {
        return GetResourceLoader().GetBitmap(L"empty_stat_mini.png", wxBITMAP_TYPE_PNG);
    } catch (const std::invalid_argument&) {
        return wxBitmap();
    }
}

// Appends to the grid in reading order, so the order of the calls decides the column a text lands
// in.
orlisk::StaticText* CalendarPopup::AddCell(const wxString& text) {
    auto* cell = new orlisk::StaticText(this, wxID_ANY, text);
    grid_->Add(cell, 0, wxALIGN_CENTER_VERTICAL);
    return cell;
}

// Both queries end here on success, with the waiting row already removed, because the status label
// is added to the main sizer again as the heading.
void CalendarPopup::LayOutRecords() {
    // Holds back repainting while the cells are added one by one.
    WindowFreezer freezer(this);
    wxFont heading = statusText_->GetFont();
    heading.SetWeight(wxFONTWEIGHT_BOLD);
    heading.SetPointSize(heading.GetPointSize() + 1);
    statusText_->SetFont(heading);
    statusText_->SetLabel(wxString::Format(_("Calendar of %s:"), name_));
    mainSizer_->Add(statusText_, 0, wxALL, kBorder);
    mainSizer_->Add(new wxStaticLine(this, wxID_ANY), 0, wxEXPAND);
    // Six columns with gaps of 3 between rows and 7 between columns. Each record must add exactly
    // six cells: start, dash, end, subject, picture and status. One cell fewer would shift all
    // later records, which is why unused cells are added empty.
    grid_ = new wxFlexGridSizer(6, 3, 7);
    grid_->AddGrowableCol(1);
    mainSizer_->Add(grid_, 0, wxALL, kBorder);

    // The one conversion to the user's clock.
    const boost::gregorian::date today =
        LocalAdjustor::utc_to_local(pt::second_clock::universal_time()).date();
    for (const Record& record : records_) {
        const pt::ptime start = LocalAdjustor::utc_to_local(record.start);
        const pt::ptime end = LocalAdjustor::utc_to_local(record.end);
        // Dates are compared in local time, after the conversion. An appointment today from 23:30
        // to 00:30 shows 23:30 with no dash or end; one that starts tomorrow shows the word
        // instead of its time, and no end either.
        const bool tomorrow = start.date() == today + boost::gregorian::days(1);
        const bool endsToday = end.date() == today;
        AddCell(tomorrow ? _("Tomorrow") : HourMinute(start));
        AddCell(endsToday ? wxString("-") : wxString());
        AddCell(endsToday ? HourMinute(end) : wxString());
        // The subject is the calendar owner's text.
        AddCell(record.privateKnown && record.isPrivate
                    ? _("Private Appointment")
                    : wxString(orlisk::NeutraliseBidiControls(record.subject)));
        grid_->Add(new wxStaticBitmap(this, wxID_ANY, ImageOf(record)), 0, wxALIGN_CENTER_VERTICAL);
        // The activity's name, when the settings gave one, takes the place of the plain busy
        // status.
        AddCell("[" +
                (record.activityName.empty() ? record.statusText : wxString(record.activityName)) +
                "]");
    }
    Fit();
    FitWindowOnDisplay(this);
    // The countdown starts only once the records are on screen, so a slow query doesn't shorten
    // the reading time.
    closeTimer_ = std::make_unique<mdl::AsyncExec>([this] { Destroy(); }, kCloseAfterMs, true);
}

wxString CalendarPopup::GetStatusText() const { return statusText_->GetLabel(); }

void CalendarPopup::OnActivate(wxActivateEvent& event) {
    // Moving to another window is enough to close the popup; the event is still skipped so that
    // the frame's default handling runs.
    if (!event.GetActive()) Destroy();
    event.Skip();
}

// The toolkit requires a window that loses the capture to handle this event; here that means
// closing.
void CalendarPopup::OnCaptureLost(wxMouseCaptureLostEvent&) { Destroy(); }

void CalendarPopup::OnMouse(wxMouseEvent& event) {
    // Acts on the release, not the press, and returns without skipping, so the click goes no
    // further.
    if (event.LeftUp()) {
        Destroy();
        return;
    }
    event.Skip();
}

}  // namespace gui
