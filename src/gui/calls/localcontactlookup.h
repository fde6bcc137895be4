#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/core/icontactsearch.h"

namespace mdl {
class AsyncExec;
}

namespace gui {

// Names for call rows whose remote party came without one: looks their numbers up in the local
// contact store, one lookup at a time in request order, keeps every contact found for the list's
// life and tells the rows that asked. Owned by the call list; GUI thread only, on its event loop.
class LocalContactLookup {
public:
    using Results = mdl::IContactSearch::Results;
    using ResultSignal = boost::signals2::signal<void(const std::wstring& number,
                                                      unsigned totalLength, const Results&)>;
    using ResultSlot = ResultSignal::slot_type;

    // A lookup the store leaves unanswered this long is dropped [ms].
    static constexpr int kLookupTimeoutMs = 10000;

    explicit LocalContactLookup(std::unique_ptr<mdl::IContactSearch> search);
    ~LocalContactLookup();
    LocalContactLookup(const LocalContactLookup&) = delete;
    LocalContactLookup& operator=(const LocalContactLookup&) = delete;

    // Empty when no contact is cached for `number`, else the contact keyed by its full name.
    Results FindCachedContact(const std::wstring& number) const;
    // Queues a lookup of `number` and tells `slot` its result; only the latest requester of a
    // number is told. A number without dial characters is never looked up: the connection
    // returned is then empty.
    boost::signals2::connection RequestLocalLookup(const std::wstring& number,
                                                   const ResultSlot& slot);

private:
    void DoLocalContactSearch();
    void OnLocalLookupSuccess(const std::wstring& number, unsigned totalLength,
                              const Results& results);
    void OnLocalLookupFailure(const std::wstring& number);
    void OnLookupTimeout();
    // Takes the number under way off the queue; the answer, failure or time-out is handled.
    std::wstring TakeLookupUnderWay();
    // Runs the first pending lookup 10 ms later, when one is pending.
    void ScheduleNextLookup();

    std::vector<std::wstring> pendingLookups_;
    std::map<std::wstring, std::shared_ptr<ResultSignal>> lookupRequesters_;
    std::map<std::wstring, mdl::ContactInfo> contactCache_;
    std::unique_ptr<mdl::AsyncExec> lookupTimer_;
    std::unique_ptr<mdl::AsyncExec> lookupDeadline_;
    // The store answers the first pending number while this is set.
    bool lookupUnderWay_ = false;
    std::unique_ptr<mdl::IContactSearch> contactSearch_;
    boost::signals2::scoped_connection lookupSuccessConnection_;
    boost::signals2::scoped_connection lookupFailureConnection_;
};

}  // namespace gui
