#include "engine/webapi/audioservicehandler.h"

#include <exception>
#include <string_view>

#include "engine/webapi/systemservices.h"
#include "engine/webserver/ihttpserver.h"
#include "engine/webserver/prettyjson.h"
#include "engine/webserver/runandwait.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"

namespace sdk::rest {

namespace {
orlisk::LogChannel channel(L"webapi");

// Whether `uri` ends with `document`, or with it and a slash.
bool Names(std::string_view uri, std::string_view document) {
    if (uri.ends_with('/')) uri.remove_suffix(1);
    return uri.ends_with(document);
}
}  // namespace

AudioServiceHandler::AudioServiceHandler(SystemServices& services,
                                         mdl::webserver::IHttpServer& server)
    : services_(services), server_(server) {}

bool AudioServiceHandler::handleGet(CivetServer*, mg_connection* conn) {
    const char* uri = mg_get_request_info(conn)->local_uri;
    if (!uri) return false;
    const bool wantsDevices = Names(uri, "/api/system/audio/devices");
    if (!wantsDevices && !Names(uri, "/api/system/audio/info")) return false;
    std::string json;
    try {
        mdl::webserver::RunAndWait(*server_.GetThreadSwitcher(), [&] {
            boost::property_tree::wptree tree;
            if (wantsDevices)
                services_.FillDevices(tree);
            else
                services_.FillInfo(tree);
            json = mdl::webserver::PrettyJson(tree);
        });
    } catch (const mdl::webserver::StoppingError&) {
        server_.SendResponse(conn, 503);
        return true;
    } catch (const std::exception& e) {
        ORLISK_LOG(channel, orlisk::sev::warning)
            << L"AudioServiceHandler::handleGet left unanswered: " << e.what();
        return false;
    }
    server_.SendResponse(conn, 200, mdl::webserver::ContentType::Json, std::move(json));
    return true;
}

}  // namespace sdk::rest
