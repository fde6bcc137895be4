#pragma once

#include <CivetServer.h>

#include <functional>

namespace mdl {
class IRemoteCallManager;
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
    // The account's calls, or null while there is no account; asked on the GUI thread, so a
    // request still running when the account goes finds no calls instead of a dead manager.
    using CallSource = std::function<mdl::IRemoteCallManager*()>;

    RemoteCallHandler(mdl::webserver::IHttpServer& server, CallSource calls);

    bool handleGet(CivetServer* civet, mg_connection* conn) override;
    bool handlePut(CivetServer* civet, mg_connection* conn) override;

private:
    mdl::webserver::IHttpServer& server_;
    CallSource calls_;
};

}  // namespace sdk::rest
