#pragma once

#include <CivetServer.h>

namespace mdl::webserver {
class IHttpServer;
}

namespace sdk::rest {

class SystemServices;

// "/api/system/audio/*": GET ".../devices" and ".../info" (a trailing slash allowed) answer the
// audio documents, built on the GUI thread where the sound settings change. Any other path or
// method, and a document that cannot be read, are left to civetweb.
class AudioServiceHandler final : public CivetHandler {
public:
    AudioServiceHandler(SystemServices& services, mdl::webserver::IHttpServer& server);

    bool handleGet(CivetServer* civet, mg_connection* conn) override;

private:
    SystemServices& services_;
    mdl::webserver::IHttpServer& server_;
};

}  // namespace sdk::rest
