#pragma once

namespace orlisk {
class LogChannel;
}

namespace api {

// The log channel "rpc" of the engine's RPC server and its event channels.
const orlisk::LogChannel& RpcLog();

}  // namespace api
