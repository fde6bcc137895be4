#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/scrolwin.h>
#include <boost/signals2/connection.hpp>

#include "toolkit/ilistitemhost.h"

class wxBoxSizer;
class wxFocusEvent;
class wxKeyEvent;
class wxNavigationKeyEvent;
class wxSizeEvent;

namespace gui {

class EmptyListItem;
class ListItem;

// The scrolled window every list of the program derives from. It owns its rows (child windows
// in display order, optionally kept in the order of an order function), moves the current,
// selected and focused states among them, navigates between rows and into them by keyboard,
// shows a placeholder row with a text while it is empty, and signals each new current row.
// Derived lists decide how a row enters the sizer. A child window; GUI thread only.
class ListWindow : public wxScrolledWindow, public IListItemHost {
public:
    // True when the first row goes before the second.
    using OrderFunction = std::function<bool(ListItem*, ListItem*)>;
    static constexpr int kScrollRate = 25;  // [pixels]

    ListWindow(wxWindow* parent, wxWindowID id = wxID_ANY,
               const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = 0, const wxString& name = "ListWindow");
    ~ListWindow() override;
    ListWindow(const ListWindow&) = delete;
    ListWindow& operator=(const ListWindow&) = delete;

    // Removes and destroys the row; a row the list does not hold is ignored.
    virtual void RemoveItem(ListItem* item);
    // Adds and removes rows in one batch, inserting only the new rows into the sizer.
    virtual void UpdateItems(const std::vector<ListItem*>& add,
                             const std::vector<ListItem*>& remove);
    virtual void AddItemToSizer(ListItem* item) = 0;
    virtual void PrependItemToSizer(ListItem* item) = 0;
    virtual void InsertItemToSizer(size_t index, ListItem* item) = 0;
    // Takes the row out of the main sizer; the window stays.
    virtual void DetachItem(ListItem* item);
    // Takes the rows out of the list hidden, without destroying them: they stay child windows,
    // for the caller to add again or destroy. The next layout closes the gap.
    void ReleaseItems(const std::vector<ListItem*>& items);
    // 0 when the index is out of range.
    virtual int GetItemHeight(int index) const;
    void OnItemClicked(ListItem* item) override;

    void AddItem(ListItem* item);
    // In the order function's order when there is one (rows already held come first among
    // equals, new rows keep the order passed among themselves), else appended in the order passed.
    void AddItems(const std::vector<ListItem*>& items);
    void RemoveItems(const std::vector<ListItem*>& items);
    void RemoveAllItems();
    ListItem* GetItem(int index) const;
    std::vector<ListItem*> GetItems() const { return items_; }
    int IndexOf(const ListItem* item) const override;
    ListItem* GetCurrentItem() const;
    // The row that holds the keyboard focus itself.
    ListItem* GetSelectedItem() const;
    // The focused row, else the row one of whose direct children holds the focus.
    ListItem* GetListItemDescendantHasFocus() const;
    void SetCurrentItem(ListItem* item);
    void SelectItem(ListItem* item, bool select);
    // Moves the focus to the next (previous) row that accepts it and scrolls it into view;
    // false when there is none.
    bool SelectNextItem();
    bool SelectPreviousItem();
    // Moves the focus a view's height down (up) from the focused row, to the last (first) row
    // where the list ends sooner, and scrolls the view by as much; false when no row takes it.
    bool SelectPageItem(bool forward);
    // Moves the focus to the last (first) row that takes it, the view at that end of the list.
    bool SelectEndItem(bool last);
    // The list's keys (Tab, Return, Space, Up, Down, Page Up, Page Down, Home, End); true when
    // the key was used.
    bool HandleKey(wxKeyEvent& event) override;
    // Rows already held are not reordered.
    void SetOrderFunction(OrderFunction order);
    void SetEmptyText(const std::wstring& text);
    void UpdateEmptyItem();
    EmptyListItem* GetEmptyItem() const { return emptyItem_; }
    boost::signals2::connection ConnectCurrentItemChanged(std::function<void(ListItem*)> slot);
    // After a change of the row's content: lays the rows out again when the row's height
    // changed, scrolls the least needed to show the whole row and repaints it where it stands.
    void ScrollToItem(ListItem* item);
    void Relayout();
    void OnNavigationKey(wxNavigationKeyEvent& event);

protected:
    wxBoxSizer* GetMainSizer() const { return mainSizer_; }

private:
    struct Signal;

    void OnSetFocus(wxFocusEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnSize(wxSizeEvent& event);
    // Stable merge of the held rows with `added` (sorted here) by the order function.
    std::vector<ListItem*> MergeInOrder(std::vector<ListItem*> added) const;
    void DestroyItem(ListItem* item);
    void LayOutAndFit();
    // Scrolls the least needed to show the whole row (its top when it is taller than the view).
    void ScrollIntoView(ListItem* item);
    // Focuses the row for the page keys, which may land on the focused row itself, and shows it.
    void MoveFocusTo(ListItem* item);

    std::vector<ListItem*> items_;
    wxBoxSizer* mainSizer_;
    OrderFunction order_;
    std::wstring emptyText_;
    EmptyListItem* emptyItem_ = nullptr;
    std::unique_ptr<Signal> currentChanged_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
