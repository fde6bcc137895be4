#include "exchangefreebusyservice.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <optional>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "crypto.h"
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

// The text of each `<t:name>..</t:name>` of a client's flat SOAP body, in order.
std::vector<std::string> TypesTexts(const std::string& body, const std::string& name) {
    std::vector<std::string> texts;
    const std::string open = "<t:" + name + ">";
    const std::string close = "</t:" + name + ">";
    for (std::size_t at = body.find(open); at != std::string::npos; at = body.find(open, at)) {
        at += open.size();
        const std::size_t end = body.find(close, at);
        if (end == std::string::npos) break;
        texts.push_back(body.substr(at, end - at));
    }
    return texts;
}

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
        case '1': return "Tentative";
        case '3': return "OOF";
        default: return "Busy";
    }
}

char StatusCode(const std::string& status) {
    if (status == "TENTATIVE") return '1';
    if (status == "BUSY") return '2';
    if (status == "OOF") return '3';
    throw std::runtime_error("status is TENTATIVE, BUSY or OOF");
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
    const auto starts = TypesTexts(body, "StartTime");
    const auto ends = TypesTexts(body, "EndTime");
    const auto intervals = TypesTexts(body, "MergedFreeBusyIntervalInMinutes");
    const auto views = TypesTexts(body, "RequestedView");
    // A missing time parses as an empty text (nothing); a nullopt branch of the conditional makes
    // gcc -O3 warn that the times may be read uninitialised.
    const auto start = ParseNaive(starts.empty() ? std::string() : starts[0]);
    const auto end = ParseNaive(ends.empty() ? std::string() : ends[0]);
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
    for (const std::string& address : TypesTexts(body, "Address")) {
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
                    view += "<t:CalendarEvent><t:StartTime>" + Naive(e.start) +
                            "</t:StartTime><t:EndTime>" + Naive(e.end) +
                            "</t:EndTime><t:BusyType>" + BusyType(e.code) +
                            "</t:BusyType></t:CalendarEvent>";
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

void ExchangeFreeBusyService::AddRoutes(Router& router) {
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
            events.push_back({*start, *end, StatusCode(node.get<std::string>("status"))});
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
