#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "engine/contacts/icontactstore.h"
#include "platform/com/iobjecttable.h"
#include "platform/loopthread.h"

namespace mdl {

class OutlookContactStoreImpl;

// The mail client's contacts as a contact source: lookups go, as search filters, to the lookup
// object the mail client's add-in publishes in the object table (the session bus unless told
// otherwise); its answer comes back once.
// The work runs on a worker thread with its own loop, made for the first lookup (a store that is
// never asked costs no thread; an account makes one for each of its contact lists); answers reach
// the result signal on the owner's (GUI) thread. A lookup that a newer one supersedes before the
// worker takes it is never sent: texts typed while the mail client is busy cost it one search, not
// one each. Failures are logged and answered with nothing. The integration is switched on and off
// through the add-in's keys in the per-user registry the mail client loads its add-ins from. Start
// and stop wait a bounded time for the worker.
class OutlookContactStore final : public IContactStore {
public:
    using TableFactory = std::function<std::shared_ptr<com::IObjectTable>()>;

    struct Options {
        std::wstring applicationName;
        // The per-user registry file. Empty: the integration can be neither switched on nor
        // found on.
        std::filesystem::path registryFile;
        std::chrono::milliseconds lookupTimeLimit{10000};
        std::chrono::milliseconds workerWait{orlisk::LoopThread::kDefaultWait};
        // Makes the table the add-in's lookup is found in: once on the worker for the lookups,
        // and once on the owner's thread for IsAvailable. May throw. Empty: the session bus, served
        // on a thread of its own.
        TableFactory objectTable{};
    };

    explicit OutlookContactStore(Options options);
    ~OutlookContactStore() override;
    OutlookContactStore(const OutlookContactStore&) = delete;
    OutlookContactStore& operator=(const OutlookContactStore&) = delete;

    boost::signals2::connection LookupByName(const std::wstring& text, ResultSlot slot) override;
    boost::signals2::connection LookupByNumber(const std::wstring& number,
                                               ResultSlot slot) override;
    // Whether the add-in's lookup object is published; asks the object table, made on the first
    // call and kept.
    bool IsAvailable() override;
    std::wstring GetName() override { return L"Microsoft Outlook"; }
    bool IsEnabled() override;
    bool SetEnabled(bool enabled) override;

private:
    // Runs `lookup` on the worker unless a newer lookup comes before the worker takes it.
    void Post(std::function<void(OutlookContactStoreImpl&)> lookup);
    void OnSuccess(const std::vector<store::Contact>& results, const std::wstring& query);
    void OnFailure(const std::wstring& text, std::int32_t code, const std::wstring& query);

    static TableFactory TableMaker(const Options& options);

    const Options options_;
    boost::signals2::signal<void(const std::vector<store::Contact>&, const std::wstring&)> result_;
    // Answers posted to the owner's loop find the store through it while it lives.
    std::shared_ptr<OutlookContactStore*> self_;
    // The owner thread's own table for IsAvailable; the worker has another.
    std::shared_ptr<com::IObjectTable> availability_;
    std::shared_ptr<OutlookContactStoreImpl> impl_;
    // The number of the newest lookup; the worker compares the one it takes with it.
    std::shared_ptr<std::atomic<std::uint64_t>> newest_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::unique_ptr<orlisk::LoopThread> worker_;  // made by the first lookup
};

}  // namespace mdl
