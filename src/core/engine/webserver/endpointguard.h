#pragma once

#include <CivetServer.h>

namespace mdl::webserver {

// Stands in front of an endpoint for civetweb: what the endpoint leaves unanswered is answered
// here, a GET (a path under the endpoint it does not know) with 404 and any other method with
// 405, so that civetweb's own file handling (folder listings, uploads behind a password
// challenge) never sees an API path.
class EndpointGuard final : public CivetHandler {
public:
    explicit EndpointGuard(CivetHandler* endpoint) : endpoint_(endpoint) {}

    bool handleGet(CivetServer* server, mg_connection* conn) override;
    bool handlePost(CivetServer* server, mg_connection* conn) override;
    bool handlePut(CivetServer* server, mg_connection* conn) override;
    bool handleDelete(CivetServer* server, mg_connection* conn) override;
    bool handleOptions(CivetServer* server, mg_connection* conn) override;
    bool handleHead(CivetServer* server, mg_connection* conn) override;
    bool handlePatch(CivetServer* server, mg_connection* conn) override;

private:
    static bool Refuse(mg_connection* conn, int status);

    CivetHandler* const endpoint_;
};

}  // namespace mdl::webserver
