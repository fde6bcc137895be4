#include "toolkit/listwindow.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include <wx/sizer.h>
#include <boost/signals2/signal.hpp>

#include "orliskutils/logstatement.h"
#include "toolkit/emptylistitem.h"
#include "toolkit/focuschain.h"
#include "toolkit/guiservices.h"
#include "toolkit/keyinflight.h"
#include "toolkit/listitem.h"
#include "toolkit/palette.h"
#include "toolkit/windowfreezer.h"

namespace gui {

namespace {

orlisk::LogChannel g_listWindowChannel(L"gui");

}  // namespace

struct ListWindow::Signal {
    boost::signals2::signal<void(ListItem*)> currentChanged;
};

wxBEGIN_EVENT_TABLE(ListWindow, wxScrolledWindow)
    EVT_NAVIGATION_KEY(ListWindow::OnNavigationKey)
    EVT_SET_FOCUS(ListWindow::OnSetFocus)
    EVT_KILL_FOCUS(ListWindow::OnKillFocus)
    EVT_SIZE(ListWindow::OnSize)
wxEND_EVENT_TABLE()

ListWindow::ListWindow(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
                       long style, const wxString& name)
    : wxScrolledWindow(parent, id, position, size, style | wxTAB_TRAVERSAL, name),
      mainSizer_(new wxBoxSizer(wxVERTICAL)),
      currentChanged_(std::make_unique<Signal>()) {
    SetBackgroundColour(Palette::Current().Surface(L"app-background", wxColour(247, 247, 247)));
    SetSizer(mainSizer_);
    SetScrollRate(kScrollRate, kScrollRate);
}

ListWindow::~ListWindow() {
    // No placeholder row is made for a list that is going away.
    emptyText_.clear();
    RemoveAllItems();
}

void ListWindow::AddItem(ListItem* item) { AddItems({item}); }

std::vector<ListItem*> ListWindow::MergeInOrder(std::vector<ListItem*> added) const {
    std::stable_sort(added.begin(), added.end(), order_);
    std::vector<ListItem*> merged;
    merged.reserve(items_.size() + added.size());
    // std::merge takes the first range's element first among equals: held rows stay ahead.
    std::merge(items_.begin(), items_.end(), added.begin(), added.end(), std::back_inserter(merged),
               order_);
    return merged;
}

void ListWindow::AddItems(const std::vector<ListItem*>& items) {
    if (order_) {
        std::vector<ListItem*> merged = MergeInOrder(items);
        const WindowFreezer freezer(this);
        for (ListItem* held : items_) DetachItem(held);
        for (ListItem* item : merged) AddItemToSizer(item);
        items_ = std::move(merged);
    } else {
        const WindowFreezer freezer(this);
        for (ListItem* item : items) AddItemToSizer(item);
        items_.insert(items_.end(), items.begin(), items.end());
    }
    UpdateEmptyItem();
    if (!items_.empty()) SetScrollRate(kScrollRate, std::max(1, items_.front()->GetBestSize().y));
    LayOutAndFit();
}

void ListWindow::UpdateItems(const std::vector<ListItem*>& add,
                             const std::vector<ListItem*>& remove) {
    const WindowFreezer freezer(this);
    for (ListItem* item : remove)
        if (IndexOf(item) >= 0) mainSizer_->Hide(item);
    if (!add.empty() && order_) {
        const std::unordered_set<ListItem*> added(add.begin(), add.end());
        std::vector<ListItem*> merged = MergeInOrder(add);
        for (size_t i = 0; i < merged.size(); ++i)
            if (added.count(merged[i]) != 0) InsertItemToSizer(i, merged[i]);
        items_ = std::move(merged);
    } else {
        for (ListItem* item : add) AddItemToSizer(item);
        items_.insert(items_.end(), add.begin(), add.end());
    }
    for (ListItem* item : remove) {
        const auto found = std::find(items_.begin(), items_.end(), item);
        if (found == items_.end()) continue;
        items_.erase(found);
        DetachItem(item);
        item->Destroy();
    }
    UpdateEmptyItem();
    FitInside();
    mainSizer_->Layout();
}

void ListWindow::DestroyItem(ListItem* item) {
    DetachItem(item);
    item->Destroy();
    items_.erase(std::find(items_.begin(), items_.end(), item));
}

void ListWindow::RemoveItem(ListItem* item) {
    const WindowFreezer freezer(this);
    if (IndexOf(item) < 0) return;
    DestroyItem(item);
    UpdateEmptyItem();
    LayOutAndFit();
}

void ListWindow::RemoveItems(const std::vector<ListItem*>& items) {
    for (ListItem* item : items)
        if (IndexOf(item) >= 0) DestroyItem(item);
    UpdateEmptyItem();
    LayOutAndFit();
}

void ListWindow::RemoveAllItems() {
    {
        const WindowFreezer freezer(this);
        // From the back: each removal from the front would move the whole vector.
        while (!items_.empty()) {
            ListItem* item = items_.back();
            items_.pop_back();
            DetachItem(item);
            item->Destroy();
        }
    }
    UpdateEmptyItem();
    LayOutAndFit();
}

void ListWindow::DetachItem(ListItem* item) { mainSizer_->Detach(item); }

void ListWindow::ReleaseItems(const std::vector<ListItem*>& items) {
    for (ListItem* item : items) {
        const auto found = std::find(items_.begin(), items_.end(), item);
        if (found == items_.end()) continue;
        items_.erase(found);
        item->Hide();
        DetachItem(item);
    }
}

int ListWindow::GetItemHeight(int index) const {
    const ListItem* item = GetItem(index);
    return item == nullptr ? 0 : item->GetSize().y;
}

ListItem* ListWindow::GetItem(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return nullptr;
    return items_[static_cast<size_t>(index)];
}

int ListWindow::IndexOf(const ListItem* item) const {
    const auto found = std::find(items_.begin(), items_.end(), item);
    return found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
}

ListItem* ListWindow::GetCurrentItem() const {
    const auto found =
        std::find_if(items_.begin(), items_.end(), [](ListItem* i) { return i->IsCurrent(); });
    return found == items_.end() ? nullptr : *found;
}

ListItem* ListWindow::GetSelectedItem() const {
    const auto found =
        std::find_if(items_.begin(), items_.end(), [](ListItem* i) { return i->IsFocused(); });
    return found == items_.end() ? nullptr : *found;
}

ListItem* ListWindow::GetListItemDescendantHasFocus() const {
    if (ListItem* focused = GetSelectedItem()) return focused;
    const auto found = std::find_if(items_.begin(), items_.end(),
                                    [](ListItem* i) { return i->HasFocusedChild(); });
    return found == items_.end() ? nullptr : *found;
}

void ListWindow::SetCurrentItem(ListItem* item) {
    const WindowFreezer freezer(this);
    ListItem* previous = GetCurrentItem();
    if (previous == item) {
        if (item->CanBeSelected() && !item->IsSelected()) item->SetSelected(true);
    } else {
        if (previous != nullptr) {
            if (previous->CanBeSelected()) previous->SetSelected(false);
            previous->SetCurrent(false);
        }
        if (item->CanBeCurrent()) {
            item->SetCurrent(true);
            if (item->CanBeSelected()) item->SetSelected(true);
        }
    }
    if (item != GetSelectedItem()) item->TakeFocus(true);
    currentChanged_->currentChanged(item);
}

void ListWindow::SelectItem(ListItem* item, bool select) {
    const WindowFreezer freezer(this);
    const auto selected =
        std::find_if(items_.begin(), items_.end(), [](ListItem* i) { return i->IsSelected(); });
    ListItem* previous = selected == items_.end() ? nullptr : *selected;
    if (!select) {
        if (previous != nullptr && previous->CanBeSelected()) previous->SetSelected(false);
        return;
    }
    if (previous != nullptr && previous != item && previous->CanBeSelected())
        previous->SetSelected(false);
    if (item->CanBeSelected()) item->SetSelected(true);
}

void ListWindow::OnItemClicked(ListItem* item) {
    if (!item->IsCurrent()) {
        SetCurrentItem(item);
        return;
    }
    item->TakeFocus(true);
    if (!item->IsSelected()) SelectItem(item, true);
}

bool ListWindow::SelectNextItem() {
    const int from = IndexOf(GetListItemDescendantHasFocus()) + 1;
    for (size_t i = static_cast<size_t>(from); i < items_.size(); ++i) {
        if (!items_[i]->AcceptsFocus()) continue;
        items_[i]->TakeFocus(true);
        ScrollIntoView(items_[i]);
        return true;
    }
    return false;
}

bool ListWindow::SelectPreviousItem() {
    const int from = IndexOf(GetListItemDescendantHasFocus()) - 1;
    for (int i = from; i >= 0; --i) {
        ListItem* item = items_[static_cast<size_t>(i)];
        if (!item->AcceptsFocus()) continue;
        item->TakeFocus(true);
        ScrollIntoView(item);
        return true;
    }
    return false;
}

void ListWindow::ScrollIntoView(ListItem* item) {
    int unitX = 0;
    int unitY = 0;
    GetScrollPixelsPerUnit(&unitX, &unitY);
    if (unitY <= 0) return;
    // The row's place in the scrolled area, and the part of that area in view [pixels].
    const wxRect row(CalcUnscrolledPosition(item->GetPosition()), item->GetSize());
    const wxRect view(CalcUnscrolledPosition(wxPoint(0, 0)), GetClientSize());
    if (view.Contains(row)) return;
    int top = view.y;
    if (row.y < view.y || row.height > view.height)
        top = row.y;
    else
        top = row.GetBottom() + 1 - view.height;
    int firstX = 0;
    int firstY = 0;
    GetViewStart(&firstX, &firstY);
    // Down rounds up, so that the whole row comes into view.
    const int unit = top < view.y ? top / unitY : (top + unitY - 1) / unitY;
    if (unit == firstY) return;
    Scroll(firstX, unit);
    Refresh();
}

bool ListWindow::HandleKey(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
        case WXK_TAB:
            // Out of the list to the control after it (before it with Shift): the list's own
            // neighbours in the focus chain, whatever window holds the list.
            MoveFocusPast(this, !event.ShiftDown());
            return true;
        case WXK_RETURN:
            if (ListItem* item = GetSelectedItem()) {
                if (wxWindow* child = item->GetDefaultChild()) {
                    auto* click = new wxCommandEvent(wxEVT_BUTTON, child->GetId());
                    click->SetEventObject(child);
                    item->GetEventHandler()->QueueEvent(click);
                }
            }
            return true;
        case WXK_SPACE:
            if (ListItem* item = GetSelectedItem()) SetCurrentItem(item);
            return true;
        case WXK_UP: SelectPreviousItem(); return true;
        case WXK_DOWN: SelectNextItem(); return true;
        case WXK_PAGEUP:
        case WXK_PAGEDOWN: SelectPageItem(event.GetKeyCode() == WXK_PAGEDOWN); return true;
        case WXK_HOME:
        case WXK_END: SelectEndItem(event.GetKeyCode() == WXK_END); return true;
        default: return false;
    }
}

bool ListWindow::SelectPageItem(bool forward) {
    std::vector<ListItem*> rows;
    for (ListItem* item : items_)
        if (item->IsShown() && item->AcceptsFocus()) rows.push_back(item);
    if (rows.empty()) return false;
    const int page = std::max(1, GetClientSize().y);
    const auto top = [this](const ListItem* item) {
        return CalcUnscrolledPosition(item->GetPosition()).y;
    };
    ListItem* from = GetListItemDescendantHasFocus();
    const int fromTop = from != nullptr ? top(from) : CalcUnscrolledPosition(wxPoint(0, 0)).y;
    const int wanted = fromTop + (forward ? page : -page);
    // The row that covers the place a page away (the first or last row past the list's ends);
    // going down, at least the next row, for rows taller than the view.
    ListItem* target = rows.front();
    for (ListItem* row : rows)
        if (top(row) <= wanted) target = row;
    if (forward && top(target) <= fromTop) {
        const auto next = std::find_if(rows.begin(), rows.end(),
                                       [&](const ListItem* row) { return top(row) > fromTop; });
        if (next != rows.end()) target = *next;
    }
    int unitX = 0;
    int unitY = 0;
    GetScrollPixelsPerUnit(&unitX, &unitY);
    if (unitY > 0) {
        int firstX = 0;
        int firstY = 0;
        GetViewStart(&firstX, &firstY);
        // The view moves by the page, so the row keeps its place in it where the list goes on.
        Scroll(firstX, std::max(0, firstY + (forward ? page : -page) / unitY));
    }
    MoveFocusTo(target);
    return true;
}

void ListWindow::MoveFocusTo(ListItem* item) {
    // A row that holds the focus already would hand it on to its first control.
    if (item != GetSelectedItem()) item->TakeFocus(true);
    ScrollIntoView(item);
    Refresh();
}

bool ListWindow::SelectEndItem(bool last) {
    ListItem* target = nullptr;
    for (ListItem* item : items_)
        if (item->IsShown() && item->AcceptsFocus() && (last || target == nullptr)) target = item;
    if (target == nullptr) return false;
    int firstX = 0;
    int firstY = 0;
    GetViewStart(&firstX, &firstY);
    Scroll(firstX, last ? GetVirtualSize().y : 0);
    MoveFocusTo(target);
    return true;
}

void ListWindow::SetOrderFunction(OrderFunction order) { order_ = std::move(order); }

void ListWindow::SetEmptyText(const std::wstring& text) {
    emptyText_ = text;
    UpdateEmptyItem();
}

void ListWindow::UpdateEmptyItem() {
    if (items_.empty() && !emptyText_.empty()) {
        if (emptyItem_ != nullptr) return;
        emptyItem_ = new EmptyListItem(this, this, emptyText_);
        AddItemToSizer(emptyItem_);
        Relayout();
        return;
    }
    if (emptyItem_ == nullptr) return;
    DetachItem(emptyItem_);
    emptyItem_->Destroy();
    emptyItem_ = nullptr;
    LayOutAndFit();
}

boost::signals2::connection ListWindow::ConnectCurrentItemChanged(
    std::function<void(ListItem*)> slot) {
    return currentChanged_->currentChanged.connect(std::move(slot));
}

void ListWindow::ScrollToItem(ListItem* item) {
    // A row that keeps its height moves no other row: laying the whole list out (and freezing
    // every row's windows meanwhile) is left to the changes that need it.
    const wxSize wanted = item->GetEffectiveMinSize();
    const wxSize size = item->GetSize();
    if (wanted.y != size.y || wanted.x > size.x) LayOutAndFit();
    ScrollIntoView(item);
    RefreshRect(item->GetRect());
}

void ListWindow::Relayout() { LayOutAndFit(); }

void ListWindow::LayOutAndFit() {
    const WindowFreezer freezer(this);
    Layout();
    FitInside();
}

void ListWindow::OnNavigationKey(wxNavigationKeyEvent& event) {
    ListItem* focused = GetSelectedItem();
    ORLISK_LOG(g_listWindowChannel, orlisk::sev::trace)
        << L"ListWindow::OnNavigationKey(" << static_cast<const void*>(this) << L") IsFromTab="
        << (event.IsFromTab() ? 1 : 0) << L" focusListItem(" << static_cast<const void*>(focused)
        << L")";
    if (event.IsFromTab()) {
        if (GetListItemDescendantHasFocus() == nullptr) {
            const auto first = std::find_if(items_.begin(), items_.end(),
                                            [](ListItem* i) { return i->AcceptsFocus(); });
            if (first != items_.end()) {
                (*first)->TakeFocus(true);
                return;
            }
            SetFocusIgnoringChildren();
        }
        // The focus is in the list already: Tab leaves it.
        MoveFocusPast(this, event.GetDirection());
        return;
    }
    if (KeyInFlight::IsDown(WXK_UP) || KeyInFlight::IsDown(WXK_DOWN)) {
        ORLISK_LOG(g_listWindowChannel, orlisk::sev::trace)
            << L"ListWindow::OnNavigationKey Up/Down";
    } else if (KeyInFlight::IsDown(WXK_RIGHT) || KeyInFlight::IsDown(WXK_LEFT)) {
        if (ListItem* item = GetListItemDescendantHasFocus()) {
            ORLISK_LOG(g_listWindowChannel, orlisk::sev::trace)
                << L"ListWindow::OnNavigationKey Left/Right, item->OnNavigationKey( ev )";
            ORLISK_LOG(g_listWindowChannel, orlisk::sev::trace)
                << L"ListWindow::OnNavigationKey Left/Right, GetListItemDescendantHasFocus("
                << static_cast<const void*>(item) << L")";
            item->OnNavigationKey(event);
            return;
        }
        ORLISK_LOG(g_listWindowChannel, orlisk::sev::trace)
            << L"ListWindow::OnNavigationKey Left/Right, no item";
        const auto first = std::find_if(items_.begin(), items_.end(),
                                        [](ListItem* i) { return i->AcceptsFocus(); });
        if (first != items_.end()) (*first)->TakeFocus(true);
        return;
    } else {
        ORLISK_LOG(g_listWindowChannel, orlisk::sev::trace)
            << L"ListWindow::OnNavigationKey Up/Down (I hope)";
    }
    const bool moved = event.GetDirection() ? SelectNextItem() : SelectPreviousItem();
    if (!moved) event.Skip();
}

void ListWindow::OnSetFocus(wxFocusEvent& event) {
    ORLISK_LOG(g_listWindowChannel, orlisk::sev::trace)
        << L"ListWindow::OnSetFocus(" << static_cast<const void*>(this) << L")";
    event.Skip();
}

void ListWindow::OnKillFocus(wxFocusEvent& event) {
    ORLISK_LOG(g_listWindowChannel, orlisk::sev::trace)
        << L"ListWindow::OnKillFocus(" << static_cast<const void*>(this) << L")";
    event.Skip();
}

void ListWindow::OnSize(wxSizeEvent& event) {
    ListItem* focused = GetSelectedItem();
    if (focused != nullptr) focused->Refresh();
    ListItem* current = GetCurrentItem();
    if (current != nullptr && current != focused) current->Refresh();
    event.Skip();
}

}  // namespace gui
