/*
 * Runs contact look-ups strictly from the head of a queue. Request files the slot under its number
 * and queues that number once; a timer then calls LookUpNext, and the answer comes back to
 * OnSuccess or OnFailure, which end in Done to remove the number and schedule the next. The queue,
 * the waiters and the found contacts are all keyed by the number as it was requested, not as the
 * store writes it.
 */
#include "history/contactlookupqueue.h"

#include <algorithm>
#include <utility>

#include <boost/signals2/signal.hpp>

#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"

namespace gui {

namespace {

orlisk::LogChannel g_lookupChannel(L"gui");

}  // namespace

struct ContactLookupQueue::Waiters {
    boost::signals2::signal<void(const std::wstring&, unsigned, const Results&)> signal;
};

ContactLookupQueue::ContactLookupQueue(std::unique_ptr<mdl::IContactSearch> search)
    : search_(std::move(search)) {
    // Without a search nothing is connected, and LookUpNext returns early, so requests stay
    // queued.
    if (!search_) return;
    connections_.emplace_back(search_->ConnectLookupSuccess(
        [this](const std::wstring& number, unsigned total, const Results& contacts) {
            OnSuccess(number, total, contacts);
        }));
    connections_.emplace_back(
        search_->ConnectLookupFailure([this](const std::wstring& number, const std::wstring& text,
                                             int code) { OnFailure(number, text, code); }));
}

ContactLookupQueue::~ContactLookupQueue() {
    // The timer's callback and the search slots capture this, so both go before the other members.
    timer_.reset();
    connections_.clear();
}

boost::signals2::connection ContactLookupQueue::Request(const std::wstring& number, Slot slot) {
    auto& waiters = waiting_[number];
    if (!waiters) waiters = std::make_shared<Waiters>();
    // Three rows asking for the same number give one queue entry and three slots on one signal.
    if (std::find(queue_.begin(), queue_.end(), number) == queue_.end()) queue_.push_back(number);
    // When other numbers are ahead, Done schedules this one in its turn.
    if (queue_.size() == 1) ScheduleNext();
    return waiters->signal.connect(std::move(slot));
}

ContactLookupQueue::Results ContactLookupQueue::GetCached(const std::wstring& number) const {
    const auto found = found_.find(number);
    if (found == found_.end()) return {};
    // The cache is keyed by number, but the result is keyed by contact id, like a search answer.
    return {{found->second.id, found->second}};
}

void ContactLookupQueue::ForgetFound() { found_.clear(); }

void ContactLookupQueue::ScheduleNext() {
    if (queue_.empty()) return;
    timer_ = std::make_unique<mdl::AsyncExec>([this] { LookUpNext(); }, kPauseMs, true);
}

void ContactLookupQueue::LookUpNext() {
    if (queue_.empty() || !search_) return;
    ORLISK_LOG(g_lookupChannel, orlisk::sev::debug)
        << L"ContactLookupQueue::LookUpNext: looking up " << queue_.front();
    // The number stays at the head while it is looked up, because the answer handlers take it from
    // there.
    search_->LookupNumber(queue_.front());
}

void ContactLookupQueue::OnSuccess(const std::wstring& answered, unsigned total,
                                   const Results& contacts) {
    // If "+1 555 0100" was asked and the store answers "5550100", the rows wait under the first
    // form, so the head is used.
    const std::wstring number = queue_.empty() ? answered : queue_.front();
    ORLISK_LOG(g_lookupChannel, orlisk::sev::debug)
        << L"ContactLookupQueue::OnSuccess: " << number << L", " << contacts.size() << L" found of "
        << total;
    // Only the first contact is kept; an empty answer leaves an earlier find in place.
    if (!contacts.empty()) found_[number] = contacts.begin()->second;
    const auto waiting = waiting_.find(number);
    if (waiting != waiting_.end()) {
        // Kept alive through the emission: a slot may ask again.
        const std::shared_ptr<Waiters> waiters = waiting->second;
        waiting_.erase(waiting);
        // With no contact found, the waiters are dropped without being called.
        if (!contacts.empty()) waiters->signal(number, total, contacts);
    }
    Done(number);
}

void ContactLookupQueue::OnFailure(const std::wstring& answered, const std::wstring& text,
                                   int code) {
    ORLISK_LOG(g_lookupChannel, orlisk::sev::debug)
        << L"ContactLookupQueue::OnFailure: " << answered << L" (" << text << L", " << code << L")";
    // The store itself failed: nothing waiting will be answered.
    if (answered.empty()) {
        // Done is not called, as nothing is left to schedule. The next Request makes the queue one
        // long and so starts the timer again.
        queue_.clear();
        waiting_.clear();
        return;
    }
    const std::wstring number = queue_.empty() ? answered : queue_.front();
    waiting_.erase(number);
    Done(number);
}

void ContactLookupQueue::Done(const std::wstring& number) {
    const auto pending = std::find(queue_.begin(), queue_.end(), number);
    if (pending != queue_.end()) queue_.erase(pending);
    ScheduleNext();
}

}  // namespace gui
