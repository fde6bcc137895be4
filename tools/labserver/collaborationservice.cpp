#include "collaborationservice.h"

#include "json.h"

namespace labserver {

void CollaborationService::AddRoutes(Router& router) {
    router.Add("GET", "/api/collaboration/([^/]+)/([^/]+)/(credentials|accessToken)",
               [this](const HttpRequest& request, const std::smatch& m) {
                   return Serve(request, PercentDecode(m[1]), PercentDecode(m[2]), m[3]);
               });
}

HttpResponse CollaborationService::Serve(const HttpRequest& request, const std::string& domain,
                                         const std::string& user, const std::string& what) {
    if (!tickets_.IsValid(request.QueryValue("t"), "CONTACT"))
        return HttpResponse::Text(403, "ticket not valid for CONTACT\n");
    if (request.Header("accept") != "application/json")
        return HttpResponse::Text(406, "collaboration answers are JSON\n");
    const SeedUser* seeded = domain == seed_.domain ? seed_.FindLogin(user) : nullptr;
    if (!seeded) return HttpResponse::Text(404, "no such user\n");
    const std::string& id = seeded->userId;
    const std::string base = "https://collaboration.lab.invalid";
    if (what == "credentials") {
        return HttpResponse::Text(
            200,
            "{\"clientId\":" + JsonQuote("lab-" + id) +
                ",\"clientSecret\":" + JsonQuote("secret-" + id) +
                ",\"orgId\":\"lab-org\",\"apiUrl\":" + JsonQuote(base + "/api") + ",\"appUrl\":" +
                JsonQuote(base + "/app") + ",\"jsUrl\":" + JsonQuote(base + "/sdk.js") +
                ",\"wssUrl\":" + JsonQuote("wss://collaboration.lab.invalid/ws") +
                ",\"mode\":\"sandbox\"}",
            "application/json");
    }
    return HttpResponse::Text(
        200,
        "{\"access_token\":" + JsonQuote("token-" + id + "-" + std::to_string(++tokens_)) +
            ",\"token_type\":\"bearer\",\"scope\":\"all\","
            "\"expires_in\":3600}",
        "application/json");
}

}  // namespace labserver
