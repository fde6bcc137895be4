#pragma once

#include <chrono>
#include <list>
#include <map>
#include <memory>

#include "engine/account/iservicemanager.h"

namespace mdl {
class AsyncExec;
}

namespace Network {

// The common base of the per-account services, and a plain grouping of them (the user account
// nests two). Start starts the child services in the order added; Stop asks every tracked
// object to stop, in the order tracked, and fires the stopped signal on a later turn of the
// loop once all of them have reported. An object that has not reported within the stop time-out
// is force-stopped and counted as stopped, so a sign-out or an exit never waits for ever.
// Subclasses do their own work in the Do* hooks. Lives on the GUI thread; all deferred steps
// are AsyncExec timers on that thread's loop.
class ServiceManager : public IServiceManager {
public:
    static constexpr std::chrono::milliseconds kDefaultStopTimeout{10000};
    // How long a restarted child service rests between its stop and its new start.
    static constexpr std::chrono::milliseconds kRestartDelay{100};

    explicit ServiceManager(std::chrono::milliseconds stopTimeout = kDefaultStopTimeout);
    // Stops nothing and reports nothing; pending timers are cancelled.
    ~ServiceManager() override;
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;

    void Start() override;
    bool IsStarted() const override { return started_; }
    // Nothing when not started (no signal either: callers that wait ask IsStarted first).
    void Stop() override;
    // Tears everything down at once without a report. An exception from a tracked object's
    // ForceStop passes to the caller, with the tracked objects kept.
    void ForceStop() override;
    Connection ConnectOnStopped(std::function<void()> slot) override;

    void AddService(mdl::IService* service) override;
    void AddStoppable(std::shared_ptr<mdl::IStoppable> stoppable) override;
    void AddStoppable(mdl::IStoppable& stoppable) override;
    void RestartService(mdl::IService& service) override;
    void RestartAllServices() override;

protected:
    // Called by Start after the child services have started.
    virtual void DoStart() {}
    // Called by Stop before the tracked objects are asked to stop; objects tracked here are
    // stopped too, and the stopped signal waits for them.
    virtual void DoStop() {}
    // Called by ForceStop before the tracked objects are force-stopped.
    virtual void DoForceStop() { DoStop(); }
    // A tracked object has stopped and is about to be forgotten.
    virtual void OnStoppableStopped(mdl::IStoppable& /*stoppable*/) {}

private:
    class ServiceItem;
    class StoppableItem;
    struct Signal;

    void Track(mdl::IStoppable& stoppable, std::shared_ptr<mdl::IStoppable> owned);
    void StopAllTracked();
    // A tracked object's report has come through the loop.
    void OnItemStopped(int id);
    // The stop time-out has passed with objects still tracked.
    void ForceStopStragglers();
    // Tells listeners; `this` may be gone when it returns.
    void EmitStopped();
    // The tracked objects told to stop at once by a stop they report nothing for.
    void ReportStopsWithoutSignal(mdl::IStoppable& stoppable);

    const std::chrono::milliseconds stopTimeout_;
    std::shared_ptr<Signal> stopped_;
    std::map<int, std::unique_ptr<StoppableItem>> stoppables_;  // by tracking id, ascending
    std::list<std::unique_ptr<ServiceItem>> services_;          // in the order added
    bool started_ = false;
    std::unique_ptr<mdl::AsyncExec> pendingStopped_;
    std::unique_ptr<mdl::AsyncExec> stopDeadline_;
};

}  // namespace Network
