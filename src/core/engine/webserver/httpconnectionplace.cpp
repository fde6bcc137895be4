#include "engine/webserver/httpconnectionplace.h"

#include <sys/socket.h>

namespace mdl::webserver {

HttpConnectionPlace::HttpConnectionPlace(int socket)
    : socket_(socket), peer_(network::PeerProcess::Of(socket)) {}

void HttpConnectionPlace::cutOff() { ::shutdown(socket_, SHUT_RDWR); }

}  // namespace mdl::webserver
