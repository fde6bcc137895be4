#include "rpc/server/servereventrouter.h"

#include "rpc/server/rpcserver.h"

namespace api {

void ServerEventRouter::preServe() { server_.onStarted(); }

}  // namespace api
