/*
 * Serves credentials and tokens to holders of a ticket, and lets holders of the admin token set
 * the token lifetime and queue page events. What the PUT handlers store shapes later GET answers:
 * SetTokenLifetime feeds Serve, and SetPageEvents feeds TakePageEvents, which removes what it
 * hands out. The counter and the lifetime are atomics used without a lock, while pageEvents_ is
 * touched only under eventsMutex_. Both PUT handlers parse the body before they store anything, so
 * a rejected body changes nothing.
 */
#include "collaborationservice.h"

#include <sstream>
#include <stdexcept>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "crypto.h"
#include "json.h"

namespace labserver {

// The handlers capture this, so the service must outlive the router's use of them.
void CollaborationService::AddRoutes(Router& router) {
    router.Add("GET", "/api/collaboration/([^/]+)/([^/]+)/(credentials|accessToken)",
               [this](const HttpRequest& request, const std::smatch& m) {
                   return Serve(request, PercentDecode(m[1]), PercentDecode(m[2]), m[3]);
               });
    router.Add("PUT", "/_admin/collaboration",
               [this](const HttpRequest& request, const std::smatch&) {
                   return SetTokenLifetime(request);
               });
    router.Add("PUT", "/_admin/collaboration/events/([a-z]+)",
               [this](const HttpRequest& request, const std::smatch& m) {
                   return SetPageEvents(request, m[1]);
               });
    router.Add("GET", "/collab/events.js", [this](const HttpRequest& request, const std::smatch&) {
        return TakePageEvents(request.QueryValue("view"));
    });
}

HttpResponse CollaborationService::SetPageEvents(const HttpRequest& request,
                                                 const std::string& view) {
    // The token is checked before the body is parsed, in constant time so that the duration does
    // not tell how much of it matched.
    if (!ConstantTimeEquals(request.Header("x-lab-admin-token"), adminToken_))
        return HttpResponse::Text(403, "admin token required\n");
    try {
        // The tree only proves that the body is JSON and is then dropped. The text itself is kept,
        // because a ptree would lose the types of numbers and booleans. read_json takes objects
        // too, hence the look at the first character: {"a":1} is refused, [{"a":1}] is kept.
        boost::property_tree::ptree tree;
        std::istringstream in(request.body);
        boost::property_tree::read_json(in, tree);
        const auto first = request.body.find_first_not_of(" \t\r\n");
        if (first == std::string::npos || request.body[first] != '[')
            throw std::runtime_error("not an array");
    } catch (const std::exception& e) {
        return HttpResponse::Text(400, std::string("bad page events: ") + e.what() + "\n");
    }
    const std::lock_guard lock(eventsMutex_);
    // A second PUT for the same view replaces events not yet fetched; it does not add to them.
    pageEvents_[view] = request.body;
    return HttpResponse::Text(200, "set\n");
}

HttpResponse CollaborationService::TakePageEvents(const std::string& view) {
    // With nothing held, the script loops over an empty array and reports nothing, so the page can
    // load it at any time.
    std::string events = "[]";
    {
        const std::lock_guard lock(eventsMutex_);
        // Reading and erasing happen under one lock, so two requests at once cannot both report
        // the same events.
        if (const auto held = pageEvents_.find(view); held != pageEvents_.end()) {
            events = held->second;
            pageEvents_.erase(held);
        }
    }
    // Valid JSON is a valid script expression; the admin API alone sets it.
    return HttpResponse::Text(
        200, "(" + events + ").forEach(function (event) { window.collabReport(event); });\n",
        "application/javascript");
}

HttpResponse CollaborationService::SetTokenLifetime(const HttpRequest& request) {
    if (!ConstantTimeEquals(request.Header("x-lab-admin-token"), adminToken_))
        return HttpResponse::Text(403, "admin token required\n");
    try {
        boost::property_tree::ptree tree;
        std::istringstream in(request.body);
        boost::property_tree::read_json(in, tree);
        // get throws for a missing or non-numeric value before the assignment, so the earlier
        // lifetime stays.
        expiresIn_ = tree.get<long long>("expires_in");
    } catch (const std::exception& e) {
        return HttpResponse::Text(400, std::string("bad token lifetime: ") + e.what() + "\n");
    }
    return HttpResponse::Text(200, "set\n");
}

HttpResponse CollaborationService::Serve(const HttpRequest& request, const std::string& domain,
                                         const std::string& user, const std::string& what) {
    // The checks run in the order ticket, Accept header, user; a request failing several gets the
    // status of the first.
    if (!tickets_.IsValid(request.QueryValue("t"), "CONTACT"))
        return HttpResponse::Text(403, "ticket not valid for CONTACT\n");
    if (request.Header("accept") != "application/json")
        return HttpResponse::Text(406, "collaboration answers are JSON\n");
    const SeedUser* seeded = domain == seed_.domain ? seed_.FindLogin(user) : nullptr;
    if (!seeded) return HttpResponse::Text(404, "no such user\n");
    // The values are built from the seed's id, not from the path, so they do not depend on how the
    // login was written.
    const std::string& id = seeded->userId;
    const std::string base = "https://collaboration.lab.invalid";
    if (what == "credentials") {
        return HttpResponse::Text(
            200,
            "{\"clientId\":" + JsonQuote("lab-" + id) +
                ",\"clientSecret\":" + JsonQuote("secret-" + id) +
                ",\"orgId\":\"lab-org\",\"apiUrl\":" + JsonQuote(base + "/api") +
                ",\"appUrl\":" + JsonQuote(base + "/app") +
                ",\"jsUrl\":" + JsonQuote("https://" + request.Header("host") + "/collab/sdk.js") +
                ",\"wssUrl\":" + JsonQuote("wss://collaboration.lab.invalid/ws") +
                ",\"mode\":\"sandbox\"}",
            "application/json");
    }
    // The route admits two words, so this is accessToken. All users share the counter: the first
    // answer to "a" is "token-a-1" and the next, to "b", is "token-b-2". The atomic increment
    // keeps numbers distinct between threads.
    return HttpResponse::Text(
        200,
        "{\"access_token\":" + JsonQuote("token-" + id + "-" + std::to_string(++tokens_)) +
            ",\"token_type\":\"bearer\",\"scope\":\"all\",\"expires_in\":" +
            std::to_string(expiresIn_.load()) + "}",
        "application/json");
}

}  // namespace labserver
