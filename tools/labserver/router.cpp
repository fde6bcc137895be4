/*
 * Tries the routes in the order they were added and runs the handler of the first one that fits in
 * both path and method.
 */
#include "router.h"

namespace labserver {

void Router::Add(std::string method, const std::string& pathPattern, Handler handler) {
    routes_.push_back(Route{std::move(method), std::regex(pathPattern), std::move(handler)});
}

HttpResponse Router::Dispatch(const HttpRequest& request) const {
    bool pathKnown = false;
    for (const auto& route : routes_) {
        std::smatch match;
        if (!std::regex_match(request.path, match, route.path)) continue;
        // The search goes on after a wrong method, since a later route may take the same path.
        pathKnown = true;
        if (route.method != "*" && route.method != request.method) continue;
        return route.handler(request, match);
    }
    return pathKnown ? HttpResponse::Text(405, "method not allowed\n")
                     : HttpResponse::Text(404, "not found\n");
}

}  // namespace labserver
