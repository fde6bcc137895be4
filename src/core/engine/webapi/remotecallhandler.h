#pragma once

#include <CivetServer.h>

namespace mdl {
class IRemoteCallChannelManager;
}
namespace mdl::webserver {
class IHttpServer;
}

namespace sdk::rest {

// "/api/remotecalls": GET lists the calls on the user's other devices, PUT with "callId" pulls
// one over to this computer. Other methods are left to civetweb. The calls are read and picked
// up on the GUI thread, since the engine changes them there.
class RemoteCallHandler final : public CivetHandler {
public:
    RemoteCallHandler(mdl::webserver::IHttpServer& server, mdl::IRemoteCallChannelManager& calls);

    bool handleGet(CivetServer* civet, mg_connection* conn) override;
    bool handlePut(CivetServer* civet, mg_connection* conn) override;

private:
    mdl::webserver::IHttpServer& server_;
    mdl::IRemoteCallChannelManager& calls_;
};

}  // namespace sdk::rest
