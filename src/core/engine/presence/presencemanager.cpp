/*
 * Turns schedule operations into REST requests and reports each outcome to the caller's listener.
 * Address builds the URL with its ticket, NewRequest stores the request in requests_ until it is
 * done, and the caller then starts it with the fitting HTTP method. A save whose first presence
 * names a time zone waits in saves_ for that zone's offset, has its times moved, and only then
 * goes out through SendSave. Input that cannot be sent is answered through ReportLater, whose
 * calls wait in reports_. Callers get a connection through which they can stop listening.
 */
#include "engine/presence/presencemanager.h"

#include <ctime>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/presence/isotime.h"
#include "engine/presence/itimezonemanager.h"
#include "engine/presence/presencerequest.h"
#include "engine/presence/writepresences.h"
#include "engine/rest/iuserticketmanager.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/urlescape.h"
#include "orliskutils/urlquery.h"
#include "platform/asyncexec.h"
#include "platform/timezones.h"

namespace mdl::presence {

namespace pt = boost::posix_time;
namespace gr = boost::gregorian;

namespace {

orlisk::LogChannel g_channel(L"presence");
constexpr int kContactArea = 3;
constexpr long kOffsetRead = 200;
// Reported when Address yields nothing and no request could be made; kRefused marks input that was
// turned down instead.
constexpr long kNotSent = 0;

std::wstring Escaped(const std::wstring& text) { return orlisk::UrlEscape(text, true); }

void AddTime(orlisk::UrlQuery& query, const wchar_t* name, const pt::ptime& time) {
    query.AddParameter(name, Escaped(isotime::FormatIsoUtc(time)));
}

// The times arrive as the computer's wall clock in UTC; the zone's wall clock is meant. Each time
// moves by the computer's offset at that time less the zone's: the server's offset (east of UTC)
// holds at the first start, and the zone's own changes of offset from there on, where the
// system knows the zone, for later times. So the server keeps the wall-clock times typed, and
// reading them back with the zone's offset shows them again.
void MoveToZone(pt::ptime& time, const pt::ptime& firstStart, const std::wstring& tzid,
                long zoneOffsetMs) {
    // An unset end or until stays unset; there is no instant to take an offset from.
    if (time.is_special()) return;
    const std::time_t instant = pt::to_time_t(time);
    std::tm local{};
    // The computer's offset is taken at the moved time itself, so daylight saving on that date
    // counts, not today's.
    localtime_r(&instant, &local);
    long zoneMs = zoneOffsetMs;
    if (!firstStart.is_special()) {
        const auto then = GetTimeZoneOffsetAt(tzid, pt::to_time_t(firstStart));
        const auto now = GetTimeZoneOffsetAt(tzid, instant);
        // The server's offset fits the first start, so only the zone's change since then is added.
        // With 1 hour at the first start and 2 hours at a later until, 3600000 ms is added. For
        // the first start itself the difference is zero.
        if (then && now) zoneMs += *now - *then;
    }
    // With the computer at UTC+1 and the zone at UTC+2, a typed 09:00 arrives as 08:00 UTC. Adding
    // 3600 s and taking off 7200000 ms gives 07:00 UTC, which is 09:00 in the zone.
    time += pt::seconds(local.tm_gmtoff) - pt::milliseconds(zoneMs);
}

// Null for other values makes GetPeriod leave the eventType parameter out.
const wchar_t* EventTypeName(EventType type) {
    switch (type) {
        case EventType::All: return L"ALL";
        case EventType::Calendar: return L"CALENDAR";
        case EventType::Presence: return L"PRESENCE";
        default: return nullptr;
    }
}

}  // namespace

// A save waiting for its zone's offset. Its listener hears the outcome, whatever it is.
struct PresenceManager::PendingSave {
    std::wstring user;
    std::shared_ptr<PresenceDocument> document;
    // The caller's listener is connected here because the request does not exist yet when
    // SavePresences returns. Disconnecting it silences the report but does not stop the save.
    boost::signals2::signal<void(long, std::shared_ptr<PresenceDocument>)> result;
    timezone::ITimeZoneManager::Connection offset;
    // Scoped, so destroying the entry also disconnects the handler that refers to it.
    boost::signals2::scoped_connection save;
};

PresenceManager::PresenceManager(IUserAccount& account, IHttpAccount& httpAccount,
                                 IUserTicketManager& tickets, timezone::ITimeZoneManager& timeZones)
    : account_(account), httpAccount_(httpAccount), tickets_(tickets), timeZones_(timeZones) {}

// Defined here because the lists own types the header only declares, and unique_ptr needs them
// complete to delete them.
PresenceManager::~PresenceManager() = default;

void PresenceManager::DoStop() {
    if (!started_) return;
    started_ = false;
    requests_.clear();
}

// Empty when the settings or the API address are missing or the ticket manager rejects the
// destination. Callers must check for that before they build a query on it.
std::wstring PresenceManager::Address(const std::wstring& user,
                                      const std::wstring& presenceId) const {
    const auto settings = account_.GetRemoteSettingsManager()->GetRemoteSettings();
    if (!settings || settings->GetPresenceApiUrl().empty()) return {};
    std::wstring path = settings->GetPresenceApiUrl() + L"/" + Escaped(settings->GetDomain(L"")) +
                        L"/" + Escaped(user) + L"/presence";
    if (!presenceId.empty()) path += L"/" + Escaped(presenceId);
    // Checked before the ticket is added, so a rejected address never receives one and the logged
    // path shows none.
    if (!tickets_.IsTicketDestination(path)) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"PresenceManager::Address, not the server's https origin: " << path;
        return {};
    }
    orlisk::UrlQuery query(path);
    query.AddParameter(L"t", Escaped(tickets_.GetTicket(kContactArea)));
    return query.ToString();
}

// Stores a request without starting it. The connection is handed out before the start, so callers
// can return it without touching the request again. The returned reference is valid only until the
// request is removed from the list.
PresenceRequest& PresenceManager::NewRequest(const std::wstring& url, Listener listener,
                                             boost::signals2::connection& connection) {
    auto request =
        std::make_unique<PresenceRequest>(httpAccount_, url, [this](PresenceRequest& done) {
            // The list is the owner, so removal destroys the request; it is found by its address.
            requests_.remove_if([&done](const auto& r) { return r.get() == &done; });
        });
    connection = request->ConnectResult(std::move(listener));
    requests_.push_back(std::move(request));
    return *requests_.back();
}

boost::signals2::connection PresenceManager::ReportLater(Listener listener, long status) {
    auto signal =
        std::make_shared<boost::signals2::signal<void(long, std::shared_ptr<PresenceDocument>)>>();
    auto connection = signal->connect(std::move(listener));
    // The empty entry comes first because the callback needs an iterator to its own place in the
    // list to erase it. List iterators stay valid while other reports come and go.
    reports_.push_back(nullptr);
    auto slot = std::prev(reports_.end());
    *slot = std::make_unique<AsyncExec>(
        [this, signal, slot, status] {
            (*signal)(status, std::make_shared<PresenceDocument>());
            reports_.erase(slot);
        },
        0, true);
    return connection;
}

boost::signals2::connection PresenceManager::GetPeriod(const std::wstring& user,
                                                       const pt::ptime& startUtc,
                                                       const pt::ptime& endUtc, Listener listener,
                                                       const wchar_t* eventType) {
    const std::wstring address = Address(user, {});
    // A missing address takes precedence: the status is then kNotSent even if a time is unset as
    // well.
    if (address.empty() || startUtc.is_special() || endUtc.is_special())
        return ReportLater(std::move(listener), address.empty() ? kNotSent : kRefused);
    orlisk::UrlQuery query(address);
    AddTime(query, L"startDate", startUtc);
    AddTime(query, L"endDate", endUtc);
    query.AddParameter(L"expandRecurrence", true);
    if (eventType) query.AddParameter(L"eventType", eventType);
    boost::signals2::connection connection;
    NewRequest(query.ToString(), std::move(listener), connection).Get();
    return connection;
}

boost::signals2::connection PresenceManager::GetEvents(const std::wstring& user,
                                                       const pt::ptime& startUtc,
                                                       const pt::ptime& endUtc, Listener listener,
                                                       EventType type) {
    return GetPeriod(user, startUtc, endUtc, std::move(listener), EventTypeName(type));
}

boost::signals2::connection PresenceManager::GetMonthEvents(const std::wstring& user, int year,
                                                            int month, Listener listener) {
    // The date constructor throws an out_of_range type for a month such as 0 or 13, which becomes
    // a refusal below.
    try {
        const gr::date first(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                             1);
        const pt::ptime start(first);
        // The period ends with the last second of the month, in UTC: February 2024 runs from
        // 2024-02-01 00:00:00 to 2024-02-29 23:59:59.
        const pt::ptime end(first.end_of_month(), pt::time_duration(23, 59, 59));
        return GetPeriod(user, start, end, std::move(listener), nullptr);
    } catch (const std::out_of_range&) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"PresenceManager::GetMonthEvents, no such month: " << year << L"-" << month;
        return ReportLater(std::move(listener), kRefused);
    }
}

boost::signals2::connection PresenceManager::DeletePresence(const std::wstring& user,
                                                            std::shared_ptr<Presence> presence,
                                                            Listener listener) {
    // An empty id must stop here, since Address would otherwise return the address of the whole
    // collection and the delete would go there.
    if (!presence || presence->id.empty()) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"PresenceManager::DeletePresence, no presence id";
        return ReportLater(std::move(listener), kRefused);
    }
    const std::wstring address = Address(user, presence->id);
    if (address.empty()) return ReportLater(std::move(listener), kNotSent);
    orlisk::UrlQuery query(address);
    // A calendar event is sent with its start time beside the id; an internal presence is named by
    // the id alone.
    if (presence->source == Source::Calendar && !presence->start.is_special())
        AddTime(query, L"startDate", presence->start);
    boost::signals2::connection connection;
    NewRequest(query.ToString(), std::move(listener), connection).Delete();
    return connection;
}

boost::signals2::connection PresenceManager::SavePresences(
    const std::wstring& user, std::shared_ptr<PresenceDocument> document, Listener listener) {
    if (!document || document->presences.empty()) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"PresenceManager::SavePresences, the document holds no presence";
        return ReportLater(std::move(listener), kRefused);
    }
    // The first presence decides for the whole document: its zone selects the path here, and its
    // id selects the address and method in SendSave.
    const Presence& first = *document->presences.front();
    if (!first.timeZoneId) return SendSave(user, *document, std::move(listener));

    auto save = std::make_unique<PendingSave>();
    save->user = user;
    save->document = document;
    auto connection = save->result.connect(std::move(listener));
    // The entry lives on the heap, so this reference stays good when its pointer moves into the
    // list.
    PendingSave& pending = *save;
    saves_.push_back(std::move(save));
    pending.offset = timeZones_.GetOffsetWhen(first.start, *first.timeZoneId,
                                              [this, &pending](long status, long offsetMs) {
                                                  OnTimeZoneOffset(pending, status, offsetMs);
                                              });
    return connection;
}

boost::signals2::connection PresenceManager::SendSave(const std::wstring& user,
                                                      const PresenceDocument& document,
                                                      Listener listener) {
    const std::wstring id = document.presences.front()->id;
    const std::wstring address = Address(user, id);
    if (address.empty()) return ReportLater(std::move(listener), kNotSent);
    std::string body;
    // The body is written before the request is created, so a time that cannot be written leaves
    // no unstarted request in the list.
    try {
        body = WritePresences(document);
    } catch (const std::out_of_range&) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"PresenceManager::SendSave, a time without a calendar value";
        return ReportLater(std::move(listener), kRefused);
    }
    boost::signals2::connection connection;
    PresenceRequest& request = NewRequest(address, std::move(listener), connection);
    // Without an id the presence is new and is posted to the collection; with one it replaces the
    // presence at its own address.
    if (id.empty()) {
        request.Post(body);
    } else {
        request.Put(body);
    }
    return connection;
}

void PresenceManager::OnTimeZoneOffset(PendingSave& save, long status, long offsetMs) {
    if (status != kOffsetRead) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"PresenceManager::OnTimeZoneOffset, no offset, status " << status;
        // A save without an offset is not sent; the listener gets the offset query's status and an
        // empty document.
        save.result(status, std::make_shared<PresenceDocument>());
        Forget(save);
        return;
    }
    Presence& first = *save.document->presences.front();
    // Copied before the moves, because the end and the until must be measured against the original
    // start, which the first call changes.
    const pt::ptime start = first.start;
    const std::wstring tzid = first.timeZoneId.value_or(L"");
    MoveToZone(first.start, start, tzid, offsetMs);
    MoveToZone(first.end, start, tzid, offsetMs);
    MoveToZone(first.recurrence->until, start, tzid, offsetMs);
    save.save = SendSave(save.user, *save.document,
                         [this, &save](long result, std::shared_ptr<PresenceDocument> reply) {
                             // Report first: Forget destroys the entry together with the signal
                             // that carries the result.
                             save.result(result, std::move(reply));
                             Forget(save);
                         });
}

void PresenceManager::Forget(PendingSave& save) {
    saves_.remove_if([&save](const auto& s) { return s.get() == &save; });
}

}  // namespace mdl::presence
