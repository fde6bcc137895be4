#include "faultinjector.h"

namespace labserver {

void FaultInjector::Arm(Fault fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(fault));
}

void FaultInjector::Clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::optional<FaultInjector::Fault> FaultInjector::Take(const HttpRequest& request) {
    std::lock_guard lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (!it->method.empty() && it->method != request.method) continue;
        if (request.path.rfind(it->pathPrefix, 0) != 0) continue;
        if (request.body.find(it->bodyContains) == std::string::npos) continue;
        Fault fault = *it;
        if (it->times > 0 && --it->times == 0) faults_.erase(it);
        return fault;
    }
    return std::nullopt;
}

}  // namespace labserver
