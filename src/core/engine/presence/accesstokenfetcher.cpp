#include "engine/presence/accesstokenfetcher.h"

#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "engine/http/ihttprequest.h"
#include "engine/presence/resturl.h"
#include "engine/rest/iapiaccess.h"
#include "engine/rest/iapirequest.h"
#include "engine/rest/iapirequestqueue.h"
#include "orliskutils/textconversion.h"

namespace mdl::moxtra {

namespace {

namespace ptree = boost::property_tree;

constexpr int kContactArea = 3;

bool IsSuccess(long status, long transfer) {
    return transfer == 0 && status >= 200 && status <= 299;
}

std::optional<ptree::ptree> ReadJson(const std::string& utf8Json) {
    try {
        std::istringstream in(utf8Json);
        ptree::ptree tree;
        ptree::read_json(in, tree);
        return tree;
    } catch (const ptree::ptree_error&) {
        return std::nullopt;
    }
}

std::wstring Text(const ptree::ptree& tree, const char* name) {
    return orlisk::Utf8ToWideString(tree.get<std::string>(name));
}

std::wstring Optional(const ptree::ptree& tree, const char* name) {
    return orlisk::Utf8ToWideString(tree.get<std::string>(name, ""));
}

}  // namespace

AccessTokenFetcher::AccessTokenFetcher(std::weak_ptr<qmxapi::IApiAccess> access,
                                       std::shared_ptr<qmxapi::IApiRequestQueue> queue)
    : access_(std::move(access)), queue_(std::move(queue)) {}

void AccessTokenFetcher::Start() { Request(Step::Credentials); }

void AccessTokenFetcher::Request(Step step) {
    if (request_) return;
    const auto access = access_.lock();
    if (!access) return;
    const std::wstring url = request::RestUrl(access->GetServerAddress(), L"collaboration",
                                              {access->GetDomain(), access->GetUserId()}) +
                             (step == Step::Credentials ? L"/credentials" : L"/accessToken");
    request_ = queue_->CreateRequest(url, kContactArea);
    request_->AddHeader(L"Accept", L"application/json");
    // Held weakly: a fetcher replaced or gone drops its late answers.
    request_->ConnectOnCompleted(
        [weak = weak_from_this(), step](std::shared_ptr<qmxapi::IApiRequest>&, long status,
                                        long transfer, std::shared_ptr<IHttpRequest> http) {
            if (auto self = weak.lock()) self->OnAnswer(step, status, transfer, http);
        });
    request_->Get();
}

void AccessTokenFetcher::OnAnswer(Step step, long status, long transfer,
                                  const std::shared_ptr<IHttpRequest>& httpRequest) {
    const auto self = shared_from_this();
    request_.reset();
    const std::string body = httpRequest ? httpRequest->GetResponseBody() : std::string();
    result_.responseCode = status;
    result_.curlCode = transfer;
    if (!IsSuccess(status, transfer)) {
        result_.responseBody = body;
        Report();
        return;
    }
    if (step == Step::Credentials) {
        result_.credentials = ReadCredentials(body);
        if (result_.credentials) {
            Request(Step::AccessToken);
            return;
        }
    } else {
        result_.accessToken = ReadAccessToken(body);
    }
    // No body of a 2xx answer is kept: it holds (or may hold) the secrets.
    result_.parseFailed =
        !result_.credentials || (step == Step::AccessToken && !result_.accessToken);
    Report();
}

void AccessTokenFetcher::Report() { signal_(shared_from_this(), result_); }

std::optional<Credentials> AccessTokenFetcher::ReadCredentials(const std::string& utf8Json) {
    const auto tree = ReadJson(utf8Json);
    if (!tree) return std::nullopt;
    try {
        Credentials c;
        c.clientId = Text(*tree, "clientId");
        c.clientSecret = Text(*tree, "clientSecret");
        c.orgId = Text(*tree, "orgId");
        c.apiUrl = Optional(*tree, "apiUrl");
        c.appUrl = Optional(*tree, "appUrl");
        c.jsUrl = Optional(*tree, "jsUrl");
        c.wssUrl = Optional(*tree, "wssUrl");
        c.mode = Text(*tree, "mode");
        return c;
    } catch (const ptree::ptree_error&) {
        return std::nullopt;
    }
}

std::optional<AccessToken> AccessTokenFetcher::ReadAccessToken(const std::string& utf8Json) {
    const auto tree = ReadJson(utf8Json);
    if (!tree) return std::nullopt;
    try {
        AccessToken t;
        t.accessToken = Text(*tree, "access_token");
        t.tokenType = Text(*tree, "token_type");
        t.scope = Text(*tree, "scope");
        t.expiresIn = tree->get<int>("expires_in");
        return t;
    } catch (const ptree::ptree_error&) {
        return std::nullopt;
    }
}

}  // namespace mdl::moxtra
