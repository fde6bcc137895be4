#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/store/contact.h"
#include "platform/com/comptr.h"
#include "platform/com/iobjecttable.h"
#include "platform/com/ioutlooklookup.h"
#include "platform/ieventloop.h"

namespace mdl {

class OutlookLookupCallback;

// The contact store's worker: it turns lookups into the add-in's search filters, keeps the one
// pending lookup (a newer one cancels it at the add-in), takes only that lookup's answer
// (filtered by number for number lookups) and reports it. A lookup the add-in does not answer
// within the time limit is cancelled and answered with nothing, so callers never wait for ever.
// The object table is made on the first lookup and kept. Made on the owner's thread, then used
// only on the worker loop.
class OutlookContactStoreImpl final : public std::enable_shared_from_this<OutlookContactStoreImpl> {
public:
    using Success =
        std::function<void(const std::vector<store::Contact>& results, const std::wstring& query)>;
    using Failure =
        std::function<void(const std::wstring& text, std::int32_t code, const std::wstring& query)>;

    static constexpr std::uint32_t kNameResults = 20;
    static constexpr std::uint32_t kNumberResults = 1000;

    using TableFactory = std::function<std::shared_ptr<com::IObjectTable>()>;

    OutlookContactStoreImpl(Success success, Failure failure, TableFactory makeTable,
                            std::chrono::milliseconds timeLimit);
    ~OutlookContactStoreImpl();

    // Worker loop from here on.
    void LookupByName(const std::wstring& text);
    void LookupByNumber(const std::wstring& number);
    void OnLookupSuccess(const std::wstring& guid, const std::vector<store::Contact>& contacts);
    void OnLookupFailure(const std::wstring& guid, com::HRESULT hr);
    // Cancels a pending lookup; nothing is answered afterwards.
    void Shutdown();

private:
    enum class Kind { Name, Number };

    void Lookup(const std::wstring& filter, std::uint32_t maximum);
    // The add-in's lookup object as published now; none when the mail client does not run.
    com::ComPtr<com::IOutlookLookup> FindLookup();
    bool CancelLookup();
    void StopTimeLimit();
    void OnTimeLimit();
    void Finish();

    const Success success_;
    const Failure failure_;
    const TableFactory makeTable_;
    const std::chrono::milliseconds timeLimit_;
    std::shared_ptr<com::IObjectTable> table_;
    std::wstring query_;
    Kind kind_ = Kind::Name;
    std::wstring pendingId_;
    // The object the last lookup went to: it keeps that lookup's callback reachable, and takes
    // its cancel.
    com::ComPtr<com::IOutlookLookup> lookup_;
    com::ComPtr<OutlookLookupCallback> callback_;
    orlisk::IEventLoop::TimerId timer_ = 0;
    bool shutDown_ = false;
};

}  // namespace mdl
