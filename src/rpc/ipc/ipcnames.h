#pragma once

#include <cstdint>
#include <string>

namespace varno::priv {

// The names of one channel's shared objects: channel name C and service id S give
// C_S_listen, C_S_accept, the handshake C_S_ipc_mem and each connection's buffers C_S_N_ipc_mem,
// each followed by the session suffix so that only processes of this user meet. Channel names
// come from local clients: only letters, digits, ".", "_" and "-" and at most 200 bytes pass,
// so a name can neither leave the shared-memory directory nor grow without bound. A value.
class IpcNames {
public:
    // Throws TTransportException NOT_OPEN for a channel name that does not pass.
    IpcNames(const std::string& channel, std::uint32_t serviceId);

    static bool IsValidChannel(const std::string& channel);

    std::string Listen() const { return prefix_ + "_listen" + suffix_; }
    std::string Accept() const { return prefix_ + "_accept" + suffix_; }
    std::string Handshake() const { return prefix_ + "_ipc_mem" + suffix_; }
    std::string Buffers(std::uint32_t connection) const {
        return prefix_ + "_" + std::to_string(connection) + "_ipc_mem" + suffix_;
    }

    static constexpr std::size_t kMaxChannelLength = 200;
    // The handshake object: the connection number, then the client's acknowledgement word.
    static constexpr std::size_t kHandshakeSize = 8;

private:
    std::string prefix_;
    std::string suffix_;
};

}  // namespace varno::priv
