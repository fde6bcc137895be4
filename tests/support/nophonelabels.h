#pragma once

#include <memory>
#include <string>

#include "engine/core/iphonelabelmanager.h"

namespace testsupport {

// A phone label manager with no labels to fetch: each fetch is accepted and never completes.
class NoPhoneLabels final : public mdl::labels::IPhoneLabelManager {
public:
    std::shared_ptr<void> FetchPhoneLabels(const std::wstring&, Completion) override {
        return std::make_shared<int>(0);
    }
};

}  // namespace testsupport
