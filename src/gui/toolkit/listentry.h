#pragma once

#include <cstddef>

namespace gui {

class ListModel;

// One record of a virtual list: the data a row window shows while the entry is in view, and the
// list's states of it (current, selected), which outlive the row windows. Derived entries carry
// the data (a contact, a history record). Owned by the list model once added. GUI thread only.
class ListEntry {
public:
    ListEntry() = default;
    virtual ~ListEntry();
    ListEntry(const ListEntry&) = delete;
    ListEntry& operator=(const ListEntry&) = delete;

    virtual bool CanBeCurrent() const;
    virtual bool CanBeSelected() const;
    // Whether the entry's row takes the keyboard focus (the arrow keys pass over it when not).
    virtual bool AcceptsFocus() const;

    bool IsCurrent() const { return current_; }
    bool IsSelected() const { return selected_; }

private:
    // The model keeps the states and its own book-keeping here, so that every look-up of an
    // entry's place costs nothing however long the list is.
    friend class ListModel;

    const ListModel* model_ = nullptr;  // the model holding the entry
    bool current_ = false;
    bool selected_ = false;
    bool shown_ = false;          // passes the filter
    std::size_t position_ = 0;    // among all entries, in order
    std::size_t shownIndex_ = 0;  // among the entries shown, when shown
    int height_ = 0;              // [pixels] its row's height when last measured, when shown
};

}  // namespace gui
