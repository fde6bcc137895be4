/*
 * Runs a Thrift server on a thread of its own for the lifetime of the object. The constructor
 * picks a port, starts the thread and returns only once a connection succeeds, so a caller can
 * connect straight away. The destructor stops the server and then joins the thread.
 */
#include "loopbackrpcserver.h"

#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TSocket.h>

#include <stdexcept>

#include "rpc/idl/framedtransportfactory.h"
#include "rpc/idl/wireconfiguration.h"
#include "rpc/idl/wireprotocolfactory.h"
#include "support/freeport.h"
#include "support/waituntil.h"

namespace rpctest {

LoopbackRpcServer::LoopbackRpcServer(std::shared_ptr<rpc::MultiplexedProcessor> processor)
    : port_(testsupport::FreeLoopbackPort()) {
    server_ = std::make_shared<apache::thrift::server::TThreadedServer>(
        std::move(processor),
        std::make_shared<apache::thrift::transport::TServerSocket>(rpc::kLoopbackAddress, port_),
        std::make_shared<rpc::FramedTransportFactory>(),
        std::make_shared<rpc::WireProtocolFactory>());
    thread_ = std::thread([this] { server_->serve(); });
    const bool listening = testsupport::WaitUntil(
        [this] {
            // Each try uses a new socket, which closes when it leaves scope; a refused connection
            // only means that serve() is not listening yet.
            apache::thrift::transport::TSocket probe(rpc::kLoopbackAddress, port_);
            try {
                probe.open();
                return true;
            } catch (const apache::thrift::transport::TTransportException&) {
                return false;
            }
        },
        std::chrono::seconds(5));
    if (!listening) throw std::runtime_error("LoopbackRpcServer: the server does not listen");
}

LoopbackRpcServer::~LoopbackRpcServer() {
    // serve() blocks until the server is told to stop, so joining first would wait forever.
    server_->stop();
    thread_.join();
}

}  // namespace rpctest
