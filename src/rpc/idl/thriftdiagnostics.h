#pragma once

namespace rpc {

// Sends every diagnostic text of Thrift in the process (servers, sockets, processors) to the
// log channel "thrift" instead of standard error. Idempotent; any thread.
void RouteThriftDiagnostics();

}  // namespace rpc
