/*
 * Keeps, for each user, a list of caller identities and the index of the active one, and serves
 * them as JSON. A user's line is built from the seed on first use and then lives in a map keyed by
 * user id, so later choices persist in memory. The admin route replaces a whole line with numbered
 * test targets. Both routes resolve the login through the seed first, and the mutex guards the map
 * and the lines in it.
 */
#include "lineservice.h"

#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "crypto.h"
#include "json.h"

namespace labserver {

namespace {

// Serves both as the content type of answers and as the exact Accept value demanded, so a plain
// "application/json" gets 406.
constexpr const char* kJson = "application/json; charset=utf-8";

// Leaves out the braces so that the list can add "active" to the same object.
std::string Members(const LineService::Target& t) {
    return "\"groupId\":" + JsonQuote(t.groupId) + ",\"type\":" + JsonQuote(t.type) +
           ",\"number\":" + JsonQuote(t.number) + ",\"name\":" + JsonQuote(t.name);
}

}  // namespace

void LineService::AddRoutes(Router& router) {
    // The third group is optional, and whether it matched tells the status address from the list.
    // Decoding comes after matching, so an encoded slash stays inside its own part.
    router.Add("*", "/api/user/line/([^/]+)/([^/]+)(/status)?",
               [this](const HttpRequest& request, const std::smatch& m) {
                   return Serve(request, PercentDecode(m[1]), PercentDecode(m[2]), m[3].matched);
               });
    router.Add("PUT", "/_admin/line/([^/]+)",
               [this](const HttpRequest& request, const std::smatch& m) {
                   return Replace(request, PercentDecode(m[1]));
               });
}

HttpResponse LineService::Replace(const HttpRequest& request, const std::string& user) {
    if (!ConstantTimeEquals(request.Header("x-lab-admin-token"), adminToken_))
        return HttpResponse::Text(403, "admin token required\n");
    const SeedUser* seeded = seed_.FindLogin(user);
    if (!seeded) return HttpResponse::Text(404, "no such user\n");
    int count = 0;
    // Malformed JSON, a missing count and a count that is no integer all throw and end as 400,
    // before any line is changed.
    try {
        boost::property_tree::ptree tree;
        std::istringstream in(request.body);
        boost::property_tree::read_json(in, tree);
        count = tree.get<int>("count");
    } catch (const std::exception& e) {
        return HttpResponse::Text(400, std::string("bad line: ") + e.what() + "\n");
    }
    if (count < 0 || count > 1000) return HttpResponse::Text(400, "count out of range\n");
    Line line;
    for (int k = 1; k <= count; ++k) {
        const std::string n = std::to_string(k);
        line.targets.push_back({n, "OFFICE_FIXED", "+4670000" + n, "Line " + n});
    }
    // The new line is complete by now, so the lock covers only the swap. It starts with active at
    // 0, which discards any earlier choice.
    std::lock_guard lock(mutex_);
    lines_[seeded->userId] = std::move(line);
    return HttpResponse::Text(200, "");
}

LineService::Line LineService::Seeded(const SeedUser& user) {
    Line line;
    line.targets.push_back({"0", "ANONYMOUS", "", ""});
    static const std::pair<const char*, std::pair<const char*, const char*>> kKinds[] = {
        {"work", {"10", "OFFICE_FIXED"}},
        {"cell", {"11", "OFFICE_MOBILE"}},
        {"home", {"12", "PRIVATE_FIXED"}}};
    for (const auto& [kind, target] : kKinds) {
        for (const auto& number : user.card.numbers) {
            if (number.kind == kind) {
                line.targets.push_back({target.first, target.second, number.number, ""});
                // Only the first number of each kind becomes a target, so a group id and type pair
                // occurs once per line.
                break;
            }
        }
    }
    line.targets.push_back({"20", "SWITCHBOARD", user.extension, "Switchboard"});
    // The anonymous and switchboard targets are always there, so more than two means at least one
    // number, and the first of these sits at index 1. A user with only a cell number has three
    // targets and starts on the cell; one without numbers has two and starts anonymous.
    line.active = line.targets.size() > 2 ? 1 : 0;
    return line;
}

HttpResponse LineService::Serve(const HttpRequest& request, const std::string& domain,
                                const std::string& user, bool status) {
    if (!tickets_.IsValid(request.QueryValue("t"), "CALLS"))
        return HttpResponse::Text(403, "ticket not valid for CALLS\n");
    if (request.Header("accept") != kJson) return HttpResponse::Text(406, "lines are JSON\n");
    const SeedUser* seeded = domain == seed_.domain ? seed_.FindLogin(user) : nullptr;
    if (!seeded) return HttpResponse::Text(404, "no such user\n");
    // Held until the answer is built, because line refers into the map and Replace could otherwise
    // swap its targets meanwhile.
    std::lock_guard lock(mutex_);
    auto it = lines_.find(seeded->userId);
    // Even a GET stores the seeded line, so seeding happens once and a later PUT works on the same
    // targets.
    if (it == lines_.end()) it = lines_.emplace(seeded->userId, Seeded(*seeded)).first;
    Line& line = it->second;
    if (request.method == "PUT" && status) {
        std::string groupId, type;
        try {
            boost::property_tree::ptree tree;
            std::istringstream in(request.body);
            boost::property_tree::read_json(in, tree);
            groupId = tree.get<std::string>("groupId");
            type = tree.get<std::string>("type");
        } catch (const std::exception& e) {
            return HttpResponse::Text(400, std::string("bad target: ") + e.what() + "\n");
        }
        for (std::size_t i = 0; i < line.targets.size(); ++i) {
            // Both group and type must match. Storing the index is enough, since targets change
            // only when Replace installs a whole new line.
            if (line.targets[i].groupId == groupId && line.targets[i].type == type) {
                line.active = i;
                return HttpResponse::Text(200, "{}", kJson);
            }
        }
        return HttpResponse::Text(400, "no such target\n");
    }
    // A PUT without /status also ends here, as the list itself cannot be written.
    if (request.method != "GET") return HttpResponse::Text(405, "method not allowed\n");
    // A line replaced with a count of 0 still has active at 0, which would index an empty vector
    // below. The list needs no such check and answers {"line":[]}.
    if (status && line.targets.empty()) return HttpResponse::Text(404, "no target\n");
    if (status)
        return HttpResponse::Text(200, "{" + Members(line.targets[line.active]) + "}", kJson);
    std::string out = "{\"line\":[";
    for (std::size_t i = 0; i < line.targets.size(); ++i) {
        if (i) out += ",";
        out += "{" + Members(line.targets[i]) +
               ",\"active\":" + (i == line.active ? "true" : "false") + "}";
    }
    return HttpResponse::Text(200, out + "]}", kJson);
}

}  // namespace labserver
