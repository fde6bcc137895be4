#include "toolkit/virtuallistwindow.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include <gtk/gtk.h>
#include <wx/event.h>
#include <boost/signals2/signal.hpp>

#include "orliskutils/logstatement.h"
#include "toolkit/emptylistitem.h"
#include "toolkit/focuschain.h"
#include "toolkit/guiservices.h"
#include "toolkit/keyinflight.h"
#include "toolkit/listentry.h"
#include "toolkit/palette.h"
#include "toolkit/virtuallistitem.h"

namespace gui {

namespace {

orlisk::LogChannel g_virtualListWindowChannel(L"gui");

}  // namespace

struct VirtualListWindow::Signal {
    boost::signals2::signal<void(ListEntry*)> currentChanged;
};

wxBEGIN_EVENT_TABLE(VirtualListWindow, wxPanel)
    EVT_SIZE(VirtualListWindow::OnSize)
    EVT_SCROLLWIN(VirtualListWindow::OnScroll)
    EVT_MOUSEWHEEL(VirtualListWindow::OnMouseWheel)
    EVT_KEY_DOWN(VirtualListWindow::OnKeyDown)
    EVT_NAVIGATION_KEY(VirtualListWindow::OnNavigationKey)
    EVT_SET_FOCUS(VirtualListWindow::OnSetFocus)
    EVT_KILL_FOCUS(VirtualListWindow::OnKillFocus)
wxEND_EVENT_TABLE()

VirtualListWindow::VirtualListWindow(wxWindow* parent, wxWindowID id, const wxPoint& position,
                                     const wxSize& size, long style, const wxString& name)
    // The list scrolls by itself: the scroll bar tells positions, no window is moved by it.
    : wxPanel(parent, id, position, size,
              style | wxVSCROLL | wxALWAYS_SHOW_SB | wxTAB_TRAVERSAL | wxWANTS_CHARS, name),
      currentChanged_(std::make_unique<Signal>()) {
    SetBackgroundColour(Palette::Current().Surface(L"app-background", wxColour(247, 247, 247)));
    // GTK's overlay scroll bar fades in and out after every change of the position or range,
    // and each frame of it paints every row in view again: this list's bar stays plain.
    if (GtkWidget* widget = GetHandle(); widget != nullptr && GTK_IS_SCROLLED_WINDOW(widget))
        gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(widget), FALSE);
    model_.SetHeightFunction([this](const ListEntry& entry) { return GetEntryHeight(entry); });
}

VirtualListWindow::~VirtualListWindow() {
    // The row windows go before the entries they point at.
    for (VirtualListItem* row : rows_) row->SetEntry(nullptr);
    DestroyChildren();
}

int VirtualListWindow::GetEntryHeight(const ListEntry&) const { return rowHeight_; }

void VirtualListWindow::MeasureRowHeight(const ListEntry& entry) {
    if (rowHeight_ > 0) return;
    VirtualListItem* row = SpareRow();
    row->ShowEntry(entry);
    rowHeight_ = std::max(1, row->GetBestSize().y);
}

void VirtualListWindow::AddItem(std::unique_ptr<ListEntry> entry) {
    std::vector<std::unique_ptr<ListEntry>> entries;
    entries.push_back(std::move(entry));
    AddItems(std::move(entries));
}

void VirtualListWindow::AddItems(std::vector<std::unique_ptr<ListEntry>> entries) {
    UpdateItems(std::move(entries), {});
}

void VirtualListWindow::UpdateItems(std::vector<std::unique_ptr<ListEntry>> add,
                                    const std::vector<ListEntry*>& remove) {
    // Entries that come or go above a scrolled view leave the rows in it where they are: the
    // user's place holds, and the row windows keep their entries.
    ListEntry* anchor = nullptr;
    int anchorOffset = 0;
    if (viewTop_ > 0) {
        const size_t first = model_.IndexAt(viewTop_);
        anchor = model_.Shown(first);
        if (anchor != nullptr) anchorOffset = viewTop_ - model_.Top(first);
        if (std::find(remove.begin(), remove.end(), anchor) != remove.end()) anchor = nullptr;
    }
    const std::vector<PlacedRow> shown = RowsInView();
    const int focusAt = ReleaseRows(remove);
    model_.Remove(remove);
    if (!add.empty() && add.front() != nullptr) MeasureRowHeight(*add.front());
    model_.Add(std::move(add));
    if (anchor != nullptr && IndexOf(anchor) >= 0)
        viewTop_ = model_.Top(static_cast<size_t>(IndexOf(anchor))) + anchorOffset;
    Arrange();
    RefocusAt(focusAt);
    // Changes out of view (above a scrolled view, below it) leave every row in view where it
    // was: only the scroll bar changes, and the rows are not painted again.
    if (RowsInView() != shown) Refresh();
}

std::vector<VirtualListWindow::PlacedRow> VirtualListWindow::RowsInView() const {
    std::vector<PlacedRow> rows;
    const int view = GetClientSize().y;
    for (size_t i = model_.IndexAt(viewTop_); i < model_.ShownCount(); ++i) {
        const int y = model_.Top(i) - viewTop_;
        if (y >= view) break;
        rows.push_back({model_.Shown(i), y, model_.Height(i)});
    }
    return rows;
}

void VirtualListWindow::RemoveItem(ListEntry* entry) { RemoveItems({entry}); }

void VirtualListWindow::RemoveItems(const std::vector<ListEntry*>& entries) {
    UpdateItems({}, entries);
}

void VirtualListWindow::RemoveAllItems() { RemoveItems(model_.All()); }

int VirtualListWindow::ReleaseRows(const std::vector<ListEntry*>& going) {
    const std::unordered_set<const ListEntry*> gone(going.begin(), going.end());
    int focusAt = -1;
    for (VirtualListItem* row : rows_) {
        ListEntry* entry = row->GetEntry();
        if (entry == nullptr || gone.count(entry) == 0) continue;
        if (HoldsFocus(row)) focusAt = IndexOf(entry);
        Unbind(row);
    }
    return focusAt;
}

void VirtualListWindow::RefocusAt(int index) {
    if (index < 0 || model_.ShownCount() == 0) return;
    const int last = static_cast<int>(model_.ShownCount()) - 1;
    // The row that took the removed row's place, or the row above it at the end; a row that
    // takes no focus passes it on downwards, then upwards.
    int at = model_.NextFocusable(std::min(index, last) - 1);
    if (at < 0) at = model_.PreviousFocusable(std::min(index, last));
    if (at >= 0) FocusEntry(model_.Shown(static_cast<size_t>(at)));
}

void VirtualListWindow::ItemChanged(ListEntry* entry) {
    if (!model_.Holds(entry)) return;
    const int index = IndexOf(entry);
    const int height = GetItemHeight(index);
    const int total = model_.TotalHeight();
    model_.Reposition(entry);
    if (VirtualListItem* row = GetRowWindow(entry)) row->ShowChange(*entry);
    // An entry that kept its place and height moves no row: its own row, if it has one, is all
    // that shows the change, and the other rows are not painted again.
    if (IndexOf(entry) == index && GetItemHeight(index) == height && model_.TotalHeight() == total)
        return;
    Arrange();
    Refresh();
}

void VirtualListWindow::SetOrderFunction(OrderFunction order) {
    model_.SetOrderFunction(std::move(order));
}

void VirtualListWindow::SetFilter(Filter filter) {
    model_.SetFilter(std::move(filter));
    Arrange();
    Refresh();
}

int VirtualListWindow::GetItemCount() const { return static_cast<int>(model_.ShownCount()); }

ListEntry* VirtualListWindow::GetItem(int index) const {
    return index < 0 ? nullptr : model_.Shown(static_cast<size_t>(index));
}

std::vector<ListEntry*> VirtualListWindow::GetItems() const { return model_.ShownEntries(); }

int VirtualListWindow::IndexOf(const ListEntry* entry) const { return model_.IndexOf(entry); }

int VirtualListWindow::IndexOf(const ListItem* item) const {
    const auto* row = dynamic_cast<const VirtualListItem*>(item);
    return row == nullptr ? -1 : IndexOf(row->GetEntry());
}

int VirtualListWindow::GetItemHeight(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= model_.ShownCount()) return 0;
    return model_.Height(static_cast<size_t>(index));
}

ListEntry* VirtualListWindow::GetCurrentItem() const { return model_.Current(); }

ListEntry* VirtualListWindow::GetSelectedItem() const {
    for (VirtualListItem* row : rows_)
        if (row->GetEntry() != nullptr && row->IsFocused()) return row->GetEntry();
    return nullptr;
}

ListEntry* VirtualListWindow::GetListItemDescendantHasFocus() const {
    if (ListEntry* focused = GetSelectedItem()) return focused;
    for (VirtualListItem* row : rows_)
        if (row->GetEntry() != nullptr && row->HasFocusedChild()) return row->GetEntry();
    return nullptr;
}

void VirtualListWindow::SetCurrentItem(ListEntry* entry) {
    if (!model_.Holds(entry)) return;
    model_.SetCurrent(entry);
    if (entry != GetSelectedItem())
        FocusEntry(entry);
    else
        Arrange();
    currentChanged_->currentChanged(entry);
}

void VirtualListWindow::SelectItem(ListEntry* entry, bool select) {
    model_.Select(entry, select);
    Arrange();
}

void VirtualListWindow::OnItemClicked(ListItem* item) {
    auto* row = dynamic_cast<VirtualListItem*>(item);
    if (row == nullptr || row->GetEntry() == nullptr) return;
    ListEntry* entry = row->GetEntry();
    if (!entry->IsCurrent()) {
        SetCurrentItem(entry);
        return;
    }
    row->TakeFocus(true);
    if (!entry->IsSelected()) SelectItem(entry, true);
}

bool VirtualListWindow::SelectNextItem() {
    const int next = model_.NextFocusable(IndexOf(GetListItemDescendantHasFocus()));
    if (next < 0) return false;
    FocusEntry(model_.Shown(static_cast<size_t>(next)));
    return true;
}

bool VirtualListWindow::SelectPreviousItem() {
    const int from = IndexOf(GetListItemDescendantHasFocus());
    if (from < 0) return false;
    const int previous = model_.PreviousFocusable(from);
    if (previous < 0) return false;
    FocusEntry(model_.Shown(static_cast<size_t>(previous)));
    return true;
}

void VirtualListWindow::FocusEntry(ListEntry* entry) {
    const int index = IndexOf(entry);
    if (index < 0) return;
    EnsureIndexVisible(static_cast<size_t>(index));
    if (VirtualListItem* row = GetRowWindow(entry)) row->TakeFocus(true);
}

bool VirtualListWindow::HandleKey(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
        case WXK_TAB: MoveFocusPast(this, !event.ShiftDown()); return true;
        case WXK_RETURN:
            if (VirtualListItem* row = GetRowWindow(GetSelectedItem())) {
                if (wxWindow* child = row->GetDefaultChild()) {
                    auto* click = new wxCommandEvent(wxEVT_BUTTON, child->GetId());
                    click->SetEventObject(child);
                    // At the button itself, whose own handler acts on it; the row hears it after.
                    child->GetEventHandler()->QueueEvent(click);
                }
            }
            return true;
        case WXK_SPACE:
            if (ListEntry* entry = GetSelectedItem()) SetCurrentItem(entry);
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

bool VirtualListWindow::SelectPageItem(bool forward) {
    const size_t count = model_.ShownCount();
    if (count == 0) return false;
    const int page = std::max(1, GetClientSize().y);
    int from = IndexOf(GetListItemDescendantHasFocus());
    if (from < 0) from = static_cast<int>(std::min(count - 1, model_.IndexAt(viewTop_)));
    const int y = std::clamp(model_.Top(static_cast<size_t>(from)) + (forward ? page : -page), 0,
                             model_.TotalHeight() - 1);
    const int target = static_cast<int>(std::min(count - 1, model_.IndexAt(y)));
    // A row that takes no focus passes it on in the key's direction, else back towards the row
    // the key started from.
    int at = forward ? model_.NextFocusable(target - 1) : model_.PreviousFocusable(target + 1);
    if (at < 0)
        at = forward ? model_.PreviousFocusable(target + 1) : model_.NextFocusable(target - 1);
    if (at < 0) return false;
    // The view moves by the page, so the row keeps its place in it where the list goes on.
    ScrollTo(viewTop_ + (forward ? page : -page));
    MoveFocusTo(model_.Shown(static_cast<size_t>(at)));
    return true;
}

bool VirtualListWindow::SelectEndItem(bool last) {
    const int at = last ? model_.PreviousFocusable(static_cast<int>(model_.ShownCount()))
                        : model_.NextFocusable(-1);
    if (at < 0) return false;
    ScrollTo(last ? model_.TotalHeight() : 0);
    MoveFocusTo(model_.Shown(static_cast<size_t>(at)));
    return true;
}

void VirtualListWindow::MoveFocusTo(ListEntry* entry) {
    // A row that holds the focus already would hand it on to its first control.
    if (entry == GetSelectedItem())
        EnsureVisible(entry);
    else
        FocusEntry(entry);
}

void VirtualListWindow::SetEmptyText(const std::wstring& text) {
    emptyText_ = text;
    UpdateEmptyItem();
}

void VirtualListWindow::UpdateEmptyItem() {
    if (model_.ShownCount() == 0 && !emptyText_.empty()) {
        if (emptyItem_ == nullptr) emptyItem_ = new EmptyListItem(*this, this, emptyText_);
        // A text set while it shows does not change it.
        emptyItem_->SetSize(0, 0, GetClientSize().x, emptyItem_->GetBestSize().y);
        return;
    }
    if (emptyItem_ == nullptr) return;
    emptyItem_->Destroy();
    emptyItem_ = nullptr;
}

boost::signals2::connection VirtualListWindow::ConnectCurrentItemChanged(
    std::function<void(ListEntry*)> slot) {
    return currentChanged_->currentChanged.connect(std::move(slot));
}

void VirtualListWindow::ScrollTo(int top) {
    if (top == viewTop_) return;
    viewTop_ = top;
    Arrange();
    Refresh();
}

void VirtualListWindow::EnsureVisible(const ListEntry* entry) {
    const int index = IndexOf(entry);
    if (index >= 0) EnsureIndexVisible(static_cast<size_t>(index));
}

void VirtualListWindow::EnsureIndexVisible(size_t index) {
    const int top = model_.Top(index);
    const int bottom = top + model_.Height(index);
    const int view = GetClientSize().y;
    int next = viewTop_;
    if (top < viewTop_ || bottom - top > view)
        next = top;
    else if (bottom > viewTop_ + view)
        next = bottom - view;
    if (next != viewTop_)
        ScrollTo(next);
    else
        Arrange();
}

ListEntry* VirtualListWindow::EntryAt(const wxPoint& point) const {
    if (point.y < 0 || point.y >= GetClientSize().y) return nullptr;
    return model_.Shown(model_.IndexAt(viewTop_ + point.y));
}

VirtualListItem* VirtualListWindow::GetRowWindow(const ListEntry* entry) const {
    if (entry == nullptr) return nullptr;
    const auto found = std::find_if(rows_.begin(), rows_.end(), [entry](VirtualListItem* row) {
        return row->GetEntry() == entry;
    });
    return found == rows_.end() ? nullptr : *found;
}

void VirtualListWindow::Arrange() {
    const wxSize client = GetClientSize();
    const int total = model_.TotalHeight();
    viewTop_ = std::clamp(viewTop_, 0, std::max(0, total - client.y));
    SetScrollbar(wxVERTICAL, viewTop_, client.y, total);
    const size_t count = model_.ShownCount();
    const size_t first = model_.IndexAt(viewTop_);
    const size_t last = std::min(count, model_.IndexAt(viewTop_ + client.y - 1) + 1);
    const size_t from = first > kMargin ? first - kMargin : 0;
    const size_t to = std::min(count, last + kMargin);
    for (VirtualListItem* row : rows_) {
        ListEntry* entry = row->GetEntry();
        if (entry == nullptr) continue;
        const int index = IndexOf(entry);
        const bool inRange =
            index >= 0 && static_cast<size_t>(index) >= from && static_cast<size_t>(index) < to;
        // The focused row stays out of view, for the keys that go on from it.
        if (!inRange && (index < 0 || !HoldsFocus(row))) Unbind(row, false);
    }
    for (size_t i = from; i < to; ++i)
        if (GetRowWindow(model_.Shown(i)) == nullptr) Bind(SpareRow(), model_.Shown(i));
    // Windows handed straight on to another entry are not hidden and shown again in between.
    for (VirtualListItem* row : rows_)
        if (row->GetEntry() == nullptr && row->IsShown()) row->Hide();
    for (VirtualListItem* row : rows_) {
        if (row->GetEntry() == nullptr) continue;
        Place(row, IndexOf(row->GetEntry()), client);
        SyncStates(row);
    }
    UpdateEmptyItem();
}

void VirtualListWindow::Place(VirtualListItem* row, int index, const wxSize& client) {
    const size_t at = static_cast<size_t>(index);
    const int height = model_.Height(at);
    int y = model_.Top(at) - viewTop_;
    // A row kept out of view lies just outside the client area, clipped.
    y = std::clamp(y, -height, client.y);
    const wxRect rect(0, y, client.x, height);
    if (row->GetRect() != rect) row->SetSize(rect);
}

void VirtualListWindow::Bind(VirtualListItem* row, ListEntry* entry) {
    row->SetEntry(entry);
    row->ShowEntry(*entry);
    SyncStates(row);
    const int index = IndexOf(entry);
    Place(row, index, GetClientSize());
    row->Layout();
    if (!row->IsShown()) row->Show();
    row->Refresh();
}

void VirtualListWindow::Unbind(VirtualListItem* row, bool hide) {
    // Hiding the focused window would let GTK move the focus anywhere.
    if (HoldsFocus(row)) {
        holdFocus_ = true;
        SetFocusIgnoringChildren();
    }
    if (hide) row->Hide();
    row->SetEntry(nullptr);
}

void VirtualListWindow::SyncStates(VirtualListItem* row) {
    const ListEntry* entry = row->GetEntry();
    bool changed = false;
    if (row->IsCurrent() != entry->IsCurrent()) {
        row->SetCurrent(entry->IsCurrent());
        changed = true;
    }
    if (row->IsSelected() != entry->IsSelected()) {
        row->SetSelected(entry->IsSelected());
        changed = true;
    }
    if (changed) row->Refresh();
}

VirtualListItem* VirtualListWindow::SpareRow() {
    const auto spare = std::find_if(rows_.begin(), rows_.end(), [](VirtualListItem* row) {
        return row->GetEntry() == nullptr;
    });
    if (spare != rows_.end()) return *spare;
    ReserveRowWindows(rows_.size() + 1);
    return rows_.back();
}

void VirtualListWindow::ReserveRowWindows(size_t count) {
    while (rows_.size() < count) {
        VirtualListItem* row = CreateRowWindow();
        row->Hide();
        rows_.push_back(row);
    }
}

bool VirtualListWindow::HoldsFocus(const VirtualListItem* row) {
    if (row->IsFocused() || row->HasFocusedChild()) return true;
    // While its window is in the background the row has lost the focus for wx, but the toolkit
    // gives it back to the row when the window comes to the front: a row handed on to another
    // entry meanwhile would take the focus there.
    GtkWidget* widget = row->GetHandle();
    GtkWidget* top = widget != nullptr ? gtk_widget_get_toplevel(widget) : nullptr;
    GtkWidget* focus =
        top != nullptr && GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
    return focus != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

void VirtualListWindow::OnSize(wxSizeEvent& event) {
    Arrange();
    event.Skip();
}

void VirtualListWindow::OnScroll(wxScrollWinEvent& event) {
    if (event.GetOrientation() != wxVERTICAL) return;
    const wxEventType type = event.GetEventType();
    const int page = GetClientSize().y;
    int top = viewTop_;
    if (type == wxEVT_SCROLLWIN_TOP)
        top = 0;
    else if (type == wxEVT_SCROLLWIN_BOTTOM)
        top = model_.TotalHeight();
    else if (type == wxEVT_SCROLLWIN_LINEUP)
        top -= kLineStep;
    else if (type == wxEVT_SCROLLWIN_LINEDOWN)
        top += kLineStep;
    else if (type == wxEVT_SCROLLWIN_PAGEUP)
        top -= page;
    else if (type == wxEVT_SCROLLWIN_PAGEDOWN)
        top += page;
    else
        top = event.GetPosition();
    ScrollTo(top);
}

void VirtualListWindow::OnMouseWheel(wxMouseEvent& event) {
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || event.GetWheelDelta() == 0) {
        event.Skip();
        return;
    }
    const int lines = event.GetWheelRotation() * event.GetLinesPerAction() / event.GetWheelDelta();
    ScrollTo(viewTop_ - lines * kLineStep);
}

void VirtualListWindow::OnKeyDown(wxKeyEvent& event) {
    // The list holds the focus itself when its focused row went away (filtered out).
    const KeyInFlight key(event.GetKeyCode());
    if (!HandleKey(event)) event.Skip();
}

void VirtualListWindow::OnNavigationKey(wxNavigationKeyEvent& event) {
    ORLISK_LOG(g_virtualListWindowChannel, orlisk::sev::trace)
        << L"VirtualListWindow::OnNavigationKey(" << static_cast<const void*>(this)
        << L") IsFromTab=" << (event.IsFromTab() ? 1 : 0) << L" focusListItem("
        << static_cast<const void*>(GetSelectedItem()) << L")";
    const int first = model_.NextFocusable(-1);
    if (event.IsFromTab()) {
        if (GetListItemDescendantHasFocus() == nullptr) {
            if (first >= 0) {
                FocusEntry(model_.Shown(static_cast<size_t>(first)));
                return;
            }
            SetFocusIgnoringChildren();
        }
        // The focus is in the list already: Tab leaves it.
        MoveFocusPast(this, event.GetDirection());
        return;
    }
    if (KeyInFlight::IsDown(WXK_RIGHT) || KeyInFlight::IsDown(WXK_LEFT)) {
        if (VirtualListItem* row = GetRowWindow(GetListItemDescendantHasFocus())) {
            row->OnNavigationKey(event);
            return;
        }
        if (first >= 0) FocusEntry(model_.Shown(static_cast<size_t>(first)));
        return;
    }
    const bool moved = event.GetDirection() ? SelectNextItem() : SelectPreviousItem();
    if (!moved) event.Skip();
}

void VirtualListWindow::AddChild(wxWindowBase* child) {
    wxPanel::AddChild(child);
    // A panel with focusable children stops taking the focus itself under wxGTK.
    SetCanFocus(true);
}

void VirtualListWindow::RemoveChild(wxWindowBase* child) {
    wxPanel::RemoveChild(child);
    SetCanFocus(true);
}

void VirtualListWindow::OnSetFocus(wxFocusEvent& event) {
    ORLISK_LOG(g_virtualListWindowChannel, orlisk::sev::trace)
        << L"VirtualListWindow::OnSetFocus(" << static_cast<const void*>(this) << L")";
    event.Skip();
    if (std::exchange(holdFocus_, false)) return;
    // Tab (or Shift+Tab) from another control: the first row takes the focus, as it does in a
    // list window.
    const int first = model_.NextFocusable(-1);
    if (first >= 0) FocusEntry(model_.Shown(static_cast<size_t>(first)));
}

void VirtualListWindow::OnKillFocus(wxFocusEvent& event) {
    ORLISK_LOG(g_virtualListWindowChannel, orlisk::sev::trace)
        << L"VirtualListWindow::OnKillFocus(" << static_cast<const void*>(this) << L")";
    event.Skip();
}

}  // namespace gui
