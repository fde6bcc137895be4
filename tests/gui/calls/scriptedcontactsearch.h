#pragma once

#include <boost/signals2/signal.hpp>
#include <string>
#include <vector>

#include "engine/core/icontactsearch.h"

namespace testsupport {

// The local contact store as a call row's lookup sees it: records the numbers it was asked for
// and answers when the test says so, echoing whatever number text the test gives.
class ScriptedContactSearch final : public mdl::IContactSearch {
public:
    explicit ScriptedContactSearch(std::vector<std::wstring>& asked) : asked_(asked) {}
    void LookupNumber(const std::wstring& number) override { asked_.push_back(number); }
    boost::signals2::connection ConnectLookupSuccess(const SuccessSlot& slot) override {
        return success.connect(slot);
    }
    boost::signals2::connection ConnectLookupFailure(const FailureSlot& slot) override {
        return failure.connect(slot);
    }

    boost::signals2::signal<void(const std::wstring&, unsigned, const Results&)> success;
    boost::signals2::signal<void(const std::wstring&, const std::wstring&, int)> failure;

private:
    std::vector<std::wstring>& asked_;
};

}  // namespace testsupport
