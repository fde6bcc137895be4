#pragma once

#include <string>

struct mg_connection;

namespace sdk::rest {

// The request's "query" parameter, from a form body when it has one, else from the query
// string; empty when missing. Bytes that are not UTF-8 are skipped.
std::wstring QueryParam(mg_connection* conn);

}  // namespace sdk::rest
