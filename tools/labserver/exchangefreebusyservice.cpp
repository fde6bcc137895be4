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

char StatusCode(const std::string& status) {
    if (status == "TENTATIVE") return '1';
    if (status == "BUSY") return '2';
    if (status == "OOF") return '3';
    throw std::runtime_error("status is TENTATIVE, BUSY or OOF");
}

}  // namespace

void ExchangeFreeBusyService::AddRoutes(Router& router) {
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
    const long long slots = (*end - *start + slot - 1) / slot;
    if (slots > 10000) return HttpResponse::Text(400, "window too long\n");

    std::lock_guard lock(mutex_);
    std::string items;
    for (const std::string& recipient : Recipients(request.query)) {
        const std::string address =
            Lower(recipient.substr(0, 5)) == "smtp:" ? recipient.substr(5) : recipient;
        std::string codes(static_cast<std::size_t>(slots), '4');
        const auto calendar = calendars_.find(Lower(address));
        if (calendar != calendars_.end()) {
            for (long long i = 0; i < slots; ++i) {
                const long long from = *start + i * slot;
                char code = '0';
                for (const Event& e : calendar->second) {
                    if (e.start < from + slot && e.end > from) code = std::max(code, e.code);
                }
                codes[static_cast<std::size_t>(i)] = code;
            }
        }
        items +=
            "<a:item>" + Element("a:email", address) + Element("a:fbdata", codes) + "</a:item>";
    }
    return HttpResponse::Text(
        200, "<a:response xmlns:a=\"WM\"><a:recipients>" + items + "</a:recipients></a:response>",
        "text/xml");
}

}  // namespace labserver
