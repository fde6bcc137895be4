#include "engine/webapi/apirequestproxyhandler.h"

#include <civetweb.h>

#include <any>
#include <boost/property_tree/json_parser.hpp>
#include <cstdint>
#include <sstream>
#include <vector>

#include "engine/http/ihttprequest.h"
#include "engine/rest/apirequestqueue.h"
#include "engine/rest/iapirequest.h"
#include "engine/rest/iapirequestqueue.h"
#include "engine/webapi/publishtree.h"
#include "engine/webserver/ihttpserver.h"
#include "engine/webserver/prettyjson.h"
#include "engine/webserver/readrequestbody.h"
#include "engine/webserver/runandwait.h"
#include "orliskutils/textconversion.h"

namespace sdk::rest {

namespace {

using mdl::webserver::ContentType;
using Tree = boost::property_tree::wptree;

const char* const kBadRequest = "Couldnt parse JSON obj or missing required params";

// The status of page input that cannot be sent; it takes no id.
constexpr int kRefused = 400;

// Process-wide, like the ids pages match events by; GUI thread only.
std::uint32_t requestCounter = 0;

std::string ErrorJson(const std::string& text) {
    Tree tree;
    tree.put(L"error", orlisk::Utf8ToWideString(text));
    return mdl::webserver::PrettyJson(tree);
}

boost::property_tree::ptree Parse(const std::string& document) {
    std::istringstream in(document);
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(in, tree);
    return tree;
}

// A header value with a line break or NUL would smuggle further headers into the request.
bool IsHeaderSafe(const std::string& value) {
    return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

}  // namespace

ApiRequestProxyHandler::ApiRequestProxyHandler(
    std::weak_ptr<mdl::webserver::IHttpServer> server, std::weak_ptr<mdl::IHttpManager> http,
    UrlCheck allowed, mdl::notifchannel::INotificationChannelManager& channels)
    : server_(std::move(server)),
      allowed_(std::move(allowed)),
      channels_(channels),
      queue_(mdl::qmxapi::MakeApiRequestQueue(std::move(http))) {}

ApiRequestProxyHandler::~ApiRequestProxyHandler() = default;

bool ApiRequestProxyHandler::handlePost(CivetServer*, mg_connection* conn) {
    const auto server = server_.lock();
    if (!server) {
        // No server to reply through: the same bytes, written here.
        const auto body = ErrorJson("internal error, http server not set");
        mg_printf(conn,
                  "HTTP/1.1 503 \r\nContent-Type: application/json\r\nContent-Length: %zu\r\n\r\n",
                  body.size());
        mg_write(conn, body.data(), body.size());
        return true;
    }
    std::vector<unsigned char> raw;
    if (!mdl::webserver::ReadRequestBody(conn, raw)) {
        server->SendResponse(conn, 413);
        return true;
    }
    const std::string document(raw.begin(), raw.end());
    if (document.empty()) {
        server->SendResponse(conn, 503, ContentType::Json, ErrorJson("Missing JSON obj"));
        return true;
    }
    Reply reply{kRefused, ErrorJson(kBadRequest)};
    try {
        Parse(document);
        mdl::webserver::RunAndWait(*server->GetThreadSwitcher(), [&] { reply = Send(document); });
    } catch (const mdl::webserver::StoppingError&) {
        server->SendResponse(conn, 503);
        return true;
    } catch (const std::exception&) {
        reply = {kRefused, ErrorJson(kBadRequest)};
    }
    server->SendResponse(conn, reply.status, ContentType::Json, std::move(reply.json));
    return true;
}

ApiRequestProxyHandler::Reply ApiRequestProxyHandler::Send(const std::string& document) {
    const auto tree = Parse(document);
    const auto url = orlisk::Utf8ToWideString(tree.get<std::string>("url"));
    const auto method = tree.get<std::string>("method");
    const auto body = tree.get<std::string>("body", "");
    const auto contentType = tree.get<std::string>("contentType", "");
    const auto accepts = tree.get<std::string>("accepts", "");
    static const std::map<std::string, void (mdl::qmxapi::IApiRequest::*)()> methods{
        {"GET", &mdl::qmxapi::IApiRequest::Get},
        {"POST", &mdl::qmxapi::IApiRequest::Post},
        {"PUT", &mdl::qmxapi::IApiRequest::Put},
        {"DELETE", &mdl::qmxapi::IApiRequest::Delete}};
    const auto send = methods.find(method);
    if (send == methods.end() || !IsHeaderSafe(contentType) || !IsHeaderSafe(accepts))
        return {kRefused, ErrorJson(kBadRequest)};
    if (!allowed_(url)) return {403, ErrorJson("url not allowed")};

    auto request = queue_->CreateRequest(url);
    request->ConnectOnCompleted([this](std::shared_ptr<mdl::qmxapi::IApiRequest>& done, long status,
                                       long transferCode,
                                       std::shared_ptr<mdl::IHttpRequest> exchange) {
        OnCompleted(done, status, transferCode, exchange);
    });
    const auto id = std::to_string(++requestCounter);
    request->SetUserData(id);
    request->SetBody(orlisk::Utf8ToWideString(contentType), body);
    if (!accepts.empty()) request->AddHeader(L"Accept", orlisk::Utf8ToWideString(accepts));
    ((*request).*(send->second))();
    pending_[id] = request;
    Tree reply;
    reply.put(L"requestId", orlisk::Utf8ToWideString(id));
    return {200, mdl::webserver::PrettyJson(reply)};
}

void ApiRequestProxyHandler::OnCompleted(const std::shared_ptr<mdl::qmxapi::IApiRequest>& request,
                                         long status, long transferCode,
                                         const std::shared_ptr<mdl::IHttpRequest>& exchange) {
    const auto id = std::any_cast<std::string>(request->GetUserData());
    // Kept alive until the signal that called us has returned.
    const auto keep = request;
    pending_.erase(id);
    Tree tree;
    tree.put(L"eventType", L"httpResponse");
    tree.put(L"requestId", orlisk::Utf8ToWideString(id));
    tree.put(L"responseCode", std::to_wstring(status));
    tree.put(L"curlCode", std::to_wstring(transferCode));
    tree.put(L"contents", orlisk::Utf8ToWideString(exchange ? exchange->GetResponseBody() : ""));
    PublishTree(channels_, "httpResponse", tree);
}

}  // namespace sdk::rest
