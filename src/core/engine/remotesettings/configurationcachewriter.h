#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/remotesettings/configrequest.h"
#include "platform/ieventloop.h"

namespace mdl {

class ISecurity;
class ISettingsManager;

// Keeps a downloaded configuration in the settings store's cache without holding up the sign-in:
// protecting the document waits for the data-protection key (a Secret Service call, or a key file
// made and synced on a first run; under load up to seconds), so the record is made on a worker
// thread and stored when it is back on the owner's loop. Only the newest download is stored: a
// record made for one that a newer write replaced is dropped. The writer waits for its last
// record when it goes (a restart then starts from it), at most `finalWait`.
// Owned by the remote settings manager; created, called and destroyed on its (GUI) thread.
class ConfigurationCacheWriter {
public:
    // Above the key fetch's own limit (LinuxSecurity: 3 s), so that a key that comes is used.
    static constexpr std::chrono::milliseconds kDefaultFinalWait{5000};

    explicit ConfigurationCacheWriter(std::shared_ptr<ISecurity> security,
                                      std::chrono::milliseconds finalWait = kDefaultFinalWait);
    ~ConfigurationCacheWriter();
    ConfigurationCacheWriter(const ConfigurationCacheWriter&) = delete;
    ConfigurationCacheWriter& operator=(const ConfigurationCacheWriter&) = delete;

    // Caches `document`, downloaded at `now` [s since 1970] for `request` and valid
    // `expiresSeconds`, in `store`, which must outlive this writer. Returns at once; a failure
    // is logged and leaves the cache as it was (the next start downloads).
    void Write(ISettingsManager& store, const rsmfsm::ConfigRequest& request,
               const std::string& document, int expiresSeconds, std::int64_t now);

private:
    struct Pending;

    // Makes the record of `pending` on a worker thread; throws std::system_error when no thread
    // can be made.
    void Start(std::shared_ptr<Pending> pending, std::shared_ptr<orlisk::IEventLoop::Handle> loop,
               rsmfsm::ConfigRequest request, std::string document, int expiresSeconds,
               std::int64_t now);

    // By value: the pending write may be `latest_` itself, which this lets go.
    void StoreIfLatest(std::shared_ptr<Pending> pending);

    std::shared_ptr<ISecurity> security_;
    const std::chrono::milliseconds finalWait_;
    std::shared_ptr<Pending> latest_;  // the write whose record is to be stored, if any
    // Expires with this writer: a record that comes back later is not stored by it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mdl
