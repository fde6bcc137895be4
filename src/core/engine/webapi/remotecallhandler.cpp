/*
 * Answers the remote call requests that civetweb hands over on its workers. Each handler runs
 * inside GuardedReply, goes through RunAndWait to reach the calls, and lets that step fill locals
 * of the worker. The reply is then sent from those locals outside the step, so a slow client does
 * not hold up the thread that owns the calls.
 */
#include "engine/webapi/remotecallhandler.h"

#include <utility>
#include <vector>

#include "engine/core/iremotecallchannel.h"
#include "engine/core/iremotecallmanager.h"
#include "engine/webapi/guardedreply.h"
#include "engine/webapi/remotecalltree.h"
#include "engine/webserver/ihttpserver.h"
#include "engine/webserver/prettyjson.h"
#include "engine/webserver/runandwait.h"
#include "orliskutils/textconversion.h"

namespace sdk::rest {

using mdl::webserver::ContentType;
using mdl::webserver::RunAndWait;

namespace {

// Asks the source anew for each request and reads a null manager as an empty list, so neither
// handler needs a null check.
std::vector<mdl::IRemoteCallManager::CallPtr> CurrentCalls(
    const RemoteCallHandler::CallSource& source) {
    const mdl::IRemoteCallManager* calls = source();
    return calls ? calls->GetRemoteCalls() : std::vector<mdl::IRemoteCallManager::CallPtr>();
}

}  // namespace

RemoteCallHandler::RemoteCallHandler(mdl::webserver::IHttpServer& server, CallSource calls)
    : server_(server), calls_(std::move(calls)) {}

bool RemoteCallHandler::handleGet(CivetServer*, mg_connection* conn) {
    return GuardedReply(server_, conn, [&] {
        std::string json;
        RunAndWait(*server_.GetThreadSwitcher(), [&] {
            boost::property_tree::wptree list;
            // A property tree writes children with empty keys as a JSON array, hence the empty
            // name of each element.
            for (const auto& call : CurrentCalls(calls_))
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
        // A request without callId is refused here, before the GUI thread is troubled.
        if (!CivetServer::getParam(conn, "callId", id)) {
            server_.SendResponse(conn, 400, ContentType::Text,
                                 "callId and action params are required");
            return;
        }
        const auto wanted = orlisk::Utf8ToWideString(id);
        bool found = false;
        RunAndWait(*server_.GetThreadSwitcher(), [&] {
            for (const auto& call : CurrentCalls(calls_)) {
                if (call->GetCallId() != wanted) continue;
                found = true;
                // The first match ends the search. The 200 that follows says the call was found
                // and PickUp was called, not how the pickup went.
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
