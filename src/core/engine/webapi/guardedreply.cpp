/*
 * Runs an endpoint's callable on the calling thread and turns whatever escapes it into an HTTP
 * reply on the same connection.
 */
#include "engine/webapi/guardedreply.h"

#include <exception>

#include "engine/webserver/ihttpserver.h"
#include "engine/webserver/runandwait.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"

namespace sdk::rest {

namespace {
orlisk::LogChannel channel(L"webapi");
}

bool GuardedReply(mdl::webserver::IHttpServer& server, mg_connection* conn,
                  const std::function<void()>& answer) {
    try {
        answer();
    } catch (const mdl::webserver::StoppingError&) {
        // Caught ahead of the general handlers, so a stopping server answers 503 even where this
        // type is also a std::exception.
        server.SendResponse(conn, 503);
    } catch (const std::exception& e) {
        ORLISK_LOG(channel, orlisk::sev::warning) << L"GuardedReply failed: " << e.what();
        server.SendResponse(conn, 500, mdl::webserver::ContentType::Text, "Internal error");
    } catch (...) {
        server.SendResponse(conn, 500, mdl::webserver::ContentType::Text, "Internal error");
    }
    return true;
}

}  // namespace sdk::rest
