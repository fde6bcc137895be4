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

// The same for a card or a picture, over https only: what anyone on the way could read or
// change in the clear becomes part of a contact and stays in its cache.
std::unique_ptr<HttpRequest<StoreMemPolicy>> MakeCardRequest(IHttpAccount& account,
                                                             const std::wstring& url);

}  // namespace mdl
