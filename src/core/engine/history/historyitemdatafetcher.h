#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/history/historyitem.h"

namespace mdl {

class AsyncExec;
class IHttpAccount;
class IHttpRequest;
class IUserTicketManager;
class IVcardCache;
class PartFile;

// Downloads the media of one voicemail, recording or fax item into the account's cache, where
// the history view plays or opens it. The ticket goes only to an https address on the server's
// own origin. The body is streamed into a file under way in the cache folder, up to a cap, and
// renamed into place when complete, so a broken or oversized download leaves nothing behind.
// Owned by a shared pointer (the history service keeps it while it runs); the account, ticket
// manager and cache outlive it. GUI thread.
class HistoryItemDataFetcher : public std::enable_shared_from_this<HistoryItemDataFetcher> {
public:
    using ItemPtr = std::shared_ptr<commhist::HistoryItem>;
    // (fetcher, transfer result code, HTTP status or -1 when the cache could not keep the media)
    using CompletionSlot =
        std::function<void(std::shared_ptr<HistoryItemDataFetcher>, int transferCode, long status)>;

    static constexpr int kCommunicationLogArea = 2;
    // Where the cap on a download [bytes] is set, and the cap without a setting.
    static constexpr const wchar_t* kMaxBytesKey = L"/history/media-max-bytes";
    static constexpr int kDefaultMaxBytes = 100 << 20;
    // Transfer result codes of downloads this class ends itself (curl's numbers for the same).
    static constexpr int kRefusedAddressCode = 1;  // not the server's https origin: nothing sent
    static constexpr int kTooLargeCode = 23;       // the body passed the cap

    HistoryItemDataFetcher(IHttpAccount& account, IUserTicketManager& tickets, IVcardCache& cache,
                           ItemPtr item);
    virtual ~HistoryItemDataFetcher();
    HistoryItemDataFetcher(const HistoryItemDataFetcher&) = delete;
    HistoryItemDataFetcher& operator=(const HistoryItemDataFetcher&) = delete;

    // Begins the download; false when one is under way or no ticket is known (then nothing is
    // ever signalled). Once it returns true, completion is signalled exactly once, never from
    // inside this call: an address the ticket may not go to fails on the next loop turn.
    bool Start();
    const ItemPtr& GetItem() const { return item_; }
    boost::signals2::connection Connect(CompletionSlot slot);

private:
    void OnData(const std::vector<char>& chunk);
    void OnCompleted(long status);
    // Moves the finished download into the cache; false when the cache could not take it.
    bool Store();
    // Ends the download on the next loop turn (never from inside a report of the HTTP layer).
    void FailLater(int transferCode);
    // Raises the completion signal, then drops the exchange and any file under way.
    void Finish(int transferCode, long status);

    IHttpAccount& account_;
    IUserTicketManager& tickets_;
    IVcardCache& cache_;
    ItemPtr item_;
    std::unique_ptr<IHttpRequest> request_;
    std::unique_ptr<PartFile> part_;
    std::unique_ptr<AsyncExec> pendingFailure_;
    std::uint64_t maxBytes_ = 0;
    boost::signals2::signal<void(std::shared_ptr<HistoryItemDataFetcher>, int, long)> completed_;
};

}  // namespace mdl
