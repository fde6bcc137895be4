#include "acdservice.h"

namespace labserver {

void AcdService::AddRoutes(Router& router) {
    router.Add("GET", "/api/acd/login",
               [this](const HttpRequest& request, const std::smatch&) { return Serve(request); });
}

HttpResponse AcdService::Serve(const HttpRequest& request) const {
    if (configuration_.Authenticate(request) == nullptr) return HttpResponse::BasicChallenge("acd");
    const std::string login = request.QueryValue("login");
    const std::string logout = request.QueryValue("logout");
    if (login.empty() == logout.empty())
        return HttpResponse::Text(400, "one of login or logout, naming a queue\n");
    return HttpResponse::Text(200, login.empty() ? "logged out\n" : "logged in\n");
}

}  // namespace labserver
