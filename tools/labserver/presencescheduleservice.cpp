/*
 * Keeps a presence schedule per user in memory and serves it as XML, with two admin routes through
 * which tests add calendar events and set the synchronisation status. A request is checked first,
 * then takes mutex_ and calls Find, which creates a user's schedule from Seeded on first use; the
 * lock stays held while the schedule is read or changed. A GET goes through Overlapping, which
 * asks Occurrences for the instances of repeating entries, and Write and Document make the answer;
 * POST and PUT bodies come in through ParseBody. Inside, times are UTC seconds, converted by
 * ReadTime and WriteTime at the edges.
 */
#include "presencescheduleservice.h"

#include <array>
#include <memory>
#include <regex>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "crypto.h"
#include "xmltext.h"

namespace labserver {

namespace {

using Entry = PresenceScheduleService::Entry;

// The index is also the bit number in Entry::byDay and the weekday number of tm_wday, so the order
// must stay Sunday first.
constexpr std::array<const char*, 7> kDays = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
constexpr std::time_t kDay = 24 * 3600;

// "YYYY-MM-DDTHH:MM:SSZ"; nullopt for anything else.
std::optional<std::time_t> ReadTime(const std::string& text) {
    std::tm utc{};
    // The count from sscanf says nothing about what follows the last number, so the length and the
    // closing Z are tested separately.
    if (text.size() != 20 || text[19] != 'Z' ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &utc.tm_year, &utc.tm_mon,
                    &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec) != 6)
        return std::nullopt;
    // std::tm counts years from 1900 and months from 0: 2027-03 becomes 127 and 2.
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    return timegm(&utc);
}

std::string WriteTime(std::time_t time) {
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Looks for each day code anywhere in the text, so order and separators do not matter. "MO,FR"
// gives bits 1 and 5, which is 34; text without a code gives 0, which Occurrences takes as the
// weekday of the entry's start.
unsigned ReadDays(const std::string& text) {
    unsigned bits = 0;
    for (std::size_t day = 0; day < kDays.size(); ++day) {
        if (text.find(kDays[day]) != std::string::npos) bits |= 1u << day;
    }
    return bits;
}

// Writes the codes from Sunday on, whatever order the client sent them in: 34 gives "MO,FR".
std::string WriteDays(unsigned bits) {
    std::string text;
    for (std::size_t day = 0; day < kDays.size(); ++day) {
        if (!(bits & (1u << day))) continue;
        if (!text.empty()) text += ",";
        text += kDays[day];
    }
    return text;
}

// One entry, or one instance of a repeating entry when `instanceStart` is set.
std::string Write(const Entry& entry, std::optional<std::time_t> instanceStart = std::nullopt) {
    // "deleted" is a constant because a removed entry is erased from the schedule and never
    // written again.
    std::string out = "<presence presenceId=\"" + XmlEscape(entry.id) + "\">" +
                      Element("presenceId", entry.id) + Element("name", entry.name) +
                      Element("modifiable", entry.modifiable ? "true" : "false") +
                      Element("deleted", "false") + Element("source", entry.source);
    if (!entry.activity.empty()) out += Element("activity", entry.activity);
    if (!entry.role.empty()) out += Element("role", entry.role);
    if (!entry.note.empty()) out += Element("note", entry.note);
    out += Element("dt-start", WriteTime(entry.start)) + Element("dt-end", WriteTime(entry.end));
    if (!entry.tzid.empty()) out += Element("tzid", entry.tzid);
    if (!entry.busyType.empty()) out += Element("busyType", entry.busyType);
    // Three states: unset writes no element, while an explicit false is written as "false".
    if (entry.isPrivate) out += Element("private", *entry.isPrivate ? "true" : "false");
    if (instanceStart) {
        // The first ten characters are the UTC date, which makes the instance id distinct per day:
        // the lunch on 5 March 2027 is "p2-2027-03-05". The entry's own dt-start and dt-end above
        // stay those of the first occurrence.
        const std::string day = WriteTime(*instanceStart).substr(0, 10);
        out += "<instances><instance instanceId=\"" + XmlEscape(entry.id + "-" + day) + "\">" +
               Element("dt-start", WriteTime(*instanceStart)) +
               Element("dt-end", WriteTime(*instanceStart + (entry.end - entry.start))) +
               Element("deleted", "false") + "</instance></instances>";
    }
    // After the instances, so that a reader keeps the recurrence.
    if (!entry.freq.empty()) {
        out += "<recur>" + Element("freq", entry.freq);
        if (entry.until) out += Element("until", WriteTime(entry.until));
        if (entry.byDay) out += Element("byday", WriteDays(entry.byDay));
        out += "</recur>";
    }
    return out + "</presence>";
}

// The zone an entry's repeats keep their wall-clock time in; null for an entry without a zone
// or with one ICU does not know (then its days are UTC's).
std::unique_ptr<icu::TimeZone> ZoneOf(const std::string& tzid) {
    if (tzid.empty()) return nullptr;
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(tzid)));
    // ICU answers an unknown id with its "unknown" zone, not with null, so that zone has to be
    // recognised here.
    if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
    return zone;
}

// The entry's days in its zone: `start` moved on by whole days of the calendar, so that the
// wall-clock time stays over a daylight-saving change; also the weekday (0 Sunday) of a time.
class ZoneDays {
public:
    // The calendar adopts the zone, hence the release. If there is no zone or the calendar cannot
    // be made, calendar_ stays null and both methods below count in UTC.
    explicit ZoneDays(const std::string& tzid) {
        if (auto zone = ZoneOf(tzid)) {
            UErrorCode status = U_ZERO_ERROR;
            auto calendar = std::make_unique<icu::GregorianCalendar>(zone.release(), status);
            if (U_SUCCESS(status)) calendar_ = std::move(calendar);
        }
    }
    // Moves by calendar days, not by multiples of 24 hours. In Europe/Stockholm,
    // 2027-03-27T07:00:00Z is 08:00; one day later summer time has begun and 08:00 is 06:00Z, so
    // the result is 23 hours on.
    std::time_t After(std::time_t start, int days) {
        if (!calendar_) return start + days * kDay;
        UErrorCode status = U_ZERO_ERROR;
        // ICU counts milliseconds, hence the factor 1000 here and the division below. Its calls do
        // nothing once status holds an error, so one test after the last call covers all three.
        calendar_->setTime(static_cast<UDate>(start) * 1000.0, status);
        calendar_->add(UCAL_DATE, days, status);
        const UDate moved = calendar_->getTime(status);
        if (U_FAILURE(status)) return start + days * kDay;
        return static_cast<std::time_t>(moved / 1000.0);
    }
    int Weekday(std::time_t time) {
        if (calendar_) {
            UErrorCode status = U_ZERO_ERROR;
            calendar_->setTime(static_cast<UDate>(time) * 1000.0, status);
            const std::int32_t day = calendar_->get(UCAL_DAY_OF_WEEK, status);
            // UCAL_SUNDAY is 1; subcontracting it gives 0 for Sunday, as tm_wday and the bits of
            // byDay have it.
            if (U_SUCCESS(status)) return day - UCAL_SUNDAY;
        }
        std::tm fields{};
        gmtime_r(&time, &fields);
        return fields.tm_wday;
    }

private:
    std::unique_ptr<icu::Calendar> calendar_;
};

// Starts of the occurrences of `entry` that overlap `from`..`to`: every day (DAILY), the entry's
// weekdays or its own weekday (WEEKLY), at the entry's wall-clock time in its zone (UTC's without
// one); the same day of each month (MONTHLY, skipping months without it) or of each year
// (YEARLY), in UTC.
std::vector<std::time_t> Occurrences(const Entry& entry, std::time_t from, std::time_t to) {
    std::vector<std::time_t> starts;
    // An until of 0 means a repeat without end; the window's end then bounds it.
    const std::time_t last = entry.until ? entry.until : to;
    const std::time_t length = entry.end - entry.start;
    const auto keep = [&](std::time_t start) {
        // Keeps an occurrence that began before the window but still runs at its start; one that
        // ends exactly at `from` counts too.
        if (start + length >= from) starts.push_back(start);
    };
    if (entry.freq == "MONTHLY" || entry.freq == "YEARLY") {
        std::tm first{};
        gmtime_r(&entry.start, &first);
        for (int step = 0;; ++step) {
            // Each step starts again from the first date, so that a month without the day cannot
            // shift the later ones. From 31 January, step 1 gives 31 February, which timegm turns
            // into 3 March; step 2 still gives 31 March.
            std::tm next = first;
            if (entry.freq == "MONTHLY") {
                next.tm_mon += step;
            } else {
                next.tm_year += step;
            }
            const std::time_t start = timegm(&next);
            // Starts grow with each step, so the first one past either bound ends the loop.
            if (start > last || start > to) break;
            std::tm check{};
            gmtime_r(&start, &check);
            // A day of the month that differs from the first one shows that timegm carried the
            // date into the next month, so this step has no real occurrence.
            if (check.tm_mday == first.tm_mday) keep(start);
        }
        return starts;
    }
    ZoneDays days(entry.tzid);
    for (int day = 0;; ++day) {
        const std::time_t start = days.After(entry.start, day);
        if (start > last || start > to) break;
        // With byDay 34 and a start on Monday 1 March 2027, day 0 passes by bit 1 and day 4, a
        // Friday, by bit 5. Without byDay, every seventh day from the start has the start's
        // weekday.
        const bool onDay = entry.freq == "DAILY" ? true
                           : entry.byDay         ? (entry.byDay & (1u << days.Weekday(start))) != 0
                                                 : day % 7 == 0;
        if (onDay) keep(start);
    }
    return starts;
}

}  // namespace

void PresenceScheduleService::AddRoutes(Router& router) {
    // The last segment is optional; without it the third group is empty, which Serve takes as the
    // whole collection. Serve also tells the methods apart.
    router.Add("*", "/api/presence/([^/]+)/([^/]+)/presence(?:/([^/]+))?",
               [this](const HttpRequest& request, const std::smatch& m) {
                   return Serve(request, PercentDecode(m[1]), PercentDecode(m[2]),
                                PercentDecode(m[3]));
               });
    router.Add("POST", "/_admin/calendar/([^/]+)",
               [this](const HttpRequest& request, const std::smatch& m) {
                   return AddCalendarEvent(request, PercentDecode(m[1]));
               });
    router.Add("PUT", "/_admin/calendar-sync/([^/]+)",
               [this](const HttpRequest& request, const std::smatch& m) {
                   return SetCalendarSync(request, PercentDecode(m[1]));
               });
}

HttpResponse PresenceScheduleService::AddCalendarEvent(const HttpRequest& request,
                                                       const std::string& user) {
    if (!ConstantTimeEquals(request.Header("x-lab-admin-token"), adminToken_))
        return HttpResponse::Text(403, "admin token required\n");
    Entry entry;
    entry.source = "CALENDAR";
    entry.modifiable = false;
    try {
        boost::property_tree::ptree tree;
        std::istringstream in(request.body);
        boost::property_tree::read_json(in, tree);
        // A get without a default throws when the field is missing, which the catch turns into a
        // 400: name, start and end are required, the fields with defaults are not.
        entry.name = tree.get<std::string>("name");
        const auto start = ReadTime(tree.get<std::string>("start"));
        const auto end = ReadTime(tree.get<std::string>("end"));
        if (!start || !end || *end < *start)
            return HttpResponse::Text(400, "start and end are UTC times in order\n");
        entry.start = *start;
        entry.end = *end;
        entry.busyType = tree.get<std::string>("busyType", "Busy");
        entry.isPrivate = tree.get<bool>("private", false);
        entry.activity = tree.get<std::string>("activity", "");
    } catch (const std::exception& e) {
        return HttpResponse::Text(400, std::string("bad calendar event: ") + e.what() + "\n");
    }
    // Taken only after the body has been read, so a bad request never waits for the lock or
    // touches a schedule.
    std::lock_guard lock(mutex_);
    Schedule* schedule = Find(user);
    if (!schedule) return HttpResponse::Text(404, "no such user\n");
    // Numbers start at 101, clear of the seeded ids. The counter is shared with the entries a
    // client posts, so a first calendar event "c101" is followed by a posted "p102".
    entry.id = "c" + std::to_string(100 + schedule->nextId++);
    schedule->entries.emplace(entry.id, entry);
    return HttpResponse::Text(200, entry.id);
}

HttpResponse PresenceScheduleService::SetCalendarSync(const HttpRequest& request,
                                                      const std::string& user) {
    if (!ConstantTimeEquals(request.Header("x-lab-admin-token"), adminToken_))
        return HttpResponse::Text(403, "admin token required\n");
    // Document copies the status into an attribute without escaping, so a value added here must
    // not need any.
    static const std::regex kStatus(
        "calendar-sync-(successful|failed|not-enabled|cached-events-only)");
    std::string status, endDate;
    try {
        boost::property_tree::ptree tree;
        std::istringstream in(request.body);
        boost::property_tree::read_json(in, tree);
        status = tree.get<std::string>("status");
        // A request without endDate sets this date; it does not keep the one stored earlier.
        endDate = tree.get<std::string>("endDate", "2027-06-30T00:00:00Z");
    } catch (const std::exception& e) {
        return HttpResponse::Text(400, std::string("bad calendar sync: ") + e.what() + "\n");
    }
    if (!std::regex_match(status, kStatus) || !ReadTime(endDate))
        return HttpResponse::Text(400, "a known status and a UTC end date\n");
    std::lock_guard lock(mutex_);
    Schedule* schedule = Find(user);
    if (!schedule) return HttpResponse::Text(404, "no such user\n");
    schedule->syncStatus = status;
    schedule->syncEndDate = endDate;
    return HttpResponse::Text(204, "");
}

// The caller must hold mutex_ for as long as it uses the result. The pointer stays valid when
// other users are added, because a std::map does not move its elements and no schedule is erased.
// Null means that no seeded user matches.
PresenceScheduleService::Schedule* PresenceScheduleService::Find(const std::string& user) {
    const SeedUser* seeded = seed_.FindLogin(user.rfind("sip:", 0) == 0 ? user.substr(4) : user);
    if (!seeded) return nullptr;
    // Keyed by the seeded user id and not by the text of the request, so that the different
    // spellings of a user reach one schedule.
    auto it = schedules_.find(seeded->userId);
    if (it == schedules_.end()) it = schedules_.emplace(seeded->userId, Seeded()).first;
    return &it->second;
}

PresenceScheduleService::Schedule PresenceScheduleService::Seeded() {
    Schedule schedule;
    Entry holiday;
    holiday.id = "p1";
    holiday.name = "Skiing holiday";
    holiday.activity = "away";
    holiday.note = "Back on Monday";
    holiday.tzid = "Europe/Stockholm";
    // The results of ReadTime are used unchecked in this method because the literals have its
    // format; a changed literal must keep to it.
    holiday.start = *ReadTime("2027-03-08T07:00:00Z");
    holiday.end = *ReadTime("2027-03-12T16:00:00Z");
    Entry lunch;
    lunch.id = "p2";
    lunch.name = "Team lunch";
    lunch.activity = "lunch";
    // The start is a Monday and the entry has no zone, so its days are counted in UTC. With the
    // until and byDay below it occurs nine times: on 1, 5, 8, 12, 15, 19, 22, 26 and 29 March.
    lunch.start = *ReadTime("2027-03-01T11:00:00Z");
    lunch.end = *ReadTime("2027-03-01T12:00:00Z");
    lunch.freq = "WEEKLY";
    lunch.until = *ReadTime("2027-03-31T23:59:59Z");
    lunch.byDay = 1u << 1 | 1u << 5;  // Monday and Friday
    Entry board;
    board.id = "c1";
    board.name = "Board meeting";
    board.source = "CALENDAR";
    board.busyType = "Busy";
    board.isPrivate = false;
    board.modifiable = false;
    board.start = *ReadTime("2027-03-15T09:00:00Z");
    board.end = *ReadTime("2027-03-15T10:30:00Z");
    for (auto& entry : {holiday, lunch, board}) schedule.entries.emplace(entry.id, entry);
    return schedule;
}

// Joins elements that Write has already made into XML, so they are not escaped again. The one
// stored end date fills both date attributes.
std::string PresenceScheduleService::Document(const Schedule& schedule,
                                              const std::vector<std::string>& presences) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<presences calendar-sync-status=\"" +
        schedule.syncStatus + "\" calendar-sync-end-date=\"" + schedule.syncEndDate +
        "\" external-sync-enddate=\"" + schedule.syncEndDate + "\">";
    for (const auto& presence : presences) out += presence;
    return out + "</presences>\n";
}

std::vector<std::string> PresenceScheduleService::Overlapping(const Schedule& schedule,
                                                              const HttpRequest& request) {
    const auto from = ReadTime(request.QueryValue("startDate"));
    const auto to = ReadTime(request.QueryValue("endDate"));
    const std::string type = request.QueryValue("eventType");
    const bool expand = request.QueryValue("expandRecurrence") == "true";
    std::vector<std::string> presences;
    // A missing or unreadable bound gives an empty list, which a GET answers with 200 and no
    // entries.
    if (!from || !to) return presences;
    for (const auto& [id, entry] : schedule.entries) {
        // An event type other than these two, also an empty one, filters nothing out.
        if ((type == "CALENDAR" && entry.source != "CALENDAR") ||
            (type == "PRESENCE" && entry.source != "INTERNAL"))
            continue;
        // When expanded, a repeating entry appears once per occurrence in the window, and not at
        // all if it has none there. Otherwise it is written once with its recurrence, provided it
        // starts by the window's end.
        if (!entry.freq.empty() && expand) {
            for (std::time_t start : Occurrences(entry, *from, *to))
                presences.push_back(Write(entry, start));
        } else if (entry.start <= *to && (entry.freq.empty() ? entry.end : *to) >= *from) {
            presences.push_back(Write(entry));
        }
    }
    return presences;
}

std::vector<Entry> PresenceScheduleService::ParseBody(const std::string& body) {
    std::vector<Entry> entries;
    // The lazy match ends at the nearest closing tag, so that two elements are not read as one.
    // The dot does not match a line break, so an element is found only when it stands on one line.
    const std::regex presence("<presence>(.*?)</presence>");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), presence);
         it != std::sregex_iterator(); ++it) {
        const std::string xml = (*it)[1];
        Entry entry;
        const auto name = ChildText(xml, "name");
        const auto start = ReadTime(ChildText(xml, "dt-start").value_or(""));
        const auto end = ReadTime(ChildText(xml, "dt-end").value_or(""));
        // One unreadable element discards those already read, so a POST adds all of its entries or
        // none.
        if (!name || !start || !end) return {};
        entry.name = *name;
        entry.start = *start;
        entry.end = *end;
        entry.source = ChildText(xml, "source").value_or("INTERNAL");
        entry.activity = ChildText(xml, "activity").value_or("");
        entry.role = ChildText(xml, "role").value_or("");
        entry.note = ChildText(xml, "note").value_or("");
        entry.tzid = ChildText(xml, "tzid").value_or("");
        // The presence of freq decides whether the entry repeats; without it, until and byday are
        // ignored. A missing or unreadable until becomes 0, a repeat without end.
        if (const auto recur = ChildText(xml, "freq")) {
            entry.freq = *recur;
            entry.until = ReadTime(ChildText(xml, "until").value_or("")).value_or(0);
            entry.byDay = ReadDays(ChildText(xml, "byday").value_or(""));
        }
        entries.push_back(entry);
    }
    return entries;
}

HttpResponse PresenceScheduleService::Serve(const HttpRequest& request, const std::string& domain,
                                            const std::string& user,
                                            const std::string& presenceId) {
    if (!tickets_.IsValid(request.QueryValue("t"), "CONTACT"))
        return HttpResponse::Text(403, "ticket not valid for CONTACT\n");
    if (request.Header("accept") != "application/xml; charset=utf-8")
        return HttpResponse::Text(406, "schedules are XML\n");
    // Held to the end of the request, since `schedule` points into schedules_ and the xml helper
    // below reads through it.
    std::lock_guard lock(mutex_);
    Schedule* schedule = domain == seed_.domain ? Find(user) : nullptr;
    if (!schedule) return HttpResponse::Text(404, "no such schedule\n");
    const bool collection = presenceId.empty();
    const std::string& method = request.method;
    const auto xml = [schedule](const std::vector<std::string>& presences) {
        return HttpResponse::Text(200, Document(*schedule, presences),
                                  "application/xml; charset=utf-8");
    };
    if (method == "GET" && collection) return xml(Overlapping(*schedule, request));
    if (method == "POST" && collection) {
        auto entries = ParseBody(request.body);
        if (entries.empty()) return HttpResponse::Text(400, "no readable presence\n");
        std::vector<std::string> created;
        for (auto& entry : entries) {
            // The id is given before Write, so that the answer tells the client the ids of its new
            // entries. The answer holds only those, not the whole schedule.
            entry.id = "p" + std::to_string(100 + schedule->nextId++);
            created.push_back(Write(entry));
            schedule->entries.emplace(entry.id, entry);
        }
        return xml(created);
    }
    auto found = schedule->entries.find(presenceId);
    // Only GET and POST serve the collection, so anything else there is a 405, while an unknown id
    // is a 404. Past this point `found` is an existing entry.
    if (collection || found == schedule->entries.end())
        return HttpResponse::Text(collection ? 405 : 404, "no such presence\n");
    if (method == "PUT") {
        auto entries = ParseBody(request.body);
        if (entries.size() != 1) return HttpResponse::Text(400, "one readable presence\n");
        // The id comes from the address. The rest of the entry is replaced as a whole: a field the
        // body leaves out goes back to its default and does not keep its old value.
        entries.front().id = presenceId;
        found->second = entries.front();
        return xml({Write(found->second)});
    }
    if (method == "DELETE") {
        // A missing or unreadable startDate reads as nullopt, which differs from every time, so it
        // is refused like a wrong one. Entries of another source are removed without it.
        if (found->second.source == "CALENDAR" &&
            ReadTime(request.QueryValue("startDate")) != found->second.start)
            return HttpResponse::Text(400, "a calendar event needs its startDate\n");
        schedule->entries.erase(found);
        return HttpResponse::Text(204, "");
    }
    return HttpResponse::Text(405, "method not allowed\n");
}

}  // namespace labserver
