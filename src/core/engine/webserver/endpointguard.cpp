/*
 * Forwards requests to the wrapped endpoint and writes a plain text refusal when the endpoint
 * returns false. An endpoint must therefore return true exactly when it has replied. HEAD and
 * PATCH are refused without asking it. The guard does not own the endpoint, which has to outlive
 * it.
 */
#include "engine/webserver/endpointguard.h"

#include <string>

namespace mdl::webserver {

// Any status but 404 gets the wording of 405, so callers pass only these two. The true result
// tells civetweb that the request is handled.
bool EndpointGuard::Refuse(mg_connection* conn, int status) {
    const std::string body = status == 404 ? "not found\n" : "method not allowed\n";
    const std::string reply =
        "HTTP/1.1 " + std::to_string(status) +
        (status == 404 ? " Not Found" : " Method Not Allowed") +
        "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
        (status == 405 ? "\r\nAllow: GET, POST, PUT, DELETE, OPTIONS" : "") + "\r\n\r\n" + body;
    mg_write(conn, reply.data(), reply.size());
    return true;
}

bool EndpointGuard::handleGet(CivetServer* server, mg_connection* conn) {
    // Refuse runs only when the endpoint returned false, so a request never gets two replies.
    return endpoint_->handleGet(server, conn) || Refuse(conn, 404);
}

bool EndpointGuard::handlePost(CivetServer* server, mg_connection* conn) {
    return endpoint_->handlePost(server, conn) || Refuse(conn, 405);
}

bool EndpointGuard::handlePut(CivetServer* server, mg_connection* conn) {
    return endpoint_->handlePut(server, conn) || Refuse(conn, 405);
}

bool EndpointGuard::handleDelete(CivetServer* server, mg_connection* conn) {
    return endpoint_->handleDelete(server, conn) || Refuse(conn, 405);
}

bool EndpointGuard::handleOptions(CivetServer* server, mg_connection* conn) {
    return endpoint_->handleOptions(server, conn) || Refuse(conn, 405);
}

bool EndpointGuard::handleHead(CivetServer*, mg_connection* conn) { return Refuse(conn, 405); }

bool EndpointGuard::handlePatch(CivetServer*, mg_connection* conn) { return Refuse(conn, 405); }

}  // namespace mdl::webserver
