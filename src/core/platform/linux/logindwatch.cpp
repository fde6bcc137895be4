#include "platform/linux/logindwatch.h"

namespace orlisk {

LogindWatch::LogindWatch(Handlers handlers)
    : handlers_(std::move(handlers)),
      bus_(sdbus::createSystemBusConnection()),
      logind_(sdbus::createProxy(*bus_, kLogind, kManagerPath)) {
    logind_->uponSignal("PrepareForSleep").onInterface(kManagerInterface).call([this](bool start) {
        if (!start) TakeInhibitor();
        handlers_.prepareForSleep(start);
    });
    logind_->uponSignal("PrepareForShutdown")
        .onInterface(kManagerInterface)
        .call([this](bool start) {
            // A cancelled shutdown: be ready for the next one.
            if (!start) TakeInhibitor();
            handlers_.prepareForShutdown(start);
        });
    logind_->finishRegistration();
    TakeInhibitor();
    busLoop_ = std::make_unique<BusLoopThread>(*bus_, "LogindBus", handlers_.warn);
}

LogindWatch::~LogindWatch() {
    busLoop_.reset();
    logind_.reset();
    bus_.reset();
}

void LogindWatch::TakeInhibitor() {
    sdbus::UnixFd fd;
    try {
        logind_->callMethod("Inhibit")
            .onInterface(kManagerInterface)
            .withArguments("sleep:shutdown", "Dialcraft",
                           "Signing out before the computer sleeps or shuts down", "delay")
            .storeResultsTo(fd);
    } catch (const sdbus::Error& e) {
        handlers_.warn("no inhibitor lock: " + e.getMessage());
        return;
    }
    std::lock_guard lock(inhibitorMutex_);
    inhibitor_ = std::move(fd);
}

void LogindWatch::ReleaseInhibitor() {
    std::lock_guard lock(inhibitorMutex_);
    inhibitor_.reset();
}

}  // namespace orlisk
