#pragma once

#include <cstddef>
#include <vector>

struct mg_connection;

namespace mdl::webserver {

// Reads the request's raw body into `body` (unchanged when the request has none), at most
// `limit` bytes. False when the body is longer than that: the caller answers 413. Bytes the
// client announced but never sent stay zero.
bool ReadRequestBody(mg_connection* conn, std::vector<unsigned char>& body,
                     std::size_t limit = std::size_t{1} << 20);

}  // namespace mdl::webserver
