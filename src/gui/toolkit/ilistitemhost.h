#pragma once

class wxKeyEvent;

namespace gui {

class ListItem;

// What a list row asks of the list that shows it: the list's keys, its reaction to a click and
// the row's place (the first row draws no separator). Implemented by the list window, whose rows
// are all windows, and by the virtual list window, whose row windows show entries of its model
// in turn. GUI thread only.
class IListItemHost {
public:
    // The list's keys (Tab, Return, Space, Up, Down); true when the key was used.
    virtual bool HandleKey(wxKeyEvent& event) = 0;
    virtual void OnItemClicked(ListItem* item) = 0;
    // The row's place among the rows shown; -1 when the list does not show it.
    virtual int IndexOf(const ListItem* item) const = 0;

protected:
    ~IListItemHost() = default;
};

}  // namespace gui
