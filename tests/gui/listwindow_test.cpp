#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <wx/accel.h>
#include <wx/brush.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/sizer.h>
#include <boost/signals2/connection.hpp>

#include "kit/frametest.h"
#include "kit/simplelist.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/emptylistitem.h"
#include "toolkit/listitem.h"
#include "toolkit/listwindow.h"
#include "toolkit/palette.h"
#include "toolkit/staticbitmapex.h"
#include "toolkit/statictextex.h"

namespace {

using guitest::Pump;
using guitest::PumpUntil;
using std::chrono::milliseconds;

// A list whose rows go into the sizer as every list of the program puts them.
class TestList : public guitest::SimpleList {
public:
    using SimpleList::SimpleList;
    // The rows in the order the sizer holds them.
    std::vector<gui::ListItem*> SizerOrder() const {
        std::vector<gui::ListItem*> rows;
        for (wxSizerItem* item : GetMainSizer()->GetChildren())
            rows.push_back(dynamic_cast<gui::ListItem*>(item->GetWindow()));
        return rows;
    }
};

// A row with a sort key, a label and a button in a group of its own (the kind of child the
// keyboard walk stops at); it counts what the list tells it.
class TestRow : public gui::ListItem {
public:
    TestRow(gui::ListWindow* list, int key, const wxString& label = wxString())
        : ListItem(list, list, wxHORIZONTAL), key(key) {
        SetMinSize(wxSize(-1, 32));
        text = new wxStaticTextEx(this, wxID_ANY,
                                  label.empty() ? wxString::Format("row %d", key) : label);
        GetSizer()->Add(text, 1, wxEXPAND | wxALL, 6);
        auto* group = new wxBoxSizer(wxHORIZONTAL);
        button = new wxButton(this, wxID_ANY, "Call");
        group->Add(button, 0, wxALL, 2);
        GetSizer()->Add(group, 0, wxALIGN_CENTER_VERTICAL, 0);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
            if (event.GetId() == button->GetId()) ++clicks;
        });
    }
    void OnCurrentChanged(bool current) override { currentCalls.push_back(current); }
    void OnSelectedChanged(bool selected) override { selectedCalls.push_back(selected); }
    void OnHoverStart() override { ++hoverStarts; }
    void OnHoverEnd() override { ++hoverEnds; }
    wxWindow* GetDefaultChild() const override { return withDefault ? button : nullptr; }

    int key;
    bool withDefault = false;
    wxStaticTextEx* text = nullptr;
    wxButton* button = nullptr;
    int clicks = 0;
    std::vector<bool> currentCalls;
    std::vector<bool> selectedCalls;
    int hoverStarts = 0;
    int hoverEnds = 0;
};

// A row without any child.
class BareRow : public gui::ListItem {
public:
    explicit BareRow(gui::ListWindow* list) : ListItem(list, list, wxHORIZONTAL) {
        SetMinSize(wxSize(-1, 32));
    }
    void OnCurrentChanged(bool) override {}
    void OnSelectedChanged(bool) override {}
};

// A row that paints itself in one colour, which a test changes without asking for a repaint.
class PaintedRow : public BareRow {
public:
    explicit PaintedRow(gui::ListWindow* list) : BareRow(list) {
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(this);
            dc.SetBackground(wxBrush(colour));
            dc.Clear();
        });
    }

    wxColour colour{0, 0, 255};
};

bool ByKey(gui::ListItem* a, gui::ListItem* b) {
    return static_cast<TestRow*>(a)->key < static_cast<TestRow*>(b)->key;
}

std::vector<int> Keys(const std::vector<gui::ListItem*>& rows) {
    std::vector<int> keys;
    for (gui::ListItem* row : rows) keys.push_back(static_cast<TestRow*>(row)->key);
    return keys;
}

class ListWindowTest : public guitest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        before = new wxButton(panel, wxID_ANY, "Before");
        list = new TestList(panel, wxID_ANY, wxDefaultPosition, wxSize(400, 300));
        after = new wxButton(panel, wxID_ANY, "After");
        sizer->Add(before, 0, wxALL, 4);
        sizer->Add(list, 1, wxEXPAND | wxALL, 4);
        sizer->Add(after, 0, wxALL, 4);
        connection = list->ConnectCurrentItemChanged(
            [this](gui::ListItem* row) { signalled.push_back(row); });
    }
    // Shows the frame and makes it the active window, so that typed keys reach it: the click on
    // the first button is done once that button holds the focus.
    void ShowList() {
        ShowFrame();
        ClickOn(before);
        if (!PumpUntil([this] { return guitest::HoldsFocus(before); }))
            ADD_FAILURE() << "the click did not give the focus to the first button";
    }
    // A click on the row's own area (its labels take their clicks themselves under GTK).
    void ClickRow(TestRow* row) { ClickOn(row, wxPoint(row->GetSize().x / 2, 2)); }
    TestRow* Row(int key, const wxString& label = wxString()) {
        return new TestRow(list, key, label);
    }
    std::vector<TestRow*> AddRows(int count) {
        std::vector<TestRow*> rows;
        for (int i = 0; i < count; ++i) rows.push_back(Row(i));
        list->AddItems(std::vector<gui::ListItem*>(rows.begin(), rows.end()));
        return rows;
    }
    // The order of the vector, of the sizer and on screen agree.
    void ExpectConsistentOrder() {
        EXPECT_EQ(list->SizerOrder(), list->GetItems());
        int lastY = -1;
        for (gui::ListItem* row : list->GetItems()) {
            EXPECT_GT(row->GetPosition().y, lastY);
            lastY = row->GetPosition().y;
        }
    }
    bool Sorted() const {
        const std::vector<gui::ListItem*> rows = list->GetItems();
        return std::is_sorted(rows.begin(), rows.end(), ByKey);
    }

    wxButton* before = nullptr;
    TestList* list = nullptr;
    wxButton* after = nullptr;
    boost::signals2::scoped_connection connection;
    std::vector<gui::ListItem*> signalled;
};

// --- Order -----------------------------------------------------------------------------------

struct OrderCase {
    const char* name;
    bool ordered;
    std::vector<std::vector<int>> batches;  // keys added per AddItems call
    std::vector<int> expected;              // labels "k.n": key and place in the batches
};

TEST_F(ListWindowTest, AddedRowsTakeTheirPlaceByTheOrderFunctionAndStayStableAmongEquals) {
    const OrderCase cases[] = {
        {"no order: appended as passed", false, {{5, 1}, {3, 9}}, {5, 1, 3, 9}},
        {"ordered batch", true, {{5, 1, 3}}, {1, 3, 5}},
        {"merged into held rows", true, {{2, 6}, {4, 1, 8}}, {1, 2, 4, 6, 8}},
        {"equal to held goes after it", true, {{3, 3}, {3}}, {3, 3, 3}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        list->RemoveAllItems();
        list->SetOrderFunction(c.ordered ? gui::ListWindow::OrderFunction(ByKey) : nullptr);
        std::vector<TestRow*> all;
        for (const auto& batch : c.batches) {
            std::vector<gui::ListItem*> rows;
            for (int key : batch) {
                all.push_back(Row(key, wxString::Format("%d", static_cast<int>(all.size()))));
                rows.push_back(all.back());
            }
            list->AddItems(rows);
        }
        EXPECT_EQ(Keys(list->GetItems()), c.expected);
        ExpectConsistentOrder();
        // Among equal keys, the order of adding holds.
        std::vector<int> seen;
        for (gui::ListItem* row : list->GetItems())
            if (static_cast<TestRow*>(row)->key == 3)
                seen.push_back(
                    std::stoi(static_cast<TestRow*>(row)->text->GetLabel().ToStdString()));
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    }
}

TEST_F(ListWindowTest, HundredsOfRowsStayInOrderAsRowsAreAddedRekeyedAndRemoved) {
    list->SetOrderFunction(ByKey);
    std::vector<gui::ListItem*> rows;
    // Keys 0, 7, 14, ... modulo 401: a shuffled fill.
    for (int i = 0; i < 400; ++i) rows.push_back(Row((i * 7) % 401));
    list->AddItems(rows);
    ShowFrame();
    ASSERT_EQ(list->GetItems().size(), 400u);
    EXPECT_TRUE(Sorted());

    // Re-keying a row is removing it and adding its successor, in one batch.
    std::vector<gui::ListItem*> add;
    std::vector<gui::ListItem*> remove;
    for (int i = 0; i < 20; ++i) {
        gui::ListItem* old = list->GetItem(i * 15);
        remove.push_back(old);
        add.push_back(Row(1000 - static_cast<TestRow*>(old)->key));
    }
    add.push_back(Row(-1));
    list->UpdateItems(add, remove);
    guitest::Settle();
    EXPECT_EQ(list->GetItems().size(), 401u);
    EXPECT_TRUE(Sorted());
    EXPECT_EQ(static_cast<TestRow*>(list->GetItem(0))->key, -1);
    for (gui::ListItem* gone : remove) EXPECT_EQ(list->IndexOf(gone), -1);
    ExpectConsistentOrder();

    // Rows the list does not hold are ignored.
    TestRow* stranger = Row(5);
    list->RemoveItem(stranger);
    list->RemoveItems({stranger});
    list->UpdateItems({}, {stranger});
    EXPECT_EQ(list->GetItems().size(), 401u);
    stranger->Destroy();

    list->RemoveItems({list->GetItem(0), list->GetItem(1)});
    list->RemoveItem(list->GetItem(0));
    EXPECT_EQ(list->GetItems().size(), 398u);
    ExpectConsistentOrder();
    EXPECT_EQ(list->GetItem(398), nullptr);
    EXPECT_EQ(list->GetItem(-1), nullptr);
    EXPECT_EQ(list->GetItemHeight(398), 0);
    EXPECT_GE(list->GetItemHeight(0), 32);
}

// --- Empty-list text -------------------------------------------------------------------------

TEST_F(ListWindowTest, TheEmptyItemShowsWhileTheListHoldsNoRow) {
    list->SetEmptyText(L"No calls");
    ShowFrame();
    gui::EmptyListItem* empty = list->GetEmptyItem();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetText()->GetLabel(), "No calls");
    EXPECT_FALSE(empty->AcceptsFocus());
    EXPECT_FALSE(empty->CanBeCurrent());
    EXPECT_TRUE(list->GetItems().empty());

    // A text set while it shows leaves the shown text as it was.
    list->SetEmptyText(L"Nothing here");
    EXPECT_EQ(list->GetEmptyItem(), empty);
    EXPECT_EQ(empty->GetText()->GetLabel(), "No calls");

    TestRow* row = Row(1);
    list->AddItem(row);
    EXPECT_EQ(list->GetEmptyItem(), nullptr);
    EXPECT_EQ(list->SizerOrder(), std::vector<gui::ListItem*>{row});
    list->RemoveItem(row);
    ASSERT_NE(list->GetEmptyItem(), nullptr);
    EXPECT_EQ(list->GetEmptyItem()->GetText()->GetLabel(), "Nothing here");

    list->SetEmptyText(L"");
    EXPECT_EQ(list->GetEmptyItem(), nullptr);
    EXPECT_TRUE(list->SizerOrder().empty());
}

// --- Current and selected ----------------------------------------------------------------

TEST_F(ListWindowTest, SetCurrentItemMovesCurrentAndSelectedAndSignalsEveryTime) {
    auto rows = AddRows(3);
    ShowFrame();
    list->SetCurrentItem(rows[0]);
    list->SetCurrentItem(rows[1]);
    EXPECT_FALSE(rows[0]->IsCurrent());
    EXPECT_FALSE(rows[0]->IsSelected());
    EXPECT_TRUE(rows[1]->IsCurrent());
    EXPECT_TRUE(rows[1]->IsSelected());
    EXPECT_EQ(rows[0]->currentCalls, (std::vector<bool>{true, false}));
    EXPECT_EQ(list->GetCurrentItem(), rows[1]);
    PumpUntil([&] { return rows[1]->IsFocused(); });
    EXPECT_EQ(list->GetSelectedItem(), rows[1]);

    // Current again: selected again and signalled again.
    list->SelectItem(rows[1], false);
    EXPECT_FALSE(rows[1]->IsSelected());
    list->SetCurrentItem(rows[1]);
    EXPECT_TRUE(rows[1]->IsSelected());
    EXPECT_EQ(signalled, (std::vector<gui::ListItem*>{rows[0], rows[1], rows[1]}));
}

TEST_F(ListWindowTest, SelectItemClearsOnlyTheFirstSelectedRow) {
    auto rows = AddRows(3);
    list->SelectItem(rows[2], false);  // none selected: nothing happens
    for (TestRow* row : rows) EXPECT_TRUE(row->selectedCalls.empty());
    list->SetCurrentItem(rows[0]);
    list->SelectItem(rows[2], true);
    EXPECT_FALSE(rows[0]->IsSelected());
    EXPECT_TRUE(rows[2]->IsSelected());
    // Making another row current clears the previous current row only: two rows are selected.
    list->SetCurrentItem(rows[1]);
    EXPECT_TRUE(rows[1]->IsSelected());
    EXPECT_TRUE(rows[2]->IsSelected());
    list->SelectItem(rows[0], false);  // the first selected row loses it, whichever is passed
    EXPECT_FALSE(rows[1]->IsSelected());
    EXPECT_TRUE(rows[2]->IsSelected());
}

// --- Mouse -----------------------------------------------------------------------------------

TEST_F(ListWindowTest, AClickMakesARowCurrentAndASecondClickGoesIntoIt) {
    auto rows = AddRows(3);
    rows[1]->withDefault = true;
    ShowList();
    ClickRow(rows[1]);
    PumpUntil([&] { return rows[1]->IsFocused(); });
    EXPECT_TRUE(rows[1]->IsCurrent());
    EXPECT_TRUE(rows[1]->IsSelected());
    EXPECT_EQ(signalled, std::vector<gui::ListItem*>{rows[1]});

    list->SelectItem(rows[1], false);
    ClickRow(rows[1]);
    PumpUntil([&] { return wxWindow::FindFocus() == rows[1]->button; });
    EXPECT_EQ(wxWindow::FindFocus(), rows[1]->button);
    EXPECT_TRUE(rows[1]->IsSelected());
    EXPECT_EQ(list->GetListItemDescendantHasFocus(), rows[1]);
    EXPECT_EQ(list->GetSelectedItem(), nullptr);
    EXPECT_EQ(signalled.size(), 1u);
}

TEST_F(ListWindowTest, HoverFollowsThePointerOverTheRowAndItsChildren) {
    auto rows = AddRows(3);
    ShowFrame();
    MoveTo(rows[0]->text);
    PumpUntil([&] { return rows[0]->IsHovered(); });
    EXPECT_EQ(rows[0]->hoverStarts, 1);
    // Onto a child and back onto the row: still the same hover.
    MoveTo(rows[0]->button);
    MoveTo(rows[0], wxPoint(2, 2));
    Pump(milliseconds(300));
    EXPECT_TRUE(rows[0]->IsHovered());
    EXPECT_EQ(rows[0]->hoverStarts, 1);
    EXPECT_EQ(rows[0]->hoverEnds, 0);
    // Straight from a child onto the next row.
    MoveTo(rows[0]->button);
    MoveTo(rows[1]->text);
    PumpUntil([&] { return !rows[0]->IsHovered() && rows[1]->IsHovered(); });
    EXPECT_EQ(rows[0]->hoverEnds, 1);
    EXPECT_EQ(rows[1]->hoverStarts, 1);
    MoveTo(after);
    PumpUntil([&] { return !rows[1]->IsHovered(); });
    EXPECT_EQ(rows[1]->hoverEnds, 1);
}

// --- Keyboard --------------------------------------------------------------------------------

TEST_F(ListWindowTest, UpAndDownMoveTheFocusAndStopAtTheEnds) {
    auto rows = AddRows(3);
    ShowList();
    Focus(rows[0]);
    Key(WXK_UP);
    EXPECT_EQ(list->GetSelectedItem(), rows[0]);
    Key(WXK_DOWN);
    PumpUntil([&] { return rows[1]->IsFocused(); });
    EXPECT_EQ(list->GetSelectedItem(), rows[1]);
    Key(WXK_DOWN);
    Key(WXK_DOWN);
    PumpUntil([&] { return rows[2]->IsFocused(); });
    EXPECT_EQ(list->GetSelectedItem(), rows[2]);
    Key(WXK_UP);
    PumpUntil([&] { return rows[1]->IsFocused(); });
    EXPECT_EQ(list->GetSelectedItem(), rows[1]);
    // Moving the focus does not make a row current.
    EXPECT_EQ(list->GetCurrentItem(), nullptr);
    EXPECT_TRUE(signalled.empty());
}

TEST_F(ListWindowTest, SpaceMakesTheFocusedRowCurrentAndReturnClicksItsDefaultChild) {
    auto rows = AddRows(2);
    rows[1]->withDefault = true;
    ShowList();
    Focus(rows[0]);
    Key(WXK_RETURN);  // no default child: consumed, nothing happens
    Pump(milliseconds(100));
    EXPECT_EQ(rows[0]->clicks, 0);
    Key(WXK_SPACE);
    EXPECT_EQ(list->GetCurrentItem(), rows[0]);
    EXPECT_EQ(signalled, std::vector<gui::ListItem*>{rows[0]});
    Key(WXK_DOWN);
    PumpUntil([&] { return rows[1]->IsFocused(); });
    Key(WXK_RETURN);
    PumpUntil([&] { return rows[1]->clicks == 1; });
    EXPECT_EQ(rows[1]->clicks, 1);
    EXPECT_EQ(list->GetCurrentItem(), rows[0]);
}

TEST_F(ListWindowTest, SpaceWithNoFocusedRowIsConsumedAndDoesNothing) {
    auto rows = AddRows(1);
    wxKeyEvent space(wxEVT_KEY_DOWN);
    space.m_keyCode = WXK_SPACE;
    EXPECT_TRUE(list->HandleKey(space));
    EXPECT_EQ(list->GetCurrentItem(), nullptr);
    wxKeyEvent letter(wxEVT_KEY_DOWN);
    letter.m_keyCode = 'A';
    EXPECT_FALSE(list->HandleKey(letter));
}

// A control that gives way when clicked (a call row's Transfer, its Answer) leaves the focus with
// its row: GTK would leave the window with none and drop what is typed next, the window's own
// shortcuts too. A control hidden while another has the focus takes nothing from it.
TEST_F(ListWindowTest, ARowTakesTheFocusOverWhenItsFocusedControlHides) {
    auto rows = AddRows(2);
    for (TestRow* row : rows)
        row->button->Bind(wxEVT_BUTTON, [row](wxCommandEvent& event) {
            row->button->Hide();
            row->Layout();
            event.Skip();
        });
    constexpr int kShortcut = wxID_HIGHEST + 1;
    wxAcceleratorEntry ctrlF(wxACCEL_CTRL, 'F', kShortcut);
    frame->SetAcceleratorTable(wxAcceleratorTable(1, &ctrlF));
    int shortcuts = 0;
    frame->Bind(
        wxEVT_MENU, [&shortcuts](wxCommandEvent&) { ++shortcuts; }, kShortcut);
    ShowList();

    ClickOn(rows[1]->button);
    ASSERT_TRUE(PumpUntil([&] { return rows[1]->clicks == 1 && !rows[1]->button->IsShown(); }));
    EXPECT_TRUE(PumpUntil([&] { return rows[1]->IsFocused(); }));
    Key('F', wxMOD_CONTROL);
    EXPECT_TRUE(PumpUntil([&] { return shortcuts == 1; })) << "the shortcut was dropped";

    Focus(after);
    rows[0]->button->Hide();
    guitest::Settle();
    EXPECT_EQ(wxWindow::FindFocus(), after);
}

TEST_F(ListWindowTest, RightAndLeftMoveBetweenTheRowAndItsControls) {
    auto rows = AddRows(2);
    ShowList();
    Focus(rows[0]);
    Key(WXK_RIGHT);
    PumpUntil([&] { return wxWindow::FindFocus() == rows[0]->button; });
    EXPECT_EQ(wxWindow::FindFocus(), rows[0]->button);
    EXPECT_EQ(list->GetListItemDescendantHasFocus(), rows[0]);
    // Down from a control inside a row moves on to the next row.
    Key(WXK_DOWN);
    PumpUntil([&] { return rows[1]->IsFocused(); });
    EXPECT_EQ(list->GetSelectedItem(), rows[1]);
}

// A row whose group holds a label with no text before its state and its button, as a call's
// row holds lines it fills only in some states.
class RowWithAnEmptyLine : public gui::ListItem {
public:
    explicit RowWithAnEmptyLine(gui::ListWindow* list) : ListItem(list, list, wxHORIZONTAL) {
        SetMinSize(wxSize(-1, 32));
        auto* group = new wxBoxSizer(wxHORIZONTAL);
        empty = new wxStaticTextEx(this, wxID_ANY, "");
        state = new wxStaticTextEx(this, wxID_ANY, "Connected");
        button = new wxButton(this, wxID_ANY, "Hang up");
        for (wxWindow* child : {static_cast<wxWindow*>(empty), static_cast<wxWindow*>(state),
                                static_cast<wxWindow*>(button)})
            group->Add(child, 0, wxALL, 2);
        GetSizer()->Add(group, 0, wxALIGN_CENTER_VERTICAL, 0);
    }
    void OnCurrentChanged(bool) override {}
    void OnSelectedChanged(bool) override {}

    wxStaticTextEx* empty = nullptr;
    wxStaticTextEx* state = nullptr;
    wxButton* button = nullptr;
};

TEST_F(ListWindowTest, RightPassesALabelWithNothingToRead) {
    auto* row = new RowWithAnEmptyLine(list);
    list->AddItems({row});
    ShowList();
    Focus(row);
    Key(WXK_RIGHT);
    PumpUntil([&] { return wxWindow::FindFocus() == row->state; });
    EXPECT_EQ(wxWindow::FindFocus(), row->state);
    Key(WXK_RIGHT);
    PumpUntil([&] { return wxWindow::FindFocus() == row->button; });
    EXPECT_EQ(wxWindow::FindFocus(), row->button);
    Key(WXK_LEFT);
    PumpUntil([&] { return wxWindow::FindFocus() == row->state; });
    EXPECT_EQ(wxWindow::FindFocus(), row->state);
}

// A row with a choice between its state and its button, as a call's row offers where to move
// the call.
class RowWithAChoice : public gui::ListItem {
public:
    explicit RowWithAChoice(gui::ListWindow* list) : ListItem(list, list, wxHORIZONTAL) {
        SetMinSize(wxSize(-1, 32));
        auto* group = new wxBoxSizer(wxHORIZONTAL);
        state = new wxStaticTextEx(this, wxID_ANY, "Connected");
        choice = new wxChoice(this, wxID_ANY);
        choice->Append("Desk phone");
        choice->Append("Mobile");
        choice->SetSelection(0);
        button = new wxButton(this, wxID_ANY, "Move");
        for (wxWindow* child : {static_cast<wxWindow*>(state), static_cast<wxWindow*>(choice),
                                static_cast<wxWindow*>(button)})
            group->Add(child, 0, wxALL, 2);
        GetSizer()->Add(group, 0, wxALIGN_CENTER_VERTICAL, 0);
    }
    void OnCurrentChanged(bool) override {}
    void OnSelectedChanged(bool) override {}

    wxStaticTextEx* state = nullptr;
    wxChoice* choice = nullptr;
    wxButton* button = nullptr;
};

// Right and Left pass through a choice as through the other controls (GTK would take the focus
// out of the row); Down on it chooses the next item, the focus staying.
TEST_F(ListWindowTest, RightAndLeftPassAChoiceWhoseDownChoosesTheNextItem) {
    auto* row = new RowWithAChoice(list);
    list->AddItems({row});
    ShowList();
    Focus(row->choice);
    Key(WXK_RIGHT);
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == row->button; }));
    Key(WXK_LEFT);
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == row->choice; }));
    Key(WXK_DOWN);
    EXPECT_TRUE(PumpUntil([&] { return row->choice->GetSelection() == 1; }));
    EXPECT_EQ(wxWindow::FindFocus(), row->choice);
}

TEST_F(ListWindowTest, RightOnARowWithoutControlsLeavesTheFocusOnIt) {
    auto* bare = new BareRow(list);
    list->AddItems({bare, Row(1)});
    ShowList();
    Focus(bare);
    Key(WXK_RIGHT);
    Key(WXK_LEFT);
    EXPECT_EQ(list->GetSelectedItem(), bare);
}

TEST_F(ListWindowTest, TabEntersTheListAtItsFirstRowAndLeavesItForTheNextControl) {
    auto rows = AddRows(3);
    ShowList();
    Focus(before);
    Key(WXK_TAB);
    PumpUntil([&] { return rows[0]->IsFocused(); });
    EXPECT_EQ(list->GetSelectedItem(), rows[0]);
    Key(WXK_DOWN);
    PumpUntil([&] { return rows[1]->IsFocused(); });
    Key(WXK_TAB);
    PumpUntil([&] { return wxWindow::FindFocus() == after; });
    EXPECT_EQ(wxWindow::FindFocus(), after);
    EXPECT_EQ(list->GetSelectedItem(), nullptr);
    // And back: Shift+Tab from the next control comes back into the list.
    Key(WXK_TAB, wxMOD_SHIFT);
    PumpUntil([&] { return list->GetListItemDescendantHasFocus() != nullptr; });
    EXPECT_NE(list->GetListItemDescendantHasFocus(), nullptr);
}

// Tab from a row's control leaves the list for the next control, and Shift+Tab for the one
// before, as from the row itself (GTK would go on to the next row's controls).
TEST_F(ListWindowTest, TabFromARowsControlLeavesTheList) {
    auto rows = AddRows(3);
    ShowList();
    Focus(rows[0]->button);
    Key(WXK_TAB);
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == after; }));
    Focus(rows[1]->button);
    Key(WXK_TAB, wxMOD_SHIFT);
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == before; }));
}

// A picture between the list and the next control says it takes the focus, as a clickable photo
// does, but GTK gives it none: Tab passes it instead of leaving the focus in the list for good.
TEST_F(ListWindowTest, TabLeavesTheListPastAControlThatCannotTakeTheFocus) {
    auto rows = AddRows(2);
    auto* photo = new wxStaticBitmapEx(panel, wxID_ANY, wxBitmap(16, 16));
    sizer->Add(photo, 0, wxALL, 4);
    photo->MoveAfterInTabOrder(list);
    ShowList();
    Focus(rows[0]);
    Key(WXK_TAB);
    PumpUntil([&] { return wxWindow::FindFocus() == after; });
    EXPECT_EQ(wxWindow::FindFocus(), after);
}

TEST_F(ListWindowTest, ArrowKeysScrollTheFocusedRowIntoView) {
    auto rows = AddRows(200);
    ShowList();
    Focus(rows[0]);
    for (int i = 0; i < 30; ++i) Key(WXK_DOWN);
    PumpUntil([&] { return rows[30]->IsFocused(); });
    ASSERT_EQ(list->GetSelectedItem(), rows[30]);
    const auto visible = [this](wxWindow* row) {
        return wxRect(list->GetClientSize()).Contains(wxRect(row->GetPosition(), row->GetSize()));
    };
    EXPECT_TRUE(visible(rows[30]));
    int x = 0;
    int y = 0;
    list->GetViewStart(&x, &y);
    EXPECT_GT(y, 0);
    for (int i = 0; i < 30; ++i) Key(WXK_UP);
    PumpUntil([&] { return rows[0]->IsFocused(); });
    EXPECT_TRUE(visible(rows[0]));
    list->GetViewStart(&x, &y);
    EXPECT_EQ(y, 0);
}

// Page Down and Page Up move the focus and the view by a whole view, Home and End to the ends of
// the list with the view there; the keys work from a control in a row as from the row.
TEST_F(ListWindowTest, PageKeysMoveByAViewAndHomeAndEndReachTheEnds) {
    constexpr int kCount = 200;
    auto rows = AddRows(kCount);
    ShowList();
    const int page = list->GetClientSize().y;
    const int height = rows[1]->GetPosition().y - rows[0]->GetPosition().y;
    ASSERT_GT(height, 0);
    const auto pageFrom = [&](int from, int direction) {
        return std::clamp((from * height + direction * page) / height, 0, kCount - 1);
    };
    const auto viewTop = [this] { return list->CalcUnscrolledPosition(wxPoint(0, 0)).y; };
    const auto focused = [&] {
        const auto found = std::find(rows.begin(), rows.end(), list->GetSelectedItem());
        return found == rows.end() ? -1 : static_cast<int>(found - rows.begin());
    };
    Focus(rows[0]);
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
        const int from = focused();
        ASSERT_GE(from, 0);
        const int top = viewTop();
        if (c.fromButton) Focus(rows[static_cast<size_t>(from)]->button);
        Key(c.key);
        const int expected = c.key == WXK_HOME  ? 0
                             : c.key == WXK_END ? kCount - 1
                                                : pageFrom(from, c.direction);
        PumpUntil([&] { return focused() == expected; });
        ASSERT_EQ(focused(), expected);
        gui::ListItem* row = rows[static_cast<size_t>(expected)];
        EXPECT_TRUE(
            wxRect(list->GetClientSize()).Contains(wxRect(row->GetPosition(), row->GetSize())));
        if (c.key == WXK_HOME) {
            EXPECT_EQ(viewTop(), 0) << "no blank above the first row";
        }
        if (c.direction != 0 && expected != from) {
            EXPECT_GE(std::abs(viewTop() - top), page - 2 * height) << "the view moves by a page";
            EXPECT_LE(std::abs(viewTop() - top), page + height);
        }
    }
    guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                              "listwindow-page-keys.png");
}

// --- Painting --------------------------------------------------------------------------------

TEST_F(ListWindowTest, TheCurrentRowIsFramedAndTheFirstRowHasNoSeparator) {
    SetSkinColour(L"branding-main", L"#ff0000");
    SetSkinColour(L"listitem-separator", L"#0000ff");
    auto rows = AddRows(3);
    ShowFrame();
    list->SetCurrentItem(rows[1]);
    guitest::AwaitPainted();
    const wxPoint rowOne = rows[1]->ClientToScreen(wxPoint(rows[1]->GetSize().x / 2, 1));
    EXPECT_EQ(guitest::ScreenPixel(rowOne), wxColour(255, 0, 0));
    const wxPoint rowTwo = rows[2]->ClientToScreen(wxPoint(rows[2]->GetSize().x / 2, 0));
    EXPECT_EQ(guitest::ScreenPixel(rowTwo), wxColour(0, 0, 255));
    const wxPoint rowZero = rows[0]->ClientToScreen(wxPoint(rows[0]->GetSize().x / 2, 0));
    EXPECT_NE(guitest::ScreenPixel(rowZero), wxColour(0, 0, 255));
    guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "listwindow.png");
}

// The current row's frame stands out from the row in the theme the test runs in (GTK_THEME, an
// entry per theme); the skin's blue is too dark for a dark window.
TEST_F(ListWindowTest, TheCurrentRowsFrameStandsOutInTheTheme) {
    auto rows = AddRows(2);
    ShowFrame();
    list->SetCurrentItem(rows[1]);
    const wxPoint frame = rows[1]->ClientToScreen(wxPoint(rows[1]->GetSize().x / 2, 1));
    const wxPoint inside =
        rows[1]->ClientToScreen(wxPoint(rows[1]->GetSize().x / 2, rows[1]->GetSize().y / 2));
    double shown = 1;
    PumpUntil([&] {
        shown = gui::Palette::Contrast(guitest::ScreenPixel(frame), guitest::ScreenPixel(inside));
        return shown >= gui::Palette::kMinMarkContrast;
    });
    EXPECT_GE(shown, gui::Palette::kMinMarkContrast);
    guitest::GuiEnvironment::Get().Screenshot(
        guitest::ArtefactFolder() / ("listwindow-current-" + guitest::ThemeName() + ".png"));
}

// A row that changed repaints where it stands, wherever the list is scrolled to: the first row,
// a row below it, and one further down a scrolled list.
TEST_F(ListWindowTest, ScrollToItemRepaintsTheRowWhereItStands) {
    const struct {
        const char* name;
        int row;
        int firstShown;  // the row at the top of the view
    } cases[] = {{"first row", 0, 0}, {"third row", 2, 0}, {"scrolled list", 30, 27}};
    std::vector<PaintedRow*> rows;
    for (int i = 0; i < 40; ++i) rows.push_back(new PaintedRow(list));
    list->AddItems(std::vector<gui::ListItem*>(rows.begin(), rows.end()));
    ShowFrame();
    const wxColour changed(255, 128, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PaintedRow* row = rows[static_cast<size_t>(c.row)];
        // One scroll unit is one row.
        list->Scroll(0, c.firstShown);
        const auto shown = [row] {
            return guitest::ScreenPixel(row->ClientToScreen(wxPoint(row->GetSize().x / 2, 16)));
        };
        ASSERT_TRUE(PumpUntil([&] { return shown() == row->colour; }));
        row->colour = changed;
        list->ScrollToItem(row);
        EXPECT_TRUE(PumpUntil([&] { return shown() == changed; }, milliseconds(3000)))
            << "the row still shows " << shown().GetAsString().ToStdString();
    }
}

// A row whose content changed: one that kept its height stays where it is, with the list's
// scroll position, and one that grew or shrank moves the rows below it; either way the whole row
// ends up in view.
TEST_F(ListWindowTest, ScrollToItemLaysOutAResizedRowAndScrollsOnlyToShowIt) {
    const struct {
        const char* name;
        int row;
        int firstShown;  // the row at the top of the view before
        int height;      // the row's new height [pixels]
        bool inPlace;    // the view and the row do not move
    } cases[] = {
        {"kept its height", 3, 0, 32, true},
        {"kept its height in a scrolled list", 20, 15, 32, true},
        {"grew past the view's bottom", 8, 0, 92, false},
        {"shrank", 8, 2, 32, true},
        {"below the view", 30, 0, 32, false},
    };
    // A view of 300 pixels (rows 0 to 8 wholly in it) whose scroll bars do not come and go.
    list->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_ALWAYS);
    list->SetMinSize(wxSize(400, 300));
    sizer->GetItem(list)->SetProportion(0);
    std::vector<BareRow*> rows;
    for (int i = 0; i < 40; ++i) rows.push_back(new BareRow(list));
    list->AddItems(std::vector<gui::ListItem*>(rows.begin(), rows.end()));
    ShowFrame();
    const auto viewStart = [this] {
        int x = 0;
        int y = 0;
        list->GetViewStart(&x, &y);
        return y;
    };
    const auto wholly = [this](wxWindow* row) {
        return wxRect(list->GetClientSize()).Contains(row->GetRect());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BareRow* row = rows[static_cast<size_t>(c.row)];
        list->Scroll(0, c.firstShown);
        ASSERT_TRUE(PumpUntil([&] { return viewStart() == c.firstShown; }));
        const wxPoint place = row->GetPosition();
        row->SetMinSize(wxSize(-1, c.height));
        list->ScrollToItem(row);
        PumpUntil([&] { return wholly(row); }, milliseconds(1000));
        EXPECT_TRUE(wholly(row)) << "the row stands at " << row->GetPosition().y << " to "
                                 << row->GetRect().GetBottom();
        EXPECT_EQ(row->GetSize().y, c.height);
        const wxPoint next = rows[static_cast<size_t>(c.row) + 1]->GetPosition();
        EXPECT_EQ(next.y, row->GetPosition().y + c.height);
        if (c.inPlace) {
            EXPECT_EQ(viewStart(), c.firstShown);
            EXPECT_EQ(row->GetPosition(), place);
        } else {
            EXPECT_NE(viewStart(), c.firstShown);
        }
    }
}

}  // namespace
