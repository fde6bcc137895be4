#pragma once

#include <memory>
#include <string>

#include "engine/http/httprequest.h"
#include "engine/http/storemempolicy.h"

namespace mdl {

class IHttpAccount;

// A GET of `url` that carries the account's credentials or ticket only when the address is one
// of the server's own origins, and goes bare anywhere else: card and picture addresses come
// from presence documents and other cards, which anyone can write.
std::unique_ptr<HttpRequest<StoreMemPolicy>> MakeGuardedRequest(IHttpAccount& account,
                                                                const std::wstring& url);

}  // namespace mdl
