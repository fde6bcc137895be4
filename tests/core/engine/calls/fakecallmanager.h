#pragma once

#include <functional>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/core/ilocalcallmanager.h"
#include "sip_manager/ua/isessionfactory.h"

namespace holdtest {

// The local call manager as a held call sees it: the session factory, a count of calls not on
// hold the test sets, and hold batches the test completes (Finish).
class FakeCallManager final : public mdl::ILocalCallManager {
public:
    explicit FakeCallManager(mdl::ISessionFactory& factory) : factory_(factory) {}

    unsigned int nonHeld = 0;
    std::vector<std::wstring> holdRequests;

    boost::signals2::connection ConnectCallCreated(CallSlot) override { return {}; }
    boost::signals2::connection ConnectCallTerminated(CallSlot) override { return {}; }
    unsigned int GetNonHoldedCallsCount() override { return nonHeld; }
    void HoldCalls(const std::wstring& name) override { holdRequests.push_back(name); }
    boost::signals2::connection ConnectHoldResult(std::function<void(bool)> slot) override {
        return holdResult_.connect(std::move(slot));
    }
    mdl::ISessionFactory& GetSessionFactory() override { return factory_; }

    // The batch of the last HoldCalls ends.
    void Finish(bool held) { holdResult_(held); }

private:
    mdl::ISessionFactory& factory_;
    boost::signals2::signal<void(bool)> holdResult_;
};

}  // namespace holdtest
