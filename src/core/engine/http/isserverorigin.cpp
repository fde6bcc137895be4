#include "engine/http/isserverorigin.h"

#include "engine/http/ihttpaccount.h"
#include "engine/http/serverorigins.h"

namespace mdl {

bool IsServerOrigin(IHttpAccount& account, const std::wstring& url) {
    return account.GetServerOrigins().Contains(url);
}

}  // namespace mdl
