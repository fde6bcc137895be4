#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "engine/core/idiversionmanager.h"
#include "engine/presence/diversionmapping.h"

namespace mdl::diversion {

// The user's activity-diversion mappings on the server: fetched and replaced as a whole on the
// callers' request; the server's answer, not the list sent, becomes the list held. Only HTTP 200
// counts as success; a failure keeps the list held. GUI thread.
class IDiversionMappingManager {
public:
    using Mappings = std::vector<DiversionMapping>;
    using StatusSlot = IDiversionManager::StatusSlot;
    using Connection = IDiversionManager::Connection;

    virtual ~IDiversionMappingManager() = default;

    virtual const Mappings& GetMappings() const = 0;
    virtual Connection ConnectFetchStatus(StatusSlot slot) = 0;
    virtual void FetchMappings(const std::wstring& server, const std::wstring& domain,
                               const std::wstring& userId, const std::wstring& ticket) = 0;
    virtual RequestStatus GetFetchStatus() const = 0;
    virtual Connection ConnectSetStatus(StatusSlot slot) = 0;
    virtual void SetMappings(const std::wstring& server, const std::wstring& domain,
                             const std::wstring& userId, const std::wstring& ticket,
                             const Mappings& mappings) = 0;
    virtual RequestStatus GetSetStatus() const = 0;
    virtual Connection ConnectMappingsChanged(std::function<void(const Mappings&)> slot) = 0;
};

}  // namespace mdl::diversion
