#pragma once

#include <memory>
#include <vector>

#include "engine/rest/requestobject.h"

namespace mdl::request {

// The requests a manager has in flight. The list owns them: a request removes itself once it
// has delivered, and destroying the manager drops every pending request with its result.
// GUI thread.
class ManagerObject {
public:
    ManagerObject() = default;
    ManagerObject(const ManagerObject&) = delete;
    ManagerObject& operator=(const ManagerObject&) = delete;
    virtual ~ManagerObject() = default;

    void AddRequest(std::shared_ptr<RequestObject> request);
    // Erases the first entry holding `request`; nothing when none does.
    void RemoveRequest(const RequestObject* request);
    // Drops every pending request; none of them reports.
    void ClearRequests() { requests_.clear(); }

private:
    std::vector<std::shared_ptr<RequestObject>> requests_;
};

}  // namespace mdl::request
