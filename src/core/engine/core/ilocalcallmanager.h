#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

namespace mdl {

class ILocalCallChannel;
class ISessionFactory;

// The account's calls on this computer. Its signals run on the GUI thread.
class ILocalCallManager {
public:
    using CallSlot = std::function<void(const std::shared_ptr<ILocalCallChannel>&)>;

    virtual ~ILocalCallManager() = default;

    // After a call was added.
    virtual boost::signals2::connection ConnectCallCreated(CallSlot slot) = 0;
    // When a call has ended and is being removed.
    virtual boost::signals2::connection ConnectCallTerminated(CallSlot slot) = 0;

    // The listed calls that are not held by this side (nor failed or ending).
    virtual unsigned int GetNonHoldedCallsCount() = 0;
    // Holds every listed call but the one named, as one batch; the hold-result signal tells
    // whether all of them went on hold.
    virtual void HoldCalls(const std::wstring& name) = 0;
    virtual boost::signals2::connection ConnectHoldResult(std::function<void(bool)> slot) = 0;
    // The account's session factory, which calls use for their extra SIP legs.
    virtual ISessionFactory& GetSessionFactory() = 0;
};

}  // namespace mdl
