#include "toolkit/listmodel.h"

#include <algorithm>
#include <iterator>

namespace gui {

ListModel::ListModel() = default;

ListModel::~ListModel() = default;

void ListModel::Adopt(ListEntry* entry) {
    entry->model_ = this;
    entry->current_ = false;
    entry->selected_ = false;
}

void ListModel::Add(std::vector<std::unique_ptr<ListEntry>> entries) {
    std::erase_if(entries, [this](const std::unique_ptr<ListEntry>& e) {
        return e == nullptr || e->model_ != nullptr;
    });
    if (entries.empty()) return;
    for (const auto& entry : entries) {
        Adopt(entry.get());
        Judge(*entry);
    }
    size_t from = entries_.size();
    if (order_) {
        const auto before = [this](const std::unique_ptr<ListEntry>& a,
                                   const std::unique_ptr<ListEntry>& b) {
            return order_(a.get(), b.get());
        };
        // A whole fetch usually comes in order or in reverse order: a pass finds that, where a
        // sort of ten thousand entries costs a frame. Each strictly after the next means no two
        // are equal, so reversing them keeps the sort stable.
        const auto notAfter = [&before](const std::unique_ptr<ListEntry>& a,
                                        const std::unique_ptr<ListEntry>& b) {
            return !before(b, a);
        };
        if (std::adjacent_find(entries.begin(), entries.end(), notAfter) == entries.end())
            std::reverse(entries.begin(), entries.end());
        else if (!std::is_sorted(entries.begin(), entries.end(), before))
            std::stable_sort(entries.begin(), entries.end(), before);
        // Entries ahead of the first new one keep their places: only the tail is merged, so a
        // few new entries in a long list cost a move of the tail, not a walk over every entry.
        from = static_cast<size_t>(
            std::upper_bound(entries_.begin(), entries_.end(), entries.front(), before) -
            entries_.begin());
        const auto tail = entries_.begin() + static_cast<std::ptrdiff_t>(from);
        std::vector<std::unique_ptr<ListEntry>> merged;
        merged.reserve(static_cast<size_t>(entries_.end() - tail) + entries.size());
        // std::merge takes the first range's element first among equals: held entries stay ahead.
        std::merge(std::make_move_iterator(tail), std::make_move_iterator(entries_.end()),
                   std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()),
                   std::back_inserter(merged), before);
        entries_.erase(tail, entries_.end());
        std::move(merged.begin(), merged.end(), std::back_inserter(entries_));
    } else {
        std::move(entries.begin(), entries.end(), std::back_inserter(entries_));
    }
    IndexFrom(from);
}

void ListModel::Remove(const std::vector<ListEntry*>& entries) {
    size_t from = entries_.size();
    for (ListEntry* entry : entries) {
        if (!Holds(entry)) continue;
        if (entry == current_) current_ = nullptr;
        entry->model_ = nullptr;  // marks it for the sweep below
        from = std::min(from, entry->position_);
    }
    if (from == entries_.size()) return;
    const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(from);
    entries_.erase(
        std::remove_if(first, entries_.end(),
                       [](const std::unique_ptr<ListEntry>& e) { return e->model_ == nullptr; }),
        entries_.end());
    IndexFrom(from);
}

void ListModel::RemoveAll() {
    current_ = nullptr;
    entries_.clear();
    IndexFrom(0);
}

bool ListModel::Reposition(ListEntry* entry) {
    if (!Holds(entry)) return false;
    if (!order_) return true;
    // Most changes leave the key as it was (a presence, a note): an entry that belongs where it
    // is and keeps its filter verdict stays, and only its own height is taken again, so that a
    // long list pays for the one entry rather than a walk over all of them.
    const size_t position = entry->position_;
    const bool afterPrevious = position == 0 || !order_(entry, entries_[position - 1].get());
    const bool beforeNext =
        position + 1 == entries_.size() || order_(entry, entries_[position + 1].get());
    if (afterPrevious && beforeNext && (!filter_ || filter_(*entry)) == entry->shown_) {
        RemeasureOne(*entry);
        return true;
    }
    Judge(*entry);
    const auto at = entries_.begin() + static_cast<std::ptrdiff_t>(position);
    std::unique_ptr<ListEntry> moving = std::move(*at);
    entries_.erase(at);
    const auto place = std::upper_bound(
        entries_.begin(), entries_.end(), moving,
        [this](const std::unique_ptr<ListEntry>& a, const std::unique_ptr<ListEntry>& b) {
            return order_(a.get(), b.get());
        });
    const size_t to = static_cast<size_t>(place - entries_.begin());
    entries_.insert(place, std::move(moving));
    IndexFrom(std::min(position, to));
    return true;
}

void ListModel::SetOrderFunction(OrderFunction order) { order_ = std::move(order); }

void ListModel::SetFilter(Filter filter) {
    filter_ = std::move(filter);
    Reindex();
}

void ListModel::SetHeightFunction(HeightFunction height) {
    height_ = std::move(height);
    Remeasure();
}

void ListModel::Reindex() {
    for (const auto& entry : entries_) entry->shown_ = !filter_ || filter_(*entry);
    IndexFrom(0);
    Remeasure();
}

void ListModel::Judge(ListEntry& entry) const {
    entry.shown_ = !filter_ || filter_(entry);
    entry.height_ = entry.shown_ ? Measure(entry) : 0;
}

int ListModel::Measure(const ListEntry& entry) const {
    return height_ ? std::max(0, height_(entry)) : 0;
}

void ListModel::IndexFrom(size_t from) {
    // The entries shown before `from` keep their indices and tops.
    size_t shownBefore = 0;
    for (size_t i = std::min(from, entries_.size()); i-- > 0;) {
        if (entries_[i]->shown_) {
            shownBefore = entries_[i]->shownIndex_ + 1;
            break;
        }
    }
    shown_.resize(shownBefore);
    tops_.resize(shownBefore + 1);
    for (size_t i = from; i < entries_.size(); ++i) {
        ListEntry* entry = entries_[i].get();
        entry->position_ = i;
        if (!entry->shown_) continue;
        entry->shownIndex_ = shown_.size();
        shown_.push_back(entry);
        tops_.push_back(tops_.back() + entry->height_);
    }
}

void ListModel::Remeasure() {
    tops_.resize(shown_.size() + 1);
    tops_[0] = 0;
    for (size_t i = 0; i < shown_.size(); ++i) {
        shown_[i]->height_ = Measure(*shown_[i]);
        tops_[i + 1] = tops_[i] + shown_[i]->height_;
    }
}

void ListModel::RemeasureOne(ListEntry& entry) {
    if (!entry.shown_) return;
    const size_t index = entry.shownIndex_;
    entry.height_ = Measure(entry);
    const int delta = entry.height_ - Height(index);
    if (delta == 0) return;
    for (size_t i = index + 1; i < tops_.size(); ++i) tops_[i] += delta;
}

std::vector<ListEntry*> ListModel::All() const {
    std::vector<ListEntry*> all;
    all.reserve(entries_.size());
    for (const auto& entry : entries_) all.push_back(entry.get());
    return all;
}

int ListModel::IndexOf(const ListEntry* entry) const {
    if (!Holds(entry) || !entry->shown_) return -1;
    return static_cast<int>(entry->shownIndex_);
}

size_t ListModel::IndexAt(int y) const {
    if (y < 0) return 0;
    // The last top at or above y; past the total height, the count.
    const auto after = std::upper_bound(tops_.begin(), tops_.end(), y);
    if (after == tops_.end()) return shown_.size();
    return static_cast<size_t>(after - tops_.begin()) - 1;
}

ListEntry* ListModel::FirstSelected() const {
    const auto found =
        std::find_if(entries_.begin(), entries_.end(),
                     [](const std::unique_ptr<ListEntry>& e) { return e->selected_; });
    return found == entries_.end() ? nullptr : found->get();
}

void ListModel::SetCurrent(ListEntry* entry) {
    if (!Holds(entry)) return;
    ListEntry* previous = current_;
    if (previous == entry) {
        if (entry->CanBeSelected()) entry->selected_ = true;
    } else {
        if (previous != nullptr) {
            if (previous->CanBeSelected()) previous->selected_ = false;
            previous->current_ = false;
            current_ = nullptr;
            RemeasureOne(*previous);
        }
        if (entry->CanBeCurrent()) {
            entry->current_ = true;
            current_ = entry;
            if (entry->CanBeSelected()) entry->selected_ = true;
        }
    }
    // A selected row may be taller: the two entries whose states changed are measured again.
    RemeasureOne(*entry);
}

void ListModel::Select(ListEntry* entry, bool select) {
    ListEntry* previous = FirstSelected();
    if (!select) {
        if (previous != nullptr && previous->CanBeSelected()) previous->selected_ = false;
    } else if (Holds(entry)) {
        if (previous != nullptr && previous != entry && previous->CanBeSelected())
            previous->selected_ = false;
        if (entry->CanBeSelected()) entry->selected_ = true;
        RemeasureOne(*entry);
    }
    if (previous != nullptr) RemeasureOne(*previous);
}

int ListModel::NextFocusable(int from) const {
    for (size_t i = static_cast<size_t>(std::max(from + 1, 0)); i < shown_.size(); ++i)
        if (shown_[i]->AcceptsFocus()) return static_cast<int>(i);
    return -1;
}

int ListModel::PreviousFocusable(int from) const {
    for (int i = std::min(from, static_cast<int>(shown_.size())) - 1; i >= 0; --i)
        if (shown_[static_cast<size_t>(i)]->AcceptsFocus()) return i;
    return -1;
}

}  // namespace gui
