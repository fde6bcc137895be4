#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "lumbrix/app.h"
#include "lumbrix/busdispatch.h"

namespace lumbrix {

// The add-in module: the count of locks its live objects hold, which decides whether the host
// may unload it, and the process-wide application client. One static instance; the host
// attaches and detaches it on its loop thread.
class LumbrixModule {
public:
    // Held by each live object of the add-in's classes, so the host keeps the library loaded.
    class ObjectLock {
    public:
        ObjectLock() { Instance().Lock(); }
        ~ObjectLock() { Instance().Unlock(); }
        ObjectLock(const ObjectLock&) = delete;
        ObjectLock& operator=(const ObjectLock&) = delete;
    };

    static LumbrixModule& Instance();

    std::int32_t Lock() { return ++locks_; }
    std::int32_t Unlock() { return --locks_; }
    std::int32_t GetLockCount() const { return locks_; }

    // Counted like the loader's attachments of a library: the first Attach creates the
    // application client, the last Detach deletes it. A failure is reported (standard error
    // stands in for the message box) and leaves the module without one.
    void Attach();
    void Detach();

    // The application client, null before Attach, after Detach and when Attach failed.
    App* GetApp() { return app_.get(); }

private:
    LumbrixModule() = default;

    std::atomic<std::int32_t> locks_{0};
    int attachments_ = 0;
    std::unique_ptr<App> app_;
    // Declared after the client: goes first, while the connection it serves still exists.
    std::unique_ptr<BusDispatch> dispatch_;
};

}  // namespace lumbrix
