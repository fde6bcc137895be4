#pragma once

#include <memory>

#include "engine/core/iservice.h"

namespace Network {

// A service that groups other services and objects under one life cycle: it starts its child
// services in the order they were added, and its own stop completes (its stopped signal fires)
// once every tracked object has reported stopped. Managers nest, since a manager is a service.
// Used on the GUI thread.
class IServiceManager : public mdl::IService {
public:
    // Adds a child service, started by the next Start(). Not owned: the caller keeps it alive
    // for the manager's lifetime.
    virtual void AddService(mdl::IService* service) = 0;
    // Tracks an object whose stop the manager's stop waits for; the manager keeps it alive while
    // tracked.
    virtual void AddStoppable(std::shared_ptr<mdl::IStoppable> stoppable) = 0;
    // The same for an object the caller keeps alive.
    virtual void AddStoppable(mdl::IStoppable& stoppable) = 0;
    // Stops a child service and starts it again a moment after it has reported stopped. Nothing
    // while the manager is stopped; throws ServiceManagerException when `service` is not a child
    // service of a started manager.
    virtual void RestartService(mdl::IService& service) = 0;
    // RestartService for every child service, in the order added.
    virtual void RestartAllServices() = 0;
};

}  // namespace Network
