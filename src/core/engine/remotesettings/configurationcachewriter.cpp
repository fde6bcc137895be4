/*
 * Protects a downloaded configuration on a detached worker thread and stores the result on the
 * thread that asked for it. Write makes a Pending, remembers it as latest_ and starts the worker,
 * which fills in the record, wakes a waiter and posts StoreIfLatest back to the loop. The
 * destructor takes a shorter path: it waits on the same Pending and stores the record itself.
 * latest_ is used on the owner's thread only and needs no lock; the mutex in Pending guards the
 * hand-over between the threads.
 */
#include "engine/remotesettings/configurationcachewriter.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/remotesettings/configrequest.h"
#include "engine/remotesettings/rsmdata.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/ieventloop.h"
#include "platform/isecurity.h"

namespace mdl {

namespace {

orlisk::LogChannel g_cacheWriterChannel(L"remotesettingsmanager");

}  // namespace

// One write: the settings store it goes to and, once the worker has made it, its record (none
// when protecting failed). Shared with the worker, which may outlive the writer.
struct ConfigurationCacheWriter::Pending {
    explicit Pending(ISettingsManager& store) : store(store) {}

    ISettingsManager& store;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::shared_ptr<RSMData> record;

    void Finish(std::shared_ptr<RSMData> made) {
        {
            std::lock_guard lock(mutex);
            record = std::move(made);
            done = true;
        }
        // Notified after the lock is released, so the woken thread does not block on the mutex at
        // once.
        finished.notify_all();
    }
    // True when the worker is done within `timeout`.
    bool WaitFor(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        // The predicate covers a worker that finished before the wait began, and spurious
        // wake-ups.
        return finished.wait_for(lock, timeout, [this] { return done; });
    }
};

ConfigurationCacheWriter::ConfigurationCacheWriter(std::shared_ptr<ISecurity> security,
                                                   std::chrono::milliseconds finalWait)
    : security_(std::move(security)), finalWait_(finalWait) {}

ConfigurationCacheWriter::~ConfigurationCacheWriter() {
    if (!latest_) return;
    if (!latest_->WaitFor(finalWait_)) {
        ORLISK_LOG(g_cacheWriterChannel, orlisk::sev::warning)
            << L"ConfigurationCacheWriter::~ConfigurationCacheWriter: configuration not cached: "
               L"still protecting it after "
            << finalWait_.count() << L" ms";
        // The worker holds its own references and can run on; its posted step then finds alive_
        // expired.
        return;
    }
    // The posted StoreIfLatest may not have run yet and will do nothing once this object is gone,
    // so the record is stored here.
    StoreIfLatest(latest_);
}

void ConfigurationCacheWriter::Write(ISettingsManager& store, const rsmfsm::ConfigRequest& request,
                                     const std::string& document, int expiresSeconds,
                                     std::int64_t now) {
    auto pending = std::make_shared<Pending>(store);
    // Replaces an earlier write, whose record StoreIfLatest then drops.
    latest_ = pending;
    auto loop = orlisk::IEventLoop::CurrentFor("ConfigurationCacheWriter").GetHandle();
    // The worker takes the request's texts only: the HTTP manager stays on this thread.
    try {
        Start(std::move(pending), std::move(loop),
              rsmfsm::ConfigRequest{request.user, request.password, request.url, {}}, document,
              expiresSeconds, now);
    } catch (const std::system_error& e) {
        // Without a worker nobody calls Finish, and the destructor would wait the whole finalWait_
        // in vain.
        latest_.reset();
        ORLISK_LOG(g_cacheWriterChannel, orlisk::sev::warning)
            << L"ConfigurationCacheWriter::Write: configuration not cached: no worker: "
            << e.what();
    }
}

void ConfigurationCacheWriter::Start(std::shared_ptr<Pending> pending,
                                     std::shared_ptr<orlisk::IEventLoop::Handle> loop,
                                     rsmfsm::ConfigRequest request, std::string document,
                                     int expiresSeconds, std::int64_t now) {
    std::thread([this, alive = std::weak_ptr<bool>(alive_), pending, loop, security = security_,
                 request = std::move(request), document = std::move(document), expiresSeconds,
                 now] {
        // Stays null when Create throws; Finish is still called, so a waiting destructor is
        // released.
        std::shared_ptr<RSMData> record;
        try {
            record = RSMData::Create(*security, request, document, expiresSeconds, now);
        } catch (const std::exception& e) {
            ORLISK_LOG(g_cacheWriterChannel, orlisk::sev::warning)
                << L"ConfigurationCacheWriter::Start: configuration not cached: " << e.what();
        }
        pending->Finish(std::move(record));
        // Checked on the loop's thread, where the writer is destroyed.
        loop->Post([this, alive, pending] {
            if (alive.lock()) StoreIfLatest(pending);
        });
    }).detach();
}

void ConfigurationCacheWriter::StoreIfLatest(std::shared_ptr<Pending> pending) {
    if (pending != latest_) return;
    // Let go before storing, so the destructor has nothing left to wait for or to store again.
    latest_.reset();
    if (!pending->record) return;
    try {
        pending->record->Store(pending->store);
    } catch (const std::exception& e) {
        ORLISK_LOG(g_cacheWriterChannel, orlisk::sev::warning)
            << L"ConfigurationCacheWriter::StoreIfLatest: configuration not cached: " << e.what();
    }
}

}  // namespace mdl
