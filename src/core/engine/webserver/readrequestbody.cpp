/*
 * Sizes a buffer from the Content-Length header and fills it from the connection, checking the
 * limit before anything is allocated.
 */
#include "engine/webserver/readrequestbody.h"

#include <civetweb.h>

#include <cstdlib>

namespace mdl::webserver {

bool ReadRequestBody(mg_connection* conn, std::vector<unsigned char>& body, std::size_t limit) {
    const char* header = mg_get_header(conn, "Content-Length");
    if (!header || *header == '\0') return true;
    const long long length = std::atoll(header);
    if (length < 0 || static_cast<unsigned long long>(length) > limit) return false;
    body.assign(static_cast<std::size_t>(length), 0);
    std::size_t filled = 0;
    while (filled < body.size()) {
        // One call may deliver only part of the body, so reading goes on until it is full or
        // mg_read reports an end or error.
        const int got = mg_read(conn, body.data() + filled, body.size() - filled);
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace mdl::webserver
