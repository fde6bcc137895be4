#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/core/iremotecallmanager.h"

namespace testsupport {

// The account's calls on other devices as a test arranges them; `Create` and `Terminate` raise
// the signals the server's dialog state would. `broken` makes the list fail. It has no
// click-to-call address.
class FakeRemoteCallManager final : public mdl::IRemoteCallManager {
public:
    using Call = CallPtr;

    std::vector<Call> calls;
    bool broken = false;

    bool RequestClickToCall(const sip::NameAddr&, const sip::NameAddr&) override { return false; }
    Connection ConnectClickToCallResult(std::function<void(int)>) override {
        return std::make_shared<boost::signals2::scoped_connection>();
    }
    std::vector<Call> GetRemoteCalls() const override {
        if (broken) throw std::runtime_error("the call list is gone");
        return calls;
    }
    Connection ConnectOnRemoteCallCreated(CallSlot slot) override {
        return std::make_shared<boost::signals2::scoped_connection>(created_.connect(slot));
    }
    Connection ConnectOnRemoteCallTerminated(CallSlot slot) override {
        return std::make_shared<boost::signals2::scoped_connection>(terminated_.connect(slot));
    }

    void Create(const Call& call) {
        calls.push_back(call);
        created_(call);
    }
    void Terminate(const Call& call) {
        std::erase(calls, call);
        terminated_(call);
    }

private:
    boost::signals2::signal<void(const Call&)> created_;
    boost::signals2::signal<void(const Call&)> terminated_;
};

}  // namespace testsupport
