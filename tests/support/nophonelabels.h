#pragma once

#include <memory>
#include <string>

#include "engine/core/iphonelabelmanager.h"

namespace testsupport {

// A phone label manager with no labels to fetch: each fetch is accepted and never completes;
// there are no labels.
class NoPhoneLabels final : public mdl::labels::IPhoneLabelManager {
public:
    Connection FetchLabels(const std::wstring&, FetchSlot) override {
        return std::make_shared<boost::signals2::scoped_connection>();
    }
    const Labels& GetLabels() override { return none_; }
    std::shared_ptr<mdl::labels::IPhoneLabel> FindLabel(const std::wstring&) override {
        return nullptr;
    }

private:
    const Labels none_;
};

}  // namespace testsupport
