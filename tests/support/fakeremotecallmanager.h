#pragma once

#include <memory>
#include <stdexcept>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/core/iremotecallchannelmanager.h"

namespace testsupport {

// The account's calls on other devices as a test arranges them; `Create` and `Terminate` raise
// the signals the server's dialog state would. `broken` makes the list fail.
class FakeRemoteCallManager final : public mdl::IRemoteCallChannelManager {
public:
    using Call = std::shared_ptr<mdl::IRemoteCallChannel>;

    std::vector<Call> calls;
    bool broken = false;

    std::vector<Call> GetCalls() const override {
        if (broken) throw std::runtime_error("the call list is gone");
        return calls;
    }
    Connection ConnectCallCreated(CallSlot slot) override {
        return std::make_shared<boost::signals2::scoped_connection>(created_.connect(slot));
    }
    Connection ConnectCallTerminated(CallSlot slot) override {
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
