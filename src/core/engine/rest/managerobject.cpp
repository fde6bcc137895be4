#include "engine/rest/managerobject.h"

#include <algorithm>

namespace mdl::request {

void ManagerObject::AddRequest(std::shared_ptr<RequestObject> request) {
    requests_.push_back(std::move(request));
}

void ManagerObject::RemoveRequest(const RequestObject* request) {
    const auto it = std::find_if(requests_.begin(), requests_.end(),
                                 [request](const auto& held) { return held.get() == request; });
    if (it != requests_.end()) requests_.erase(it);
}

}  // namespace mdl::request
