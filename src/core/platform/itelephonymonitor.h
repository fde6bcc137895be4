#pragma once

#include <functional>
#include <memory>

namespace boost::signals2 {
class scoped_connection;
}

namespace mdl::telephony {

// The state of a telephone call held outside the program (another telephony device of the
// computer); the local call manager holds its own calls while one is active.
enum TelephonyCallState {
    Idle = 0,
    Ringing = 1,
    OffHook = 2,
};

// The platform's source of such call states. Owned by the local call manager; signals on the GUI
// thread.
class ITelephonyMonitor {
public:
    using Handler = std::function<void(const TelephonyCallState&)>;

    ITelephonyMonitor();
    virtual ~ITelephonyMonitor();
    ITelephonyMonitor(const ITelephonyMonitor&) = delete;
    ITelephonyMonitor& operator=(const ITelephonyMonitor&) = delete;

    // The handler stays connected while a copy of the handle lives.
    std::shared_ptr<boost::signals2::scoped_connection> ConnectOnCallStateChanged(Handler handler);

private:
    struct Signal;
    std::unique_ptr<Signal> signal_;
};

}  // namespace mdl::telephony
