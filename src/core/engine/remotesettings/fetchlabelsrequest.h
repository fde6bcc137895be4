#pragma once

#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "engine/core/iphonelabelmanager.h"
#include "engine/rest/requestobject.h"

namespace mdl {
class IHttpRequest;
}

namespace mdl::qmxapi {
class IApiRequest;
}

namespace mdl::labels {

class PhoneLabelManager;

// One fetch of the phone labels: delivers (status, labels read) once, then leaves the manager's
// request list, which destroys it. GUI thread.
class FetchLabelsRequest final : public request::RequestObject {
public:
    FetchLabelsRequest(PhoneLabelManager& manager, const std::wstring& url);

    void Execute() override;
    IPhoneLabelManager::Connection Connect(IPhoneLabelManager::FetchSlot slot);

private:
    void OnCompleted(long status, const std::shared_ptr<IHttpRequest>& httpRequest);

    PhoneLabelManager& manager_;
    std::shared_ptr<qmxapi::IApiRequest> request_;
    boost::signals2::signal<void(long, IPhoneLabelManager::Labels&)> result_;
};

}  // namespace mdl::labels
