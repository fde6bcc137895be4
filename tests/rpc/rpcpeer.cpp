#include "rpcpeer.h"

#include <chrono>

#include "support/waituntil.h"

namespace rpctest {

std::vector<std::string> RpcPeerCommand(const std::string& mode,
                                        const std::vector<std::string>& arguments) {
    // The system's interpreter: it is the one python3-thrift is installed for.
    std::vector<std::string> argv{"/usr/bin/python3", DIALCRAFT_RPC_PEER, DIALCRAFT_RPC_PY, mode};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

std::unique_ptr<testsupport::ChildProcess> StartEnginePeer(
    std::uint16_t port, const std::filesystem::path& folder,
    const std::map<std::string, std::string>& environment) {
    const auto ready = folder / "peer.ready";
    std::filesystem::remove(ready);
    std::filesystem::remove(folder / "peer.out");
    auto peer = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
        .argv = RpcPeerCommand("engine", {std::to_string(port), ready.string()}),
        .logFile = folder / "peer.log",
        .outputFile = folder / "peer.out",
        .environment = environment});
    if (!testsupport::WaitUntil([&] { return std::filesystem::exists(ready); },
                                std::chrono::seconds(10)))
        peer->Fail("the engine peer did not start");
    return peer;
}

std::string Hex(const std::string& text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : text) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xf];
    }
    return hex;
}

}  // namespace rpctest
