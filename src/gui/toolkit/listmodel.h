#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "toolkit/listentry.h"

namespace gui {

// The rows of a virtual list as data: every entry in the order of the order function, the
// entries the filter lets through (the ones shown, with their heights and tops for scrolling
// and hit-testing), and the current and selected states with the rules of the list window
// (at most one current entry; making another entry current clears the previous one, so two
// entries can be selected after a mix of calls). Knows nothing of windows; a change renumbers
// the entries from its place down and measures only the entries it touched, so that a few new
// rows in a long list cost no walk over the filter and heights of every entry. Owned by its
// virtual list window; GUI thread.
class ListModel {
public:
    // True when the first entry goes before the second.
    using OrderFunction = std::function<bool(const ListEntry*, const ListEntry*)>;
    // True when the entry is shown.
    using Filter = std::function<bool(const ListEntry&)>;
    // The height of the entry's row [pixels].
    using HeightFunction = std::function<int(const ListEntry&)>;

    ListModel();
    ~ListModel();
    ListModel(const ListModel&) = delete;
    ListModel& operator=(const ListModel&) = delete;

    // In the order function's order when there is one (entries already held come first among
    // equals, new entries keep the order passed among themselves), else appended as passed.
    // Entries that are null or held already are passed over.
    void Add(std::vector<std::unique_ptr<ListEntry>> entries);
    // Destroys the entries held among `entries`; the others are ignored.
    void Remove(const std::vector<ListEntry*>& entries);
    void RemoveAll();
    // Moves an entry whose sort key changed to its place by the order function (after the
    // entries it equals), asks the filter again and takes its height again; false when the
    // model does not hold it.
    bool Reposition(ListEntry* entry);
    // Entries already held are not reordered.
    void SetOrderFunction(OrderFunction order);
    // None shows every entry.
    void SetFilter(Filter filter);
    void SetHeightFunction(HeightFunction height);
    // Takes the heights again (a row that grows when selected, a new skin).
    void Remeasure();

    bool Holds(const ListEntry* entry) const { return entry != nullptr && entry->model_ == this; }
    size_t Size() const { return entries_.size(); }
    // Every entry, in order.
    std::vector<ListEntry*> All() const;

    // The entries shown, by index.
    size_t ShownCount() const { return shown_.size(); }
    ListEntry* Shown(size_t index) const { return index < shown_.size() ? shown_[index] : nullptr; }
    // -1 when the entry is not shown or not held.
    int IndexOf(const ListEntry* entry) const;
    const std::vector<ListEntry*>& ShownEntries() const { return shown_; }

    // Geometry of the entries shown, from the top of the first [pixels].
    int TotalHeight() const { return tops_.back(); }
    int Top(size_t index) const { return tops_[index]; }
    int Height(size_t index) const { return tops_[index + 1] - tops_[index]; }
    // The index of the entry whose row covers `y`; ShownCount() below the last row, 0 above
    // the first.
    size_t IndexAt(int y) const;

    ListEntry* Current() const { return current_; }
    // The first selected entry in order, shown or not.
    ListEntry* FirstSelected() const;
    // Makes the entry current (and selected where it can be); the previous current entry
    // loses both states. The same entry again only selects it again.
    void SetCurrent(ListEntry* entry);
    // With true: the first selected entry loses the state when it is another, then the entry
    // gets it. With false: the first selected entry loses it, whichever entry is passed.
    void Select(ListEntry* entry, bool select);

    // The first shown entry after (before) the index that accepts the focus; -1 when none.
    // From -1 forward starts at the first entry.
    int NextFocusable(int from) const;
    int PreviousFocusable(int from) const;

private:
    // Asks the filter about every entry, renumbers them and takes the heights: one walk.
    void Reindex();
    // Asks the filter about the entry and, when shown, its height.
    void Judge(ListEntry& entry) const;
    int Measure(const ListEntry& entry) const;
    // Renumbers the entries from `from` on with the verdicts and heights they hold; the
    // entries before it keep their indices and tops.
    void IndexFrom(size_t from);
    // Takes the height of one shown entry again and moves the rows below it.
    void RemeasureOne(ListEntry& entry);
    void Adopt(ListEntry* entry);

    std::vector<std::unique_ptr<ListEntry>> entries_;
    std::vector<ListEntry*> shown_;
    std::vector<int> tops_{0};  // shown_.size() + 1 tops; the last is the total height
    OrderFunction order_;
    Filter filter_;
    HeightFunction height_;
    ListEntry* current_ = nullptr;
};

}  // namespace gui
