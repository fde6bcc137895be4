#pragma once

#include "platform/iconnectionplace.h"

namespace mdl::webserver {

// One connection to the local web server, as the server's connection slots see it: its socket
// and the local process at the other end. Any thread.
class HttpConnectionPlace final : public network::IConnectionPlace {
public:
    // `peer`: the process at the other end of `socket`.
    HttpConnectionPlace(int socket, const network::PeerProcess& peer);

    const network::PeerProcess& peer() const override { return peer_; }
    void cutOff() override;
    int Socket() const { return socket_; }

private:
    const int socket_;
    const network::PeerProcess peer_;
};

}  // namespace mdl::webserver
