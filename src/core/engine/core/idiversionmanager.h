#pragma once

#include <string>

namespace mdl::diversion {

// The user's call diversion number, fetched through the account's REST queue; the reply and its
// failures are the manager's own. GUI thread.
class IDiversionManager {
public:
    virtual ~IDiversionManager() = default;

    virtual void RequestDiversion(const std::wstring& server, const std::wstring& domain,
                                  const std::wstring& userId, const std::wstring& ticket) = 0;
};

}  // namespace mdl::diversion
