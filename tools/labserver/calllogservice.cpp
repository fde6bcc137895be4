#include "calllogservice.h"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <tuple>
#include <utility>

#include "crypto.h"
#include "ticketservice.h"
#include "xmltext.h"

namespace labserver {

namespace {

constexpr long kMaxGeneratedEvents = 100'000;
const char* const kTypes[] = {"incoming", "outgoing", "missed"};

long ToNumber(const std::string& text) {
    try {
        return std::stol(text);
    } catch (const std::exception&) {
        return 0;
    }
}

// An event's date and time in the forms the call log's readers take: "dd/mm/yyyy" and "HH:MM".
std::pair<std::string, std::string> DateAndTime(const std::tm& when) {
    char date[16], time[8];
    std::strftime(date, sizeof date, "%d/%m/%Y", &when);
    std::strftime(time, sizeof time, "%H:%M", &when);
    return {date, time};
}

}  // namespace

void CallLogService::AddRoutes(Router& router) {
    router.Add("GET", "/api/history",
               [this](const HttpRequest& request, const std::smatch&) { return Serve(request); });
    router.Add("POST", "/_admin/calllog/([^/]+)/([a-z]+)",
               [this](const HttpRequest& request, const std::smatch& m) {
                   if (!ConstantTimeEquals(request.Header("x-lab-admin-token"), adminToken_)) {
                       return HttpResponse::Text(403, "admin token required\n");
                   }
                   return Admin(request, m[1], m[2]);
               });
}

CallLogService::Log& CallLogService::Find(const std::string& userId) {
    auto [it, added] = logs_.try_emplace(userId);
    if (added) {
        for (int i = 0; i < 5; ++i) Append(it->second, kTypes[i % 3]);
    }
    return it->second;
}

void CallLogService::Append(Log& log, const std::string& type) const {
    Event event;
    event.id = log.empty() ? 1 : log.back().id + 1;
    event.type = type;
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = static_cast<int>(1 + event.id % 28);
    when.tm_hour = static_cast<int>(10 + event.id % 12);
    when.tm_min = static_cast<int>(10 + event.id % 50);
    std::tie(event.date, event.time) = DateAndTime(when);
    const std::string number = std::to_string(1000 + event.id % 7);
    // A user's number is named as the server knows the user.
    const SeedUser* known = seed_.FindParty(number);
    event.name = known ? known->displayName : "Party " + number;
    event.destination = "sip:" + number + "@lab";
    event.duration = std::to_string(event.id % 600);
    event.uri = event.destination;
    log.push_back(std::move(event));
}

std::int64_t CallLogService::RecordCall(const CallRecord& call) {
    // In the server's own time, which the lab shares with the programs that read it.
    std::tm local{};
    localtime_r(&call.start, &local);
    std::string date, time;
    std::tie(date, time) = DateAndTime(local);
    std::lock_guard lock(mutex_);
    const auto append = [&](const std::string& userId, const std::string& type,
                            const std::string& party) -> std::int64_t {
        if (!seed_.FindUser(userId)) return 0;
        Log& log = Find(userId);
        const SeedUser* known = seed_.FindUser(party);
        Event event;
        event.id = log.empty() ? 1 : log.back().id + 1;
        event.type = type;
        event.date = date;
        event.time = time;
        event.name = known ? known->displayName : party;
        // An anonymous caller has no address to call back.
        if (!party.empty()) event.destination = "sip:" + party + "@" + seed_.domain;
        event.duration = std::to_string(call.durationSeconds);
        event.uri = event.destination;
        log.push_back(std::move(event));
        return log.back().id;
    };
    append(call.caller, "outgoing", call.callee);
    return append(call.callee, call.answered ? "incoming" : "missed", call.caller);
}

HttpResponse CallLogService::Serve(const HttpRequest& request) {
    const SeedUser* user = BasicAuthUser(request, seed_);
    if (!user) {
        return HttpResponse::BasicChallenge(seed_.domain);
    }
    std::vector<std::int64_t> done;
    std::string document;
    {
        std::lock_guard lock(mutex_);
        Log& log = Find(user->userId);
        const std::string type = request.QueryValue("update_type");
        const std::string id = request.QueryValue("id");
        const long until = id.empty() ? log.empty() ? 0 : log.back().id : ToNumber(id);
        if (type == "UPDATE_TYPE_GET_AFTER") {
            return HttpResponse::Text(200, Document(log, id.empty() ? 0 : until, !id.empty()),
                                      "text/xml");
        }
        const std::vector<std::int64_t> unread = UnreadMissedCalls(log);
        if (type == "UPDATE_TYPE_READ") {
            for (auto& event : log) event.read = event.read || event.id <= until;
        } else if (type == "UPDATE_TYPE_REMOVED") {
            std::erase_if(log, [until](const Event& e) { return e.id <= until; });
        } else {
            return HttpResponse::Text(400, "unknown update_type\n");
        }
        const std::vector<std::int64_t> left = UnreadMissedCalls(log);
        std::set_difference(unread.begin(), unread.end(), left.begin(), left.end(),
                            std::back_inserter(done));
        document = Document(log, 0, false);
    }
    // Out of the lock: the listener records calls into this service too.
    if (!done.empty() && missedCallsDone_) missedCallsDone_(user->userId, done);
    return HttpResponse::Text(200, document, "text/xml");
}

// In the log's order, which is the order of the ids.
std::vector<std::int64_t> CallLogService::UnreadMissedCalls(const Log& log) {
    std::vector<std::int64_t> unread;
    for (const Event& event : log)
        if (event.type == "missed" && !event.read) unread.push_back(event.id);
    return unread;
}

std::string CallLogService::Document(const Log& log, long after, bool partial) {
    std::string body =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<calllog partial=\"") +
        (partial ? "true" : "false") + "\">";
    for (const auto& e : log) {
        if (e.id <= after) continue;
        body += "<log date=\"" + XmlEscape(e.date) + "\" time=\"" + XmlEscape(e.time) + "\">" +
                Element("type", e.type) + Element("name", e.name) +
                Element("destination", e.destination) + Element("duration", e.duration) +
                Element("id", std::to_string(e.id)) + Element("isRead", e.read ? "true" : "false") +
                "<remote-party>" + Element("uri", e.uri) + "</remote-party></log>";
    }
    return body + "</calllog>\n";
}

HttpResponse CallLogService::Admin(const HttpRequest& request, const std::string& userId,
                                   const std::string& command) {
    if (!seed_.FindUser(userId)) return HttpResponse::Text(404, "unknown user\n");
    std::lock_guard lock(mutex_);
    Log& log = Find(userId);
    if (command == "generate") {
        const long count =
            std::clamp(ToNumber(request.QueryValue("count")), 0L, kMaxGeneratedEvents);
        for (long i = 0; i < count; ++i) Append(log, kTypes[i % 3]);
        return HttpResponse::Text(200, std::to_string(log.empty() ? 0 : log.back().id));
    }
    if (command == "add") {
        Event event;
        event.id = log.empty() ? 1 : log.back().id + 1;
        event.type = request.QueryValue("type");
        event.date = request.QueryValue("date");
        event.time = request.QueryValue("time");
        event.name = request.QueryValue("name");
        event.destination = request.QueryValue("destination");
        event.duration = request.QueryValue("duration");
        event.uri = request.QueryValue("uri");
        event.read = request.QueryValue("read") == "true";
        log.push_back(std::move(event));
        return HttpResponse::Text(200, std::to_string(log.back().id));
    }
    if (command == "clear") {
        log.clear();
        return HttpResponse::Text(200, "cleared\n");
    }
    if (command == "read") {
        const long id = ToNumber(request.QueryValue("id"));
        for (auto& event : log) {
            if (event.id == id) event.read = true;
        }
        return HttpResponse::Text(200, "read\n");
    }
    return HttpResponse::Text(404, "unknown command\n");
}

}  // namespace labserver
