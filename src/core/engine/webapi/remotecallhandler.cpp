#include "engine/webapi/remotecallhandler.h"

#include "engine/core/iremotecallchannel.h"
#include "engine/core/iremotecallchannelmanager.h"
#include "engine/webapi/guardedreply.h"
#include "engine/webapi/remotecalltree.h"
#include "engine/webserver/ihttpserver.h"
#include "engine/webserver/prettyjson.h"
#include "engine/webserver/runandwait.h"
#include "orliskutils/textconversion.h"

namespace sdk::rest {

using mdl::webserver::ContentType;
using mdl::webserver::RunAndWait;

RemoteCallHandler::RemoteCallHandler(mdl::webserver::IHttpServer& server,
                                     mdl::IRemoteCallChannelManager& calls)
    : server_(server), calls_(calls) {}

bool RemoteCallHandler::handleGet(CivetServer*, mg_connection* conn) {
    return GuardedReply(server_, conn, [&] {
        std::string json;
        RunAndWait(*server_.GetThreadSwitcher(), [&] {
            boost::property_tree::wptree list;
            for (const auto& call : calls_.GetCalls())
                list.push_back({L"", RemoteCallTree(*call, RemoteCallForm::List)});
            // Without calls pages get an empty object, not the writer's empty string.
            if (list.empty()) {
                json = "{\n}\n";
                return;
            }
            boost::property_tree::wptree root;
            root.add_child(L"remoteCalls", list);
            json = mdl::webserver::PrettyJson(root);
        });
        server_.SendResponse(conn, 200, ContentType::Json, std::move(json));
    });
}

bool RemoteCallHandler::handlePut(CivetServer*, mg_connection* conn) {
    return GuardedReply(server_, conn, [&] {
        std::string id;
        if (!CivetServer::getParam(conn, "callId", id)) {
            server_.SendResponse(conn, 400, ContentType::Text,
                                 "callId and action params are required");
            return;
        }
        const auto wanted = orlisk::Utf8ToWideString(id);
        bool found = false;
        RunAndWait(*server_.GetThreadSwitcher(), [&] {
            for (const auto& call : calls_.GetCalls()) {
                if (call->GetCallId() != wanted) continue;
                found = true;
                call->PickUp();
                return;
            }
        });
        if (found)
            server_.SendResponse(conn, 200);
        else
            server_.SendResponse(conn, 404, ContentType::Text,
                                 "Didnt find call with specified call id");
    });
}

}  // namespace sdk::rest
