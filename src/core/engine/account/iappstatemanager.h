#pragma once

#include <functional>
#include <memory>

#include <boost/signals2/connection.hpp>

namespace mdl {

class ICallControl;

// The account-wide user-interface state: the one call being transferred, so that any row,
// contact or typed number can offer itself as its target, and the notice that the user placed a
// call. Used on the GUI thread.
class IAppStateManager {
public:
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;
    using Slot = std::function<void()>;

    virtual ~IAppStateManager() = default;

    // Records `call` as the call being transferred and tells the set listeners; false, with
    // nothing changed, while another call is recorded. The record goes when the call ends.
    virtual bool SetTransferCall(ICallControl* call) = 0;
    // A target was chosen for the recorded call, which stays recorded.
    virtual void FireTransferTargetChosen() = 0;
    // Forgets the recorded call (the transfer was cancelled) and tells the cleared listeners.
    virtual void ClearTransferCall() = 0;
    // The recorded call, or null.
    virtual ICallControl* GetTransferCall() const = 0;

    virtual Connection ConnectTransferCallSet(Slot slot) = 0;
    virtual Connection ConnectTransferTargetChosen(Slot slot) = 0;
    virtual Connection ConnectTransferCallCleared(Slot slot) = 0;

    // The user interface placed a call (a dial, a call-back from the history); the listeners
    // bring the calls into view.
    virtual void NotifyCallPlaced() = 0;
    virtual Connection ConnectCallPlaced(Slot slot) = 0;
};

}  // namespace mdl
