#pragma once

#include <functional>

struct mg_connection;

namespace mdl::webserver {
class IHttpServer;
}

namespace sdk::rest {

// Runs an endpoint's answer; whatever it throws is answered for it: 503 while the server stops,
// else 500 "Internal error" as text, so no worker leaves a client without a reply. Returns true
// (the request is handled).
bool GuardedReply(mdl::webserver::IHttpServer& server, mg_connection* conn,
                  const std::function<void()>& answer);

}  // namespace sdk::rest
