#include "rpcpeer.h"

namespace rpctest {

std::vector<std::string> RpcPeerCommand(const std::string& mode,
                                        const std::vector<std::string>& arguments) {
    // The system's interpreter: it is the one python3-thrift is installed for.
    std::vector<std::string> argv{"/usr/bin/python3", DIALCRAFT_RPC_PEER, DIALCRAFT_RPC_PY, mode};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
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
