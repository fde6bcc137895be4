#include "testservice.h"

#include <chrono>
#include <thread>

#include "json.h"

namespace labserver {

namespace {
// Bounds what a test can make the lab allocate or wait for.
constexpr std::size_t kMaxBodyBytes = 64u << 20;
constexpr long kMaxDelayMs = 60'000;
}  // namespace

void TestService::AddRoutes(Router& router) {
    router.Add("*", "/test/echo", [](const HttpRequest& request, const std::smatch&) {
        std::string headers;
        for (const auto& [name, value] : request.headers) {
            headers += (headers.empty() ? "" : ",") + JsonQuote(name) + ":" + JsonQuote(value);
        }
        return HttpResponse::Text(200,
                                  "{\"method\":" + JsonQuote(request.method) + ",\"target\":" +
                                      JsonQuote(request.target) + ",\"headers\":{" + headers +
                                      "},\"body\":" + JsonQuote(request.body) + "}",
                                  "application/json");
    });
    router.Add("*", "/test/status/([0-9]{3})", [](const HttpRequest&, const std::smatch& m) {
        return HttpResponse::Text(std::stoi(m[1]), "status " + m[1].str() + "\n");
    });
    router.Add("GET", "/test/bytes/([0-9]{1,12})", [](const HttpRequest&, const std::smatch& m) {
        const std::size_t size = std::min<std::size_t>(std::stoull(m[1]), kMaxBodyBytes);
        return HttpResponse::Text(200, std::string(size, 'x'), "application/octet-stream");
    });
    router.Add("GET", "/test/delay/([0-9]{1,6})", [](const HttpRequest&, const std::smatch& m) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(std::stol(m[1]), kMaxDelayMs)));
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
