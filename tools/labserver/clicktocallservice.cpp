/*
 * Answers a click-to-call request with a fixed text, checking the credentials before the two
 * addresses, so wrong credentials bring the challenge whatever the parameters are.
 */
#include "clicktocallservice.h"

namespace labserver {

namespace {

// Compares the scheme alone, in lower case: "sip:" passes, "SIP:a@b" and an empty string do not.
bool IsSipAddress(const std::string& text) {
    return text.starts_with("sip:") || text.starts_with("sips:");
}

}  // namespace

void ClickToCallService::AddRoutes(Router& router) {
    router.Add("GET", "/api/click-to-call",
               [this](const HttpRequest& request, const std::smatch&) { return Serve(request); });
}

HttpResponse ClickToCallService::Serve(const HttpRequest& request) const {
    if (configuration_.Authenticate(request) == nullptr)
        return HttpResponse::BasicChallenge("click-to-call");
    if (!IsSipAddress(request.QueryValue("phonenum")) ||
        !IsSipAddress(request.QueryValue("called")))
        return HttpResponse::Text(400, "phonenum and called, both SIP addresses\n");
    return HttpResponse::Text(200, "connecting\n");
}

}  // namespace labserver
