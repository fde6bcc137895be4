/*
 * Reads one request parameter through CivetServer and converts its UTF-8 bytes to wide text.
 */
#include "engine/webapi/queryparam.h"

#include <CivetServer.h>

#include "orliskutils/textconversion.h"

namespace sdk::rest {

std::wstring QueryParam(mg_connection* conn) {
    std::string query;
    CivetServer::getParam(conn, "query", query);
    return orlisk::Utf8ToWideString(query);
}

}  // namespace sdk::rest
