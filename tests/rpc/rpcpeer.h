#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/childprocess.h"

namespace rpctest {

// The command line that runs the Python RPC peer (tests/rpc/peers/rpcpeer.py, on python3-thrift
// and the Python code generated from our interface descriptions) in `mode` with `arguments`.
std::vector<std::string> RpcPeerCommand(const std::string& mode,
                                        const std::vector<std::string>& arguments);

// The peer playing the engine's RPC server on `port`, with `environment`; its log, output and
// ready marker in `folder`. Fails the test when it is not serving within ten seconds.
std::unique_ptr<testsupport::ChildProcess> StartEnginePeer(
    std::uint16_t port, const std::filesystem::path& folder,
    const std::map<std::string, std::string>& environment);

// The bytes of `text` as lower-case hex.
std::string Hex(const std::string& text);

}  // namespace rpctest
