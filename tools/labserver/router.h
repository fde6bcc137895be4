#pragma once

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "httpmessage.h"

namespace labserver {

// Maps method and path to a handler. Paths are regular expressions matched against the whole
// path; their groups reach the handler. Routes are added at start-up, before serving.
class Router {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&, const std::smatch&)>;

    void Add(std::string method, const std::string& pathPattern, Handler handler);
    // 404 when no path matches, 405 when only the method differs.
    HttpResponse Dispatch(const HttpRequest& request) const;

private:
    struct Route {
        std::string method;
        std::regex path;
        Handler handler;
    };
    std::vector<Route> routes_;
};

}  // namespace labserver
