#pragma once

#include <string>

namespace mdl {

class IHttpAccount;

// Whether `url` is one of the account's own server origins, the only places its credentials
// and tickets may go. Addresses learnt from presence documents, vCards or chat are asked here
// before anything secret is attached to a request for them.
bool IsServerOrigin(IHttpAccount& account, const std::wstring& url);

}  // namespace mdl
