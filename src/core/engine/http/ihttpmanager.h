#pragma once

#include <memory>
#include <string>

#include "engine/http/ihttprequest.h"

namespace mdl {

// Runs the engine's HTTP transfers. Lives on the thread that created it (the GUI thread).
class IHttpManager {
public:
    virtual ~IHttpManager() = default;

    // A request for `url` that reports through its signals and the completion notice only.
    virtual std::shared_ptr<IHttpRequest> CreateRequest(const std::wstring& url) = 0;

    // Abandons every transfer under way: each of their requests fails with
    // HttpManager::kAbandonedTransferCode and status 0, later, from the event loop.
    virtual void Reset() = 0;
};

}  // namespace mdl
