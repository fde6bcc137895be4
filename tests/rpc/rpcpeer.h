#pragma once

#include <string>
#include <vector>

namespace rpctest {

// The command line that runs the Python RPC peer (tests/rpc/peers/rpcpeer.py, on python3-thrift
// and the Python code generated from our interface descriptions) in `mode` with `arguments`.
std::vector<std::string> RpcPeerCommand(const std::string& mode,
                                        const std::vector<std::string>& arguments);

// The bytes of `text` as lower-case hex.
std::string Hex(const std::string& text);

}  // namespace rpctest
