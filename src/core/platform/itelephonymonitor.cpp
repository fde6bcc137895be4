#include "platform/itelephonymonitor.h"

#include <boost/signals2/signal.hpp>

namespace mdl::telephony {

struct ITelephonyMonitor::Signal {
    boost::signals2::signal<void(const TelephonyCallState&)> callStateChanged;
};

ITelephonyMonitor::ITelephonyMonitor() : signal_(std::make_unique<Signal>()) {}

ITelephonyMonitor::~ITelephonyMonitor() = default;

std::shared_ptr<boost::signals2::scoped_connection> ITelephonyMonitor::ConnectOnCallStateChanged(
    Handler handler) {
    return std::make_shared<boost::signals2::scoped_connection>(
        signal_->callStateChanged.connect(std::move(handler)));
}

}  // namespace mdl::telephony
