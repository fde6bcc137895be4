/*
 * Ties a socket to its peer process and ends the connection by shutdown, leaving the descriptor
 * open for its owner to close.
 */
#include "engine/webserver/httpconnectionplace.h"

#include <sys/socket.h>

namespace mdl::webserver {

HttpConnectionPlace::HttpConnectionPlace(int socket, const network::PeerProcess& peer)
    : socket_(socket), peer_(peer) {}

void HttpConnectionPlace::cutOff() { ::shutdown(socket_, SHUT_RDWR); }

}  // namespace mdl::webserver
