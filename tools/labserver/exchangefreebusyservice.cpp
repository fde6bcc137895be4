#include "exchangefreebusyservice.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <optional>
#include <regex>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "crypto.h"
#include "declaredzone.h"
#include "ticketservice.h"
#include "xmltext.h"

namespace labserver {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "YYYY-MM-DDTHH:MM:SS" with an optional fraction, as seconds of that naive time.
std::optional<long long> ParseNaive(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
                    &second, &consumed) != 6)
        return std::nullopt;
    const std::string rest = text.substr(static_cast<std::size_t>(consumed));
    if (!rest.empty() &&
        (rest[0] != '.' || rest.find_first_not_of("0123456789", 1) != std::string::npos))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return static_cast<long long>(timegm(&tm));
}

// The "u" values as a form decoder reads them: "+" is a space.
std::vector<std::string> Recipients(const std::string& query) {
    std::vector<std::string> values;
    std::istringstream in(query);
    for (std::string pair; std::getline(in, pair, '&');) {
        if (pair.rfind("u=", 0) != 0) continue;
        std::string value = pair.substr(2);
        std::replace(value.begin(), value.end(), '+', ' ');
        values.push_back(PercentDecode(value));
    }
    return values;
}

constexpr long long kMaxSlots = 10000;

std::string Naive(long long seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&time, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    return text;
}

const char* BusyType(char code) {
    switch (code) {
        case '0': return "Free";
        case '1': return "Tentative";
        case '3': return "OOF";
        default: return "Busy";
    }
}

char StatusCode(const std::string& status) {
    if (status == "FREE") return '0';
    if (status == "TENTATIVE") return '1';
    if (status == "BUSY") return '2';
    if (status == "OOF") return '3';
    throw std::runtime_error("status is FREE, TENTATIVE, BUSY or OOF");
}

const char* DavBusyStatus(char code) {
    switch (code) {
        case '0': return "FREE";
        case '1': return "TENTATIVE";
        case '3': return "OOF";
        default: return "BUSY";
    }
}

// The one query the client sends, for `scope` ("/exchange/{mailbox}/{folder}/") and the window.
std::string CalendarQuery(const std::string& scope, const std::string& from,
                          const std::string& to) {
    return "Select \"urn:schemas:calendar:location\", \"urn:schemas:httpmail:subject\","
           "\"urn:schemas:calendar:dtstart\", \"urn:schemas:calendar:dtend\","
           "\"urn:schemas:calendar:busystatus\", \"urn:schemas:calendar:instancetype\","
           "\"http://schemas.microsoft.com/mapi/id/{00062008-0000-0000-C000-000000000046}/"
           "0x8506\" FROM Scope('SHALLOW TRAVERSAL OF \"" +
           scope +
           "\"') WHERE NOT \"urn:schemas:calendar:instancetype\" = 1 AND \"DAV:contentclass\" "
           "= 'urn:content-classes:appointment' AND (   ( \"urn:schemas:calendar:dtstart\" >= '" +
           from + "' AND \"urn:schemas:calendar:dtend\" <= '" + to +
           "' )    OR ( \"urn:schemas:calendar:dtstart\" < '" + from +
           "' AND \"urn:schemas:calendar:dtend\" > '" + from +
           "' )    OR ( \"urn:schemas:calendar:dtstart\" < '" + to +
           "' AND \"urn:schemas:calendar:dtend\" > '" + to +
           "' )  ) ORDER BY \"urn:schemas:calendar:dtstart\" ASC";
}

// "2027-05-03 09:20:00" as seconds of that UTC time.
std::optional<long long> ParseQueryTime(std::string text) {
    if (text.size() != 19 || text[10] != ' ') return std::nullopt;
    text[10] = 'T';
    return ParseNaive(text);
}

}  // namespace

std::string ExchangeFreeBusyService::Codes(const std::string& address, long long start,
                                           long long end, long long slot) const {
    const long long slots = (end - start + slot - 1) / slot;
    std::string codes(static_cast<std::size_t>(slots), '4');
    const auto calendar = calendars_.find(Lower(address));
    if (calendar == calendars_.end()) return codes;
    for (long long i = 0; i < slots; ++i) {
        const long long from = start + i * slot;
        char code = '0';
        for (const Event& e : calendar->second) {
            if (e.start < from + slot && e.end > from) code = std::max(code, e.code);
        }
        codes[static_cast<std::size_t>(i)] = code;
    }
    return codes;
}

HttpResponse ExchangeFreeBusyService::ServeAvailability(const HttpRequest& request) const {
    if (!BasicAuthUser(request, seed_)) return HttpResponse::BasicChallenge(seed_.domain);
    const auto& body = request.body;
    const auto starts = ElementTexts(body, "t:StartTime");
    const auto ends = ElementTexts(body, "t:EndTime");
    const auto intervals = ElementTexts(body, "t:MergedFreeBusyIntervalInMinutes");
    const auto views = ElementTexts(body, "t:RequestedView");
    DeclaredZone zone;
    try {
        zone = DeclaredZone::FromRequest(body);
    } catch (const std::exception& e) {
        return HttpResponse::Text(400, std::string("bad time zone: ") + e.what() + "\n");
    }
    // The window is the declared zone's; the calendars are kept in UTC.
    // An absent time reads as an empty text, which no time matches.
    auto start = ParseNaive(starts.empty() ? std::string() : starts[0]);
    auto end = ParseNaive(ends.empty() ? std::string() : ends[0]);
    if (start) start = zone.ToUtc(*start);
    if (end) end = zone.ToUtc(*end);
    long long interval = 0;
    try {
        interval = intervals.empty() ? 0 : std::stoll(intervals[0]);
    } catch (const std::exception&) {
    }
    if (!start || !end || *end <= *start || interval <= 0 || views.empty())
        return HttpResponse::Text(400, "no readable availability request\n");
    if ((*end - *start) / (interval * 60) > kMaxSlots)
        return HttpResponse::Text(400, "window too long\n");

    std::lock_guard lock(mutex_);
    std::string responses;
    for (const std::string& address : ElementTexts(body, "t:Address")) {
        std::string view;
        if (views[0] == "MergedOnly") {
            view = "<t:MergedFreeBusy>" + Codes(address, *start, *end, interval * 60) +
                   "</t:MergedFreeBusy>";
        } else {
            view = "<t:CalendarEventArray>";
            const auto calendar = calendars_.find(Lower(address));
            if (calendar != calendars_.end()) {
                for (const Event& e : calendar->second) {
                    if (e.start >= *end || e.end <= *start) continue;
                    view += "<t:CalendarEvent><t:StartTime>" + Naive(zone.ToLocal(e.start)) +
                            "</t:StartTime><t:EndTime>" + Naive(zone.ToLocal(e.end)) +
                            "</t:EndTime><t:BusyType>" + BusyType(e.code) + "</t:BusyType>";
                    if (!e.subject.empty() || e.isPrivate) {
                        view += "<t:CalendarEventDetails>" + Element("t:Subject", e.subject) +
                                Element("t:IsPrivate", e.isPrivate ? "true" : "false") +
                                "</t:CalendarEventDetails>";
                    }
                    view += "</t:CalendarEvent>";
                }
            }
            view += "</t:CalendarEventArray>";
        }
        responses += "<m:FreeBusyResponse><m:FreeBusyView>" + view +
                     "</m:FreeBusyView></m:FreeBusyResponse>";
    }
    return HttpResponse::Text(
        200,
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
        "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
        "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><soap:Body>"
        "<m:GetUserAvailabilityResponse><m:FreeBusyResponseArray>" +
            responses +
            "</m:FreeBusyResponseArray></m:GetUserAvailabilityResponse></soap:Body>"
            "</soap:Envelope>",
        "text/xml; charset=utf-8");
}

HttpResponse ExchangeFreeBusyService::ServeSearch(const HttpRequest& request,
                                                  const std::string& mailbox,
                                                  const std::string& folder) const {
    if (!BasicAuthUser(request, seed_)) return HttpResponse::BasicChallenge(seed_.domain);
    const auto sql = ChildText(request.body, "sql");
    if (!sql) return HttpResponse::Text(400, "no <sql> in the search request\n");
    static const std::regex kShape(
        R"re(.* FROM Scope\('SHALLOW TRAVERSAL OF "([^"]*)"'\) WHERE .*"urn:schemas:calendar:)re"
        R"re(dtstart" >= '([^']*)' AND "urn:schemas:calendar:dtend" <= '([^']*)' \).*)re");
    std::smatch match;
    if (!std::regex_match(*sql, match, kShape))
        return HttpResponse::Text(400, "not the calendar query\n");
    const std::string scope = match[1];
    const auto from = ParseQueryTime(match[2]);
    const auto to = ParseQueryTime(match[3]);
    if (scope != "/exchange/" + mailbox + "/" + folder + "/" || !from || !to || *to <= *from ||
        *sql != CalendarQuery(scope, match[2], match[3]))
        return HttpResponse::Text(400, "not the calendar query of this folder\n");

    const std::string address =
        mailbox.find('@') == std::string::npos ? mailbox + "@" + seed_.domain : mailbox;
    std::lock_guard lock(mutex_);
    std::string responses;
    const auto calendar = calendars_.find(Lower(address));
    if (calendar != calendars_.end()) {
        std::vector<Event> events = calendar->second;
        std::stable_sort(events.begin(), events.end(),
                         [](const Event& a, const Event& b) { return a.start < b.start; });
        int n = 0;
        for (const Event& e : events) {
            // The query's own condition.
            const bool meets = (e.start >= *from && e.end <= *to) ||
                               (e.start < *from && e.end > *from) || (e.start < *to && e.end > *to);
            if (!meets) continue;
            responses +=
                "<a:response><a:href>" + XmlEscape(request.path) + "event" + std::to_string(++n) +
                ".EML</a:href><a:propstat><a:status>HTTP/1.1 200 OK</a:status><a:prop>" +
                Element("e:subject", e.subject) + Element("d:dtstart", Naive(e.start) + ".000Z") +
                Element("d:dtend", Naive(e.end) + ".000Z") +
                Element("d:busystatus", DavBusyStatus(e.code)) + Element("d:instancetype", "0") +
                Element("f:0x8506", e.isPrivate ? "1" : "0") +
                "</a:prop></a:propstat></a:response>";
        }
    }
    return HttpResponse::Text(207,
                              "<?xml version=\"1.0\"?><a:multistatus xmlns:a=\"DAV:\" "
                              "xmlns:d=\"urn:schemas:calendar:\" xmlns:e=\"urn:schemas:httpmail:\" "
                              "xmlns:f=\"http://schemas.microsoft.com/mapi/id/"
                              "{00062008-0000-0000-C000-000000000046}/\">" +
                                  responses + "</a:multistatus>",
                              "text/xml");
}

void ExchangeFreeBusyService::AddRoutes(Router& router) {
    router.Add("SEARCH", "/exchange/([^/]+)/([^/]+)/",
               [this](const HttpRequest& request, const std::smatch& match) {
                   return ServeSearch(request, PercentDecode(match[1]), PercentDecode(match[2]));
               });
    router.Add("POST", "/EWS/Exchange\\.asmx",
               [this](const HttpRequest& request, const std::smatch&) {
                   return ServeAvailability(request);
               });
    router.Add("GET", "/public/",
               [this](const HttpRequest& request, const std::smatch&) { return Serve(request); });
    router.Add("PUT", "/_admin/freebusy", [this](const HttpRequest& request, const std::smatch&) {
        return SetCalendar(request);
    });
}

HttpResponse ExchangeFreeBusyService::SetCalendar(const HttpRequest& request) {
    if (!ConstantTimeEquals(request.Header("x-lab-admin-token"), adminToken_))
        return HttpResponse::Text(403, "admin token required\n");
    try {
        boost::property_tree::ptree tree;
        std::istringstream in(request.body);
        boost::property_tree::read_json(in, tree);
        std::vector<Event> events;
        for (const auto& [key, node] : tree.get_child("events")) {
            const auto start = ParseNaive(node.get<std::string>("start"));
            const auto end = ParseNaive(node.get<std::string>("end"));
            if (!start || !end || *end <= *start) throw std::runtime_error("bad event times");
            events.push_back({*start, *end, StatusCode(node.get<std::string>("status")),
                              node.get<std::string>("subject", ""),
                              node.get<bool>("private", false)});
        }
        std::lock_guard lock(mutex_);
        calendars_[Lower(tree.get<std::string>("email"))] = std::move(events);
    } catch (const std::exception& e) {
        return HttpResponse::Text(400, std::string("bad calendar: ") + e.what() + "\n");
    }
    return HttpResponse::Text(200, "");
}

HttpResponse ExchangeFreeBusyService::Serve(const HttpRequest& request) const {
    if (request.QueryValue("cmd") != "freebusy") return HttpResponse::Text(404, "no such page\n");
    if (!BasicAuthUser(request, seed_)) return HttpResponse::BasicChallenge(seed_.domain);
    const auto start = ParseNaive(request.QueryValue("start"));
    const auto end = ParseNaive(request.QueryValue("end"));
    int interval = 0;
    try {
        interval = std::stoi(request.QueryValue("interval"));
    } catch (const std::exception&) {
    }
    if (!start || !end || *end <= *start || interval <= 0)
        return HttpResponse::Text(400, "start, end and interval are needed\n");
    const long long slot = interval * 60LL;
    if ((*end - *start) / slot > kMaxSlots) return HttpResponse::Text(400, "window too long\n");

    std::lock_guard lock(mutex_);
    std::string items;
    for (const std::string& recipient : Recipients(request.query)) {
        const std::string address =
            Lower(recipient.substr(0, 5)) == "smtp:" ? recipient.substr(5) : recipient;
        const std::string codes = Codes(address, *start, *end, slot);
        items +=
            "<a:item>" + Element("a:email", address) + Element("a:fbdata", codes) + "</a:item>";
    }
    return HttpResponse::Text(
        200, "<a:response xmlns:a=\"WM\"><a:recipients>" + items + "</a:recipients></a:response>",
        "text/xml");
}

}  // namespace labserver
