#include "testservice.h"

#include <chrono>
#include <thread>

#include "json.h"

namespace labserver {

namespace {
// Bounds what a test can make the lab allocate or wait for.
constexpr std::size_t kMaxBodyBytes = 64u << 20;
constexpr long kMaxDelayMs = 60'000;

// The request as JSON, with `extra` members ("name":value,...) first.
HttpResponse Echo(const HttpRequest& request, const std::string& extra = {}) {
    std::string headers;
    for (const auto& [name, value] : request.headers) {
        headers += (headers.empty() ? "" : ",") + JsonQuote(name) + ":" + JsonQuote(value);
    }
    return HttpResponse::Text(200,
                              "{" + extra + "\"method\":" + JsonQuote(request.method) +
                                  ",\"target\":" + JsonQuote(request.target) + ",\"headers\":{" +
                                  headers + "},\"body\":" + JsonQuote(request.body) + "}",
                              "application/json");
}

}  // namespace

void TestService::AddRoutes(Router& router) {
    router.Add("*", "/test/echo",
               [](const HttpRequest& request, const std::smatch&) { return Echo(request); });
    // The server's REST APIs answer 403 to a ticket that is unknown, revoked or not good for
    // their area.
    router.Add("*", "/test/area/([A-Z_]+)(/.*)?",
               [this](const HttpRequest& request, const std::smatch& m) {
                   if (!tickets_.IsValid(request.QueryValue("t"), m[1])) {
                       return HttpResponse::Text(403, "ticket not valid for " + m[1].str() + "\n");
                   }
                   return Echo(request, "\"area\":" + JsonQuote(m[1]) + ",");
               });
    router.Add("*", "/test/status/([0-9]{3})", [](const HttpRequest&, const std::smatch& m) {
        return HttpResponse::Text(std::stoi(m[1]), "status " + m[1].str() + "\n");
    });
    router.Add("GET", "/test/bytes/([0-9]{1,12})", [](const HttpRequest&, const std::smatch& m) {
        const std::size_t size = std::min<std::size_t>(std::stoull(m[1]), kMaxBodyBytes);
        return HttpResponse::Text(200, std::string(size, 'x'), "application/octet-stream");
    });
    // Answers, then closes the connection: the client's next request needs a new one.
    router.Add("*", "/test/close", [](const HttpRequest&, const std::smatch&) {
        HttpResponse response = HttpResponse::Text(200, "closing\n");
        response.closeConnection = true;
        return response;
    });
    router.Add("GET", "/test/delay/([0-9]{1,6})", [](const HttpRequest&, const std::smatch& m) {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min(std::stol(m[1]), kMaxDelayMs)));
        return HttpResponse::Text(200, "late\n");
    });
    router.Add("*", "/test/redirect", [](const HttpRequest& request, const std::smatch&) {
        const std::string code = request.QueryValue("code");
        HttpResponse response = HttpResponse::Text(code.empty() ? 302 : std::stoi(code), "moved\n");
        response.headers.emplace_back("Location", request.QueryValue("to"));
        return response;
    });
}

}  // namespace labserver
