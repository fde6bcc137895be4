/*
 * Builds GET requests whose form depends on the address: with the account for the server's own
 * origins, without it elsewhere.
 */
#include "engine/contacts/guardedrequest.h"

#include "engine/http/ihttpaccount.h"
#include "engine/http/isserverorigin.h"

namespace mdl {

std::unique_ptr<HttpRequest<StoreMemPolicy>> MakeGuardedRequest(IHttpAccount& account,
                                                                const std::wstring& url) {
    if (IsServerOrigin(account, url)) {
        return std::make_unique<HttpRequest<StoreMemPolicy>>(account, url, nullptr, nullptr);
    }
    // Made from the HTTP manager alone, so the request is never given the account.
    return std::make_unique<HttpRequest<StoreMemPolicy>>(account.GetHttpManager(), url);
}

std::unique_ptr<HttpRequest<StoreMemPolicy>> MakeCardRequest(IHttpAccount& account,
                                                             const std::wstring& url) {
    auto request = MakeGuardedRequest(account, url);
    // Applies to the server's own origins too.
    request->RequireHttps();
    return request;
}

}  // namespace mdl
