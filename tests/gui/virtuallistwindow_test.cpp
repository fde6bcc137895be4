#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <wx/button.h>
#include <wx/sizer.h>
#include <boost/signals2/connection.hpp>

#include "kit/frametest.h"
#include "toolkit/emptylistitem.h"
#include "toolkit/listentry.h"
#include "toolkit/statictextex.h"
#include "toolkit/virtuallistitem.h"
#include "toolkit/virtuallistwindow.h"

namespace {

using guitest::Pump;
using guitest::PumpUntil;
using std::chrono::milliseconds;

constexpr int kMinRowHeight = 32;  // [pixels]

class KeyEntry : public gui::ListEntry {
public:
    explicit KeyEntry(int key) : key(key) {}
    int key;
};

int KeyOf(const gui::ListEntry* entry) { return static_cast<const KeyEntry*>(entry)->key; }

bool ByEntryKey(const gui::ListEntry* a, const gui::ListEntry* b) { return KeyOf(a) < KeyOf(b); }

// A reused row: the entry's key as its label and a button in a group of its own; it counts the
// state changes the list tells it.
class KeyRow : public gui::VirtualListItem {
public:
    explicit KeyRow(gui::VirtualListWindow* list) : VirtualListItem(list, wxHORIZONTAL) {
        SetMinSize(wxSize(-1, kMinRowHeight));
        text = new wxStaticTextEx(this, wxID_ANY, "");
        GetSizer()->Add(text, 1, wxEXPAND | wxALL, 6);
        auto* group = new wxBoxSizer(wxHORIZONTAL);
        button = new wxButton(this, wxID_ANY, "Call");
        group->Add(button, 0, wxALL, 2);
        GetSizer()->Add(group, 0, wxALIGN_CENTER_VERTICAL, 0);
        Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
            ++paints;
            event.Skip();
        });
    }
    void ShowEntry(const gui::ListEntry& entry) override {
        text->SetLabel(wxString::Format("row %d", KeyOf(&entry)));
    }
    void OnCurrentChanged(bool) override {}
    void OnSelectedChanged(bool) override {}

    wxStaticTextEx* text = nullptr;
    wxButton* button = nullptr;
    int paints = 0;
};

class KeyList : public gui::VirtualListWindow {
public:
    using VirtualListWindow::VirtualListWindow;

protected:
    gui::VirtualListItem* CreateRowWindow() override { return new KeyRow(this); }
};

class VirtualListWindowTest : public guitest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        before = new wxButton(panel, wxID_ANY, "Before");
        list = new KeyList(panel, wxID_ANY, wxDefaultPosition, wxSize(400, 300));
        list->SetMinSize(wxSize(400, 300));
        after = new wxButton(panel, wxID_ANY, "After");
        sizer->Add(before, 0, wxALL, 4);
        sizer->Add(list, 0, wxALL, 4);
        sizer->Add(after, 0, wxALL, 4);
        list->SetOrderFunction(ByEntryKey);
        connection = list->ConnectCurrentItemChanged(
            [this](gui::ListEntry* entry) { signalled.push_back(entry); });
    }
    // Keys 0, 2, 4, ... in a shuffled order, so that odd keys are free for re-keying.
    void Fill(int count) {
        std::vector<std::unique_ptr<gui::ListEntry>> entries;
        for (int i = 0; i < count; ++i)
            entries.push_back(std::make_unique<KeyEntry>(((i * 7919) % count) * 2));
        list->AddItems(std::move(entries));
    }
    // Shows the frame and waits until the list has its size (GTK gives it later).
    void ShowFrame() {
        FrameTest::ShowFrame();
        PumpUntil([this] { return list->GetClientSize().y >= 200; });
    }
    // Shows the frame and makes it the active window, so that typed keys reach it: the click on
    // the first button is done once that button holds the focus.
    void ShowList() {
        ShowFrame();
        ClickOn(before);
        if (!PumpUntil([this] { return guitest::HoldsFocus(before); }))
            ADD_FAILURE() << "the click did not give the focus to the first button";
    }
    KeyRow* RowOf(const gui::ListEntry* entry) const {
        return static_cast<KeyRow*>(list->GetRowWindow(entry));
    }
    // Every row is as high as a row window showing the first entry.
    int RowHeight() const { return list->GetItemHeight(0); }
    int FocusedIndex() const { return list->IndexOf(list->GetSelectedItem()); }
    // Every point of the view down the left edge hits the entry whose row window lies there and
    // shows that entry's key; the rows follow each other without gaps.
    void ExpectViewShowsTheRightRows() {
        const int height = list->GetClientSize().y;
        for (int y = 0; y < height; y += RowHeight() / 2) {
            SCOPED_TRACE(y);
            gui::ListEntry* entry = list->EntryAt(wxPoint(5, y));
            ASSERT_NE(entry, nullptr);
            const int index = list->IndexOf(entry);
            EXPECT_EQ(index, (list->GetViewTop() + y) / RowHeight());
            KeyRow* row = RowOf(entry);
            ASSERT_NE(row, nullptr);
            EXPECT_TRUE(row->IsShown());
            EXPECT_TRUE(row->GetRect().Contains(wxPoint(5, y)));
            EXPECT_EQ(row->text->GetLabel(), wxString::Format("row %d", KeyOf(entry)));
        }
    }
    // The row windows that show an entry show its states.
    void ExpectRowsShowTheirEntriesStates() {
        for (int i = 0; i < list->GetItemCount(); ++i) {
            gui::ListEntry* entry = list->GetItem(i);
            if (KeyRow* row = RowOf(entry)) {
                EXPECT_EQ(row->IsCurrent(), entry->IsCurrent()) << i;
                EXPECT_EQ(row->IsSelected(), entry->IsSelected()) << i;
            }
        }
    }
    // Few windows for many rows: the view, the margins and the focused row.
    void ExpectFewRowWindows() {
        const size_t inView = static_cast<size_t>(list->GetClientSize().y / RowHeight()) + 2;
        EXPECT_LE(list->GetRowWindowCount(), inView + 2 * gui::VirtualListWindow::kMargin + 2);
    }

    wxButton* before = nullptr;
    KeyList* list = nullptr;
    wxButton* after = nullptr;
    boost::signals2::scoped_connection connection;
    std::vector<gui::ListEntry*> signalled;
};

TEST_F(VirtualListWindowTest, ScrollingThroughALongListShowsTheRightRowsWithFewWindows) {
    Fill(10000);
    ShowFrame();
    ASSERT_EQ(list->GetItemCount(), 10000);
    EXPECT_EQ(KeyOf(list->GetItem(0)), 0);
    EXPECT_EQ(KeyOf(list->GetItem(9999)), 19998);
    EXPECT_GE(list->GetItemHeight(0), kMinRowHeight);
    const int end = 10000 * RowHeight() - list->GetClientSize().y;
    struct {
        const char* name;
        int top;
        int expected;  // the view top after scrolling
    } const positions[] = {
        {"top", 0, 0},
        {"inside a row", 100, 100},
        {"a page down", 100 + list->GetClientSize().y, 100 + list->GetClientSize().y},
        {"middle", 5000 * RowHeight(), 5000 * RowHeight()},
        {"past the end", 20000 * RowHeight(), end},
        {"above the start", -50, 0},
    };
    for (const auto& position : positions) {
        SCOPED_TRACE(position.name);
        list->ScrollTo(position.top);
        guitest::Settle();
        EXPECT_EQ(list->GetViewTop(), position.expected);
        EXPECT_EQ(list->GetScrollPos(wxVERTICAL), position.expected);
        ExpectViewShowsTheRightRows();
        ExpectFewRowWindows();
    }
    EXPECT_EQ(list->EntryAt(wxPoint(5, list->GetClientSize().y)), nullptr);
    guitest::AwaitPainted();
    guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "virtuallist.png");
}

// Entries that come or go above a scrolled view leave what it shows where it is, in the same row
// windows; at the top, a new first entry comes into view.
TEST_F(VirtualListWindowTest, ChangesAboveAScrolledViewLeaveItsRowsInPlace) {
    Fill(2000);
    ShowFrame();
    enum class Top { kSameRows, kNextRow, kNewEntry };
    struct Case {
        const char* name;
        int topRow;  // the view starts 10 pixels into this row; -1: at the very top
        std::vector<int> add;
        std::vector<int> removeKeys;
        bool removeFirstInView;
        int shift;  // [rows] the view top moves by
        Top top;    // what the top of the view shows afterwards
    };
    const Case cases[] = {
        {"added above", 500, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}, {}, false, 10, Top::kSameRows},
        {"removed above", 500, {}, {20, 22, 24}, false, -3, Top::kSameRows},
        {"added and removed above", 500, {21, 23}, {26, 28, 30}, false, -1, Top::kSameRows},
        {"added below", 500, {3001, 3003}, {}, false, 0, Top::kSameRows},
        {"the first row in view removed", 500, {}, {}, true, 0, Top::kNextRow},
        {"added at the top", -1, {-1}, {}, false, 0, Top::kNewEntry},
    };
    const int height = list->GetClientSize().y;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list->ScrollTo(c.topRow < 0 ? 0 : c.topRow * RowHeight() + 10);
        guitest::Settle();
        const int top = list->GetViewTop();
        std::vector<std::pair<gui::ListEntry*, KeyRow*>> shown;
        for (int y = 0; y < height; y += RowHeight()) {
            gui::ListEntry* entry = list->EntryAt(wxPoint(5, y));
            shown.emplace_back(entry, RowOf(entry));
        }
        std::vector<std::unique_ptr<gui::ListEntry>> add;
        for (int key : c.add) add.push_back(std::make_unique<KeyEntry>(key));
        std::vector<gui::ListEntry*> remove;
        for (gui::ListEntry* entry : list->GetItems()) {
            if (std::find(c.removeKeys.begin(), c.removeKeys.end(), KeyOf(entry)) !=
                c.removeKeys.end())
                remove.push_back(entry);
        }
        ASSERT_EQ(remove.size(), c.removeKeys.size());
        if (c.removeFirstInView) remove.push_back(shown.front().first);
        list->UpdateItems(std::move(add), remove);
        guitest::Settle();
        EXPECT_EQ(list->GetViewTop(), top + c.shift * RowHeight());
        ExpectViewShowsTheRightRows();
        switch (c.top) {
            case Top::kSameRows:
                for (std::size_t i = 0; i < shown.size(); ++i) {
                    const int y = static_cast<int>(i) * RowHeight();
                    EXPECT_EQ(list->EntryAt(wxPoint(5, y)), shown[i].first) << y;
                    EXPECT_EQ(RowOf(shown[i].first), shown[i].second) << y;
                }
                break;
            case Top::kNextRow: EXPECT_EQ(list->EntryAt(wxPoint(5, 0)), shown[1].first); break;
            case Top::kNewEntry:
                EXPECT_EQ(KeyOf(list->EntryAt(wxPoint(5, 0))), c.add.front());
                break;
        }
    }
}

// A change out of view (news above a scrolled history, entries below it) paints no row in view;
// one that reaches the view paints it.
TEST_F(VirtualListWindowTest, OnlyChangesThatReachTheViewPaintItsRows) {
    Fill(2000);
    ShowFrame();
    struct Case {
        const char* name;
        int topRow;  // the view starts 10 pixels into this row; -1: at the very top
        std::vector<int> add;
        std::vector<int> removeKeys;
        bool removeInView;  // also the third row in view
        bool painted;
    };
    const Case cases[] = {
        {"added above a scrolled view", 500, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}, {}, false, false},
        {"removed above a scrolled view", 500, {}, {20, 22, 24}, false, false},
        {"added below the view", 500, {3001, 3003}, {}, false, false},
        {"removed below the view", 500, {}, {3002}, false, false},
        {"added at the top of the view", -1, {-1}, {}, false, true},
        {"removed in view", 500, {}, {}, true, true},
    };
    const auto rowsInView = [this] {
        std::vector<KeyRow*> rows;
        for (int y = 0; y < list->GetClientSize().y; y += RowHeight())
            rows.push_back(RowOf(list->EntryAt(wxPoint(5, y))));
        return rows;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list->ScrollTo(c.topRow < 0 ? 0 : c.topRow * RowHeight() + 10);
        // Every row in view painted once at its place, and nothing more pending.
        std::vector<KeyRow*> rows = rowsInView();
        for (KeyRow* row : rows) {
            ASSERT_NE(row, nullptr);
            row->paints = 0;
        }
        list->Refresh();
        ASSERT_TRUE(PumpUntil([&] {
            return std::all_of(rows.begin(), rows.end(),
                               [](KeyRow* row) { return row->paints > 0; });
        }));
        guitest::Settle();
        for (KeyRow* row : rows) row->paints = 0;
        std::vector<std::unique_ptr<gui::ListEntry>> add;
        for (int key : c.add) add.push_back(std::make_unique<KeyEntry>(key));
        std::vector<gui::ListEntry*> remove;
        for (gui::ListEntry* entry : list->GetItems()) {
            if (std::find(c.removeKeys.begin(), c.removeKeys.end(), KeyOf(entry)) !=
                c.removeKeys.end())
                remove.push_back(entry);
        }
        ASSERT_EQ(remove.size(), c.removeKeys.size());
        if (c.removeInView) remove.push_back(rows[2]->GetEntry());
        list->UpdateItems(std::move(add), remove);
        const auto painted = [&] {
            int paints = 0;
            for (KeyRow* row : rowsInView()) paints += row->paints;
            return paints;
        };
        if (c.painted) {
            EXPECT_TRUE(PumpUntil([&] { return painted() > 0; }));
        } else {
            Pump(milliseconds(300));
            EXPECT_EQ(painted(), 0);
        }
        ExpectViewShowsTheRightRows();
    }
}

TEST_F(VirtualListWindowTest, SelectionSurvivesScrollingAndResorting) {
    Fill(2000);
    ShowList();
    gui::ListEntry* chosen = list->GetItem(5);
    list->SetCurrentItem(chosen);
    PumpUntil([&] { return list->GetSelectedItem() == chosen; });
    EXPECT_EQ(signalled, std::vector<gui::ListEntry*>{chosen});

    // Far away, the reused windows show other entries without the state.
    list->ScrollTo(1000 * RowHeight());
    guitest::Settle();
    EXPECT_TRUE(chosen->IsCurrent());
    EXPECT_EQ(list->GetCurrentItem(), chosen);
    ExpectRowsShowTheirEntriesStates();
    list->ScrollTo(0);
    ASSERT_NE(RowOf(chosen), nullptr);
    EXPECT_TRUE(RowOf(chosen)->IsCurrent());
    EXPECT_TRUE(RowOf(chosen)->IsSelected());

    // Re-keyed to the end of the list, and other entries replaced in one change.
    static_cast<KeyEntry*>(chosen)->key = 99999;
    list->ItemChanged(chosen);
    std::vector<std::unique_ptr<gui::ListEntry>> add;
    add.push_back(std::make_unique<KeyEntry>(1));
    list->UpdateItems(std::move(add), {list->GetItem(0), list->GetItem(1)});
    EXPECT_EQ(list->IndexOf(chosen), list->GetItemCount() - 1);
    EXPECT_EQ(list->GetCurrentItem(), chosen);
    EXPECT_TRUE(chosen->IsSelected());
    const std::vector<gui::ListEntry*> entries = list->GetItems();
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(), ByEntryKey));
    // Its row kept the keyboard focus out of view; Space makes it current again from there.
    EXPECT_EQ(list->GetSelectedItem(), chosen);
    ExpectRowsShowTheirEntriesStates();
    list->EnsureVisible(chosen);
    ASSERT_NE(RowOf(chosen), nullptr);
    EXPECT_TRUE(wxRect(list->GetClientSize()).Contains(RowOf(chosen)->GetRect()));
    EXPECT_TRUE(RowOf(chosen)->IsCurrent());
    EXPECT_EQ(RowOf(chosen)->text->GetLabel(), "row 99999");
}

TEST_F(VirtualListWindowTest, ArrowKeysCrossTheEdgeOfTheViewAndComeBack) {
    Fill(500);
    ShowList();
    const int inView = list->GetClientSize().y / RowHeight();
    Focus(RowOf(list->GetItem(0)));
    for (int i = 0; i < inView + 5; ++i) Key(WXK_DOWN);
    PumpUntil([&] { return FocusedIndex() == inView + 5; });
    ASSERT_EQ(FocusedIndex(), inView + 5);
    KeyRow* row = RowOf(list->GetSelectedItem());
    EXPECT_TRUE(wxRect(list->GetClientSize()).Contains(row->GetRect()));
    EXPECT_GT(list->GetViewTop(), 0);
    ExpectViewShowsTheRightRows();
    ExpectFewRowWindows();

    // Scrolled away with the scroll bar, the focus stays on its entry; the next key goes on
    // from there and brings it back into view.
    gui::ListEntry* focused = list->GetSelectedItem();
    list->ScrollTo(400 * RowHeight());
    guitest::Settle();
    EXPECT_EQ(list->GetSelectedItem(), focused);
    ExpectFewRowWindows();
    Key(WXK_DOWN);
    PumpUntil([&] { return FocusedIndex() == inView + 6; });
    EXPECT_EQ(FocusedIndex(), inView + 6);
    EXPECT_TRUE(wxRect(list->GetClientSize()).Contains(RowOf(list->GetSelectedItem())->GetRect()));

    for (int i = 0; i < inView + 6; ++i) Key(WXK_UP);
    PumpUntil([&] { return FocusedIndex() == 0; });
    EXPECT_EQ(FocusedIndex(), 0);
    EXPECT_EQ(list->GetViewTop(), 0);
    Key(WXK_UP);  // the first row: the focus stays, the key is used
    EXPECT_EQ(FocusedIndex(), 0);
    // Moving the focus makes nothing current.
    EXPECT_EQ(list->GetCurrentItem(), nullptr);
    EXPECT_TRUE(signalled.empty());
    Key(WXK_SPACE);
    EXPECT_EQ(list->GetCurrentItem(), list->GetItem(0));
}

// Page Down and Page Up move the focus and the view by a whole view, Home and End to the ends of
// the list with the view there; the keys work from a control in a row as from the row.
TEST_F(VirtualListWindowTest, PageKeysMoveByAViewAndHomeAndEndReachTheEnds) {
    constexpr int kCount = 500;
    Fill(kCount);
    ShowList();
    const int page = list->GetClientSize().y;
    const int height = RowHeight();
    const int lastTop = kCount * height - page;
    // The row covering the place a view below (above) the row's top, within the list.
    const auto pageFrom = [&](int from, int direction) {
        return std::clamp((from * height + direction * page) / height, 0, kCount - 1);
    };
    Focus(RowOf(list->GetItem(0)));
    const struct {
        const char* name;
        int key;
        bool fromButton;
        int direction;  // of a page key; 0 for Home and End
    } cases[] = {
        {"page down", WXK_PAGEDOWN, false, 1},
        {"page down from the row's button", WXK_PAGEDOWN, true, 1},
        {"page up", WXK_PAGEUP, false, -1},
        {"end from the row's button", WXK_END, true, 0},
        {"page down at the end", WXK_PAGEDOWN, false, 1},
        {"home", WXK_HOME, false, 0},
        {"page up at the top", WXK_PAGEUP, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int from = FocusedIndex();
        ASSERT_GE(from, 0);
        const int viewTop = list->GetViewTop();
        if (c.fromButton) Focus(RowOf(list->GetItem(from))->button);
        Key(c.key);
        const int expected = c.key == WXK_HOME  ? 0
                             : c.key == WXK_END ? kCount - 1
                                                : pageFrom(from, c.direction);
        PumpUntil([&] { return FocusedIndex() == expected; });
        ASSERT_EQ(FocusedIndex(), expected);
        EXPECT_TRUE(
            wxRect(list->GetClientSize()).Contains(RowOf(list->GetSelectedItem())->GetRect()));
        if (c.key == WXK_HOME) {
            EXPECT_EQ(list->GetViewTop(), 0) << "no blank above the first row";
        }
        if (c.key == WXK_END) {
            EXPECT_EQ(list->GetViewTop(), lastTop);
        }
        if (c.direction != 0) {
            const int moved = std::abs(list->GetViewTop() - viewTop);
            const int room = c.direction > 0 ? lastTop - viewTop : viewTop;
            EXPECT_GE(moved, std::min(room, page - height)) << "the view moves by a page";
            EXPECT_LE(moved, page + height) << "and by no more than to align the row";
        }
        ExpectViewShowsTheRightRows();
    }
    guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                              "virtuallist-page-keys.png");
}

// The window in the background, its focused row scrolled or moved out of view: back in front, the
// focus is on that entry's row (not on a row window handed on to another entry meanwhile), and
// Page Down goes on from there.
TEST_F(VirtualListWindowTest, TheFocusedEntryKeepsItsRowWhileTheWindowIsInTheBackground) {
    constexpr int kCount = 500;
    const struct {
        const char* name;
        bool rekeyed;  // the entry moves to the end of the list, else the view scrolls away
    } cases[] = {{"scrolled away", false}, {"moved to the end", true}};
    Fill(kCount);
    ShowList();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list->ScrollTo(0);
        gui::ListEntry* focused = list->GetItem(3);
        Focus(RowOf(focused));
        ASSERT_EQ(list->GetSelectedItem(), focused);

        auto* other = new wxFrame(nullptr, wxID_ANY, "other", wxPoint(500, 300), wxSize(200, 100));
        other->Show();
        ASSERT_TRUE(guitest::AwaitKeyboard(other));
        ASSERT_TRUE(PumpUntil([] { return wxWindow::FindFocus() == nullptr; }));
        if (c.rekeyed) {
            static_cast<KeyEntry*>(focused)->key += 100000;
            list->ItemChanged(focused);
        } else {
            list->ScrollTo(200 * RowHeight());
        }
        guitest::Settle();
        other->Destroy();
        ASSERT_TRUE(guitest::AwaitKeyboard(frame));
        ASSERT_TRUE(PumpUntil([] { return wxWindow::FindFocus() != nullptr; }));

        EXPECT_EQ(list->GetSelectedItem(), focused);
        ASSERT_NE(RowOf(focused), nullptr);
        EXPECT_EQ(wxWindow::FindFocus(), RowOf(focused));
        EXPECT_EQ(RowOf(focused)->text->GetLabel(), wxString::Format("row %d", KeyOf(focused)));
        const int from = list->IndexOf(focused);
        Key(WXK_PAGEUP);
        const int expected =
            std::max(0, (from * RowHeight() - list->GetClientSize().y) / RowHeight());
        PumpUntil([&] { return FocusedIndex() == expected; });
        EXPECT_EQ(FocusedIndex(), expected);
        EXPECT_EQ(wxWindow::FindFocus(), RowOf(list->GetSelectedItem()));
    }
    guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                              "virtuallist-background-focus.png");
}

TEST_F(VirtualListWindowTest, TheLastRowStopsTheDownKey) {
    Fill(30);
    ShowList();
    list->ScrollTo(1000);
    Focus(RowOf(list->GetItem(29)));
    Key(WXK_DOWN);
    EXPECT_EQ(FocusedIndex(), 29);
    EXPECT_FALSE(list->SelectNextItem());
}

TEST_F(VirtualListWindowTest, RemovingTheFocusedAndCurrentRowMovesTheFocusToItsPlace) {
    Fill(100);
    list->SetEmptyText(L"No contacts");
    ShowList();
    gui::ListEntry* doomed = list->GetItem(3);
    list->SetCurrentItem(doomed);
    PumpUntil([&] { return list->GetSelectedItem() == doomed; });
    gui::ListEntry* next = list->GetItem(4);
    list->RemoveItem(doomed);
    EXPECT_EQ(list->GetCurrentItem(), nullptr);
    EXPECT_EQ(list->GetItemCount(), 99);
    PumpUntil([&] { return list->GetSelectedItem() == next; });
    EXPECT_EQ(list->GetSelectedItem(), next);
    EXPECT_FALSE(next->IsSelected());
    ExpectViewShowsTheRightRows();

    // The last row gone: the row above it takes the focus.
    gui::ListEntry* last = list->GetItem(98);
    list->SetCurrentItem(last);
    PumpUntil([&] { return list->GetSelectedItem() == last; });
    list->RemoveItems({last, nullptr});
    PumpUntil([&] { return FocusedIndex() == 97; });
    EXPECT_EQ(FocusedIndex(), 97);
    ExpectViewShowsTheRightRows();

    // Rows the list does not hold are ignored.
    KeyEntry stranger(1);
    list->RemoveItem(&stranger);
    EXPECT_EQ(list->GetItemCount(), 98);

    list->RemoveAllItems();
    EXPECT_EQ(list->GetItemCount(), 0);
    ASSERT_NE(list->GetEmptyItem(), nullptr);
    EXPECT_EQ(list->GetEmptyItem()->GetText()->GetLabel(), "No contacts");
    Fill(3);
    EXPECT_EQ(list->GetEmptyItem(), nullptr);
}

TEST_F(VirtualListWindowTest, AClickHitsTheEntryOfTheRowUnderThePointer) {
    Fill(1000);
    ShowList();
    list->ScrollTo(300 * RowHeight() + 10);
    guitest::Settle();
    gui::ListEntry* target = list->EntryAt(wxPoint(5, 3 * RowHeight()));
    ASSERT_NE(target, nullptr);
    KeyRow* row = RowOf(target);
    ClickOn(row, wxPoint(row->GetSize().x / 2, 2));
    PumpUntil([&] { return list->GetSelectedItem() == target; });
    EXPECT_EQ(list->GetCurrentItem(), target);
    EXPECT_EQ(signalled, std::vector<gui::ListEntry*>{target});
    // A second click goes into the row.
    ClickOn(row, wxPoint(row->GetSize().x / 2, 2));
    PumpUntil([&] { return wxWindow::FindFocus() == row->button; });
    EXPECT_EQ(list->GetListItemDescendantHasFocus(), target);
}

TEST_F(VirtualListWindowTest, FilteringHidesEntriesAndTheFocusOfAHiddenRowGoesToTheList) {
    Fill(1000);
    list->SetEmptyText(L"No match");
    ShowList();
    gui::ListEntry* hidden = list->GetItem(1);  // key 2
    list->SetCurrentItem(hidden);
    PumpUntil([&] { return list->GetSelectedItem() == hidden; });
    list->SetFilter([](const gui::ListEntry& e) { return KeyOf(&e) % 4 == 0; });
    EXPECT_EQ(list->GetItemCount(), 500);
    EXPECT_EQ(list->IndexOf(hidden), -1);
    EXPECT_EQ(list->GetCurrentItem(), hidden);  // states stay with the entry
    PumpUntil([&] { return wxWindow::FindFocus() == list; });
    EXPECT_EQ(wxWindow::FindFocus(), list);
    ExpectViewShowsTheRightRows();
    // From the list itself, Down enters the rows again.
    Key(WXK_DOWN);
    PumpUntil([&] { return FocusedIndex() == 0; });
    EXPECT_EQ(FocusedIndex(), 0);

    list->SetFilter([](const gui::ListEntry&) { return false; });
    ASSERT_NE(list->GetEmptyItem(), nullptr);
    list->SetFilter(nullptr);
    EXPECT_EQ(list->GetEmptyItem(), nullptr);
    EXPECT_EQ(list->IndexOf(hidden), 1);
}

TEST_F(VirtualListWindowTest, TabEntersAtTheFirstRowAndLeavesForTheNextControl) {
    Fill(200);
    ShowList();
    list->ScrollTo(100 * RowHeight());
    Focus(before);
    Key(WXK_TAB);
    PumpUntil([&] { return FocusedIndex() == 0; });
    EXPECT_EQ(FocusedIndex(), 0);
    EXPECT_EQ(list->GetViewTop(), 0);
    Key(WXK_TAB);
    PumpUntil([&] { return wxWindow::FindFocus() == after; });
    EXPECT_EQ(wxWindow::FindFocus(), after);
}

}  // namespace
