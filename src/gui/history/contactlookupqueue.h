#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "engine/core/icontactsearch.h"

namespace mdl {
class AsyncExec;
}

namespace gui {

// The history lists' look-ups of their rows' numbers in the local contacts: one number at a
// time, a short pause apart, one look-up shared by every row waiting for the same number, and
// the contact found kept until the list forgets it. The local store answers with its own form
// of the number, so an answer belongs to the number at the head of the queue. Owned by its
// list window; GUI thread only.
class ContactLookupQueue {
public:
    using Results = mdl::IContactSearch::Results;
    using Slot =
        std::function<void(const std::wstring& number, unsigned total, const Results& contacts)>;

    // [ms] between two look-ups.
    static constexpr int kPauseMs = 10;

    // Without a search nothing is ever found, and the waiting rows keep what they show.
    explicit ContactLookupQueue(std::unique_ptr<mdl::IContactSearch> search);
    ~ContactLookupQueue();
    ContactLookupQueue(const ContactLookupQueue&) = delete;
    ContactLookupQueue& operator=(const ContactLookupQueue&) = delete;

    // The contacts found for `number` go to `slot`, only when some were found.
    boost::signals2::connection Request(const std::wstring& number, Slot slot);
    // The contact found for the number, by its store key; empty when none was.
    Results GetCached(const std::wstring& number) const;
    void ForgetFound();

    // The numbers waiting, the one being looked up first.
    const std::vector<std::wstring>& GetQueue() const { return queue_; }

private:
    struct Waiters;

    void LookUpNext();
    void ScheduleNext();
    void OnSuccess(const std::wstring& answered, unsigned total, const Results& contacts);
    void OnFailure(const std::wstring& answered, const std::wstring& text, int code);
    // The number at the head of the queue leaves it; the next one is scheduled.
    void Done(const std::wstring& number);

    std::unique_ptr<mdl::IContactSearch> search_;
    std::unique_ptr<mdl::AsyncExec> timer_;
    std::vector<std::wstring> queue_;
    std::map<std::wstring, std::shared_ptr<Waiters>> waiting_;
    std::map<std::wstring, mdl::ContactInfo> found_;
    std::vector<boost::signals2::scoped_connection> connections_;
};

}  // namespace gui
