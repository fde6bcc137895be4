/*
 * Assembles what serves one connection: a call service handler and an engine handler under one id,
 * subscribed to the engine's signals and registered by name in a multiplexed processor. The
 * processors share ownership of the handlers, so these last at least as long as the connection's
 * processor. The result is wrapped in a processor that shares the client connection with the
 * engine handler.
 */
#include "rpc/server/processorfactory.h"

#include <thrift/transport/TTransportException.h>

#include "engine/webserver/runandwait.h"
#include "rpc/idl/CallService.h"
#include "rpc/idl/RpcEngine.h"
#include "rpc/idl/multiplexedprocessor.h"
#include "rpc/server/callservicehandler.h"
#include "rpc/server/clientconnection.h"
#include "rpc/server/clientsocket.h"
#include "rpc/server/enginehandler.h"
#include "rpc/server/startdeadlineprocessor.h"

namespace api {

ProcessorFactory::ProcessorFactory(RpcServer& server, const RpcServices& services,
                                   IThreadSwitcher& switcher)
    : server_(server), services_(services), switcher_(switcher) {}

std::shared_ptr<apache::thrift::TProcessor> ProcessorFactory::getProcessor(
    const apache::thrift::TConnectionInfo& connection) {
    const std::uint32_t id = ++connectionCounter_;
    auto processor = std::make_shared<rpc::MultiplexedProcessor>();
    auto callService = CallServiceHandler::create(id, services_, switcher_);
    processor->registerProcessor(
        "CallService", std::make_shared<varno::remoting::CallServiceProcessor>(callService));
    auto client = std::make_shared<ClientConnection>(
        std::dynamic_pointer_cast<ClientSocket>(connection.transport));
    auto engine = std::make_shared<EngineHandler>(server_, id, services_, callService, client);
    // The engine's signals take new slots on their own thread only.
    try {
        // Blocks the server's thread until both handlers are subscribed, so no request is served
        // before that. The lambda captures locals by reference and relies on this wait.
        mdl::webserver::RunAndWait(switcher_, [&] {
            callService->connectSlots();
            engine->connectAccount();
        });
    } catch (const mdl::webserver::StoppingError&) {
        // Stopping: the server closes this connection and goes on to its end.
        throw apache::thrift::transport::TTransportException(
            apache::thrift::transport::TTransportException::CLIENT_DISCONNECT, "stopping");
    }
    processor->registerProcessor(
        "RpcEngine", std::make_shared<varno::remoting::priv::RpcEngineProcessor>(engine));
    // The engine handler marks this same client object as started, which is how the wrapper can
    // learn of a completed start.
    return std::make_shared<StartDeadlineProcessor>(std::move(processor), std::move(client));
}

}  // namespace api
