#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/panel.h>
#include <boost/signals2/connection.hpp>

#include "toolkit/ilistitemhost.h"
#include "toolkit/listmodel.h"

class wxFocusEvent;
class wxKeyEvent;
class wxMouseEvent;
class wxNavigationKeyEvent;
class wxScrollWinEvent;
class wxSizeEvent;

namespace gui {

class EmptyListItem;
class ListEntry;
class VirtualListItem;

// A list for thousands of rows (contacts, history, search results): the rows are entries of a
// model, and only the rows in view, with a few more above and below, exist as windows, which
// are handed on to other entries as the view scrolls. Ordering, filtering, the current and
// selected states, keyboard navigation, hit-testing and the current-row signal work on the
// model, with the operations and rules of the list window; the row window of the entry that
// holds the keyboard focus stays while the entry is scrolled out of view, so the focus survives
// scrolling and re-sorting. Derived lists make the row windows and may give entries their own
// heights. A child window that owns its entries and row windows; GUI thread only.
class VirtualListWindow : public wxPanel, public IListItemHost {
public:
    using OrderFunction = ListModel::OrderFunction;
    using Filter = ListModel::Filter;
    static constexpr int kLineStep = 25;  // [pixels] one scroll line, the list window's rate
    // Row windows kept bound above and below the view, so that a short scroll shows rows that
    // are laid out already.
    static constexpr size_t kMargin = 2;

    VirtualListWindow(wxWindow* parent, wxWindowID id = wxID_ANY,
                      const wxPoint& position = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = 0,
                      const wxString& name = "VirtualListWindow");
    ~VirtualListWindow() override;
    VirtualListWindow(const VirtualListWindow&) = delete;
    VirtualListWindow& operator=(const VirtualListWindow&) = delete;

    void AddItem(std::unique_ptr<ListEntry> entry);
    // In the order function's order when there is one (entries already held come first among
    // equals, new entries keep the order passed among themselves), else appended as passed.
    void AddItems(std::vector<std::unique_ptr<ListEntry>> entries);
    // Adds and removes entries in one change. While the view is scrolled down, the rows in it
    // stay in place when entries come or go above them; at the top, new entries come into view.
    void UpdateItems(std::vector<std::unique_ptr<ListEntry>> add,
                     const std::vector<ListEntry*>& remove);
    // Removes and destroys the entries the list holds; others are ignored. When the removed
    // entry's row held the keyboard focus, the row now in its place takes it.
    void RemoveItem(ListEntry* entry);
    void RemoveItems(const std::vector<ListEntry*>& entries);
    void RemoveAllItems();
    // The entry's data changed: it moves to its place by the order function (rows already held
    // do not move by themselves), the filter is asked again and its row shows it anew.
    void ItemChanged(ListEntry* entry);
    void SetOrderFunction(OrderFunction order);
    // Shows only the entries the filter lets through; none shows all. Indices count the
    // entries shown.
    void SetFilter(Filter filter);

    int GetItemCount() const;
    // None when the index is out of range.
    ListEntry* GetItem(int index) const;
    // The entries shown, in order.
    std::vector<ListEntry*> GetItems() const;
    // -1 when the list does not show the entry.
    int IndexOf(const ListEntry* entry) const;
    // 0 when the index is out of range.
    int GetItemHeight(int index) const;
    ListEntry* GetCurrentItem() const;
    // The entry whose row holds the keyboard focus itself.
    ListEntry* GetSelectedItem() const;
    // That entry, else the entry one of whose row's direct children holds the focus.
    ListEntry* GetListItemDescendantHasFocus() const;
    // Makes the entry current and selected, gives its row the focus (scrolling it into view)
    // and signals it, also when it was current already.
    void SetCurrentItem(ListEntry* entry);
    void SelectItem(ListEntry* entry, bool select);
    // Moves the focus to the next (previous) entry that accepts it and scrolls its row into
    // view; false when there is none.
    bool SelectNextItem();
    bool SelectPreviousItem();
    // Moves the focus a view's height down (up) from the focused row, to the last (first) row
    // where the list ends sooner, and scrolls the view by as much; false when no row takes it.
    bool SelectPageItem(bool forward);
    // Moves the focus to the last (first) row that takes it, the view at that end of the list.
    bool SelectEndItem(bool last);
    void SetEmptyText(const std::wstring& text);
    EmptyListItem* GetEmptyItem() const { return emptyItem_; }
    boost::signals2::connection ConnectCurrentItemChanged(std::function<void(ListEntry*)> slot);

    // The scroll position: the offset of the view from the top of the first row [pixels].
    int GetViewTop() const { return viewTop_; }
    // Scrolls so that the view starts at `top` (limited to the rows).
    void ScrollTo(int top);
    // Scrolls the least that shows the entry's whole row (its top when it is taller than the
    // view).
    void EnsureVisible(const ListEntry* entry);
    // The entry whose row lies under the point of the client area; none below the last row.
    ListEntry* EntryAt(const wxPoint& point) const;
    // The row window showing the entry; none while the entry is out of view.
    VirtualListItem* GetRowWindow(const ListEntry* entry) const;
    // How many row windows were made.
    size_t GetRowWindowCount() const { return rows_.size(); }

    // The rows' host: the list's keys (Tab, Return, Space, Up, Down, Page Up, Page Down, Home,
    // End), clicks, the rows' places.
    bool HandleKey(wxKeyEvent& event) override;
    void OnItemClicked(ListItem* item) override;
    int IndexOf(const ListItem* item) const override;
    void OnNavigationKey(wxNavigationKeyEvent& event);

    // The list is a Tab stop of its own (see OnSetFocus), also while it holds row windows.
    bool AcceptsFocus() const override { return true; }
    bool AcceptsFocusFromKeyboard() const override { return true; }
    void AddChild(wxWindowBase* child) override;
    void RemoveChild(wxWindowBase* child) override;

protected:
    // A new row window (with this list as list and parent); the list hands it entries to show.
    virtual VirtualListItem* CreateRowWindow() = 0;
    // The height of an entry's row [pixels]; by default the best height of a row window
    // showing the first entry ever added, the same for every row.
    virtual int GetEntryHeight(const ListEntry& entry) const;
    // Makes spare row windows (hidden) until the list holds `count`: a list that makes the
    // windows a full view needs while it fills, rather than while it scrolls, scrolls by handing
    // windows on only.
    void ReserveRowWindows(size_t count);

private:
    struct Signal;
    // An entry shown in view, at its place [pixels from the view's top] and of its height.
    struct PlacedRow {
        const ListEntry* entry;
        int y;
        int height;
        bool operator==(const PlacedRow&) const = default;
    };

    void OnSize(wxSizeEvent& event);
    void OnScroll(wxScrollWinEvent& event);
    void OnMouseWheel(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void OnKillFocus(wxFocusEvent& event);

    // Binds the row windows to the entries in view (and the margin), places them and updates
    // the scroll bar and the empty item.
    void Arrange();
    void Bind(VirtualListItem* row, ListEntry* entry);
    // The window waits for another entry (hidden, unless it is about to get one); when it held
    // the focus, the list takes it.
    void Unbind(VirtualListItem* row, bool hide = true);
    void Place(VirtualListItem* row, int index, const wxSize& client);
    void SyncStates(VirtualListItem* row);
    VirtualListItem* SpareRow();
    void MeasureRowHeight(const ListEntry& entry);
    // Unbinds the rows of entries about to go; the index of the one that held the focus, or -1.
    int ReleaseRows(const std::vector<ListEntry*>& going);
    // Gives the focus to the row at the index (or the last row) after a removal.
    void RefocusAt(int index);
    void FocusEntry(ListEntry* entry);
    // FocusEntry for the page keys, which may land on the focused row itself.
    void MoveFocusTo(ListEntry* entry);
    void EnsureIndexVisible(size_t index);
    void UpdateEmptyItem();
    std::vector<PlacedRow> RowsInView() const;
    static bool HoldsFocus(const VirtualListItem* row);

    ListModel model_;
    std::vector<VirtualListItem*> rows_;  // child windows; those without entry are spare
    int viewTop_ = 0;                     // [pixels]
    int rowHeight_ = 0;                   // [pixels] measured at the first add
    // The list took the focus from a row that went out of the list; it keeps it.
    bool holdFocus_ = false;
    std::wstring emptyText_;
    EmptyListItem* emptyItem_ = nullptr;
    std::unique_ptr<Signal> currentChanged_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
