#include "platform/idledetector.h"

#include <boost/signals2/signal.hpp>

struct IdleDetector::Signal {
    boost::signals2::signal<void(bool)> idleChanged;
};

IdleDetector::IdleDetector() : signal_(std::make_unique<Signal>()) {}

IdleDetector::~IdleDetector() = default;

boost::signals2::connection IdleDetector::ConnectIdleChanged(std::function<void(bool)> handler) {
    return signal_->idleChanged.connect(std::move(handler));
}

void IdleDetector::RaiseIdleChanged(bool idle) { signal_->idleChanged(idle); }
