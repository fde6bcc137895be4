#pragma once

#include <memory>

namespace mdl::request {

// One REST (or locally served) request of a manager, owned by the manager's request list from
// its creation until it has delivered its result. GUI thread.
class RequestObject : public std::enable_shared_from_this<RequestObject> {
public:
    RequestObject() = default;
    RequestObject(const RequestObject&) = delete;
    RequestObject& operator=(const RequestObject&) = delete;
    virtual ~RequestObject() = default;

    virtual void Execute() = 0;
};

}  // namespace mdl::request
