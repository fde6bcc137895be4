/*
 * Exercises gui::ListModel on plain entries, with no window or frame. The tests hand entries over
 * as unique_ptr batches and keep raw pointers to look them up, change them or pass them back.
 * Order, filter and height reach the model as callbacks that read an entry's fields at the time of
 * the call, so a test changes a field first and then calls Remeasure or Reposition. Several
 * callbacks count their calls, which lets a test check how much work an operation does as well as
 * its result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/listentry.h"
#include "toolkit/listmodel.h"

namespace {

// An entry with a sort key, a tag that tells equal keys apart, and a height.
class KeyEntry : public gui::ListEntry {
public:
    KeyEntry(int key, int tag = 0, bool focusable = true)
        : key(key), tag(tag), focusable(focusable) {}
    bool AcceptsFocus() const override { return focusable; }

    int key;
    // Serves each test differently: the batch number, the place in a batch, or the value a filter
    // judges by.
    int tag;
    bool focusable;
    // Changing this tells the model nothing; the new height counts once the model asks the height
    // function again.
    int height = 10;
};

// The cast is unchecked, so it holds only because the tests put nothing but KeyEntry objects in a
// model.
const KeyEntry& K(const gui::ListEntry* entry) { return *static_cast<const KeyEntry*>(entry); }

// Strictly less: two entries with the same key compare false both ways, which is what makes them
// equals whose order of adding can be checked.
bool ByKey(const gui::ListEntry* a, const gui::ListEntry* b) { return K(a).key < K(b).key; }

// The whole batch shares one tag, so tags tell batches apart but not two equal keys within a
// batch.
std::vector<std::unique_ptr<gui::ListEntry>> Entries(const std::vector<int>& keys, int tag = 0) {
    std::vector<std::unique_ptr<gui::ListEntry>> entries;
    for (int key : keys) entries.push_back(std::make_unique<KeyEntry>(key, tag));
    return entries;
}

std::vector<int> Keys(const std::vector<gui::ListEntry*>& entries) {
    std::vector<int> keys;
    for (const gui::ListEntry* entry : entries) keys.push_back(K(entry).key);
    return keys;
}

class ListModelTest : public testing::Test {
protected:
    void SetUp() override {
        // Reads the height field on each call instead of fixing a value here, so a test can resize
        // an entry after adding it.
        model.SetHeightFunction([](const gui::ListEntry& e) { return K(&e).height; });
    }
    gui::ListEntry* Shown(size_t index) const { return model.Shown(index); }

    gui::ListModel model;
};

struct OrderCase {
    const char* name;
    bool ordered;
    std::vector<std::vector<int>> batches;
    std::vector<int> keys;
    std::vector<int> tags;  // batch number of each entry, in order
};

TEST_F(ListModelTest, AddedEntriesMergeByTheOrderAndKeepTheOrderOfAddingAmongEquals) {
    // In the last case 3, 3 arrive with tag 0, then 3, 1 with tag 1. The 1 goes to the front and
    // the later 3 behind both held ones, giving tags 1, 0, 0, 1.
    const OrderCase cases[] = {
        {"no order: appended", false, {{5, 1}, {3, 9}}, {5, 1, 3, 9}, {0, 0, 1, 1}},
        {"ordered batch", true, {{5, 1, 3}}, {1, 3, 5}, {0, 0, 0}},
        {"merged into held", true, {{2, 6}, {4, 1, 8}}, {1, 2, 4, 6, 8}, {1, 0, 1, 0, 1}},
        {"held first among equals", true, {{3, 3}, {3, 1}}, {1, 3, 3, 3}, {1, 0, 0, 1}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model per case, so that neither entries nor an order function carry over from the
        // case before.
        gui::ListModel fresh;
        if (c.ordered) fresh.SetOrderFunction(ByKey);
        int tag = 0;
        for (const auto& batch : c.batches) fresh.Add(Entries(batch, tag++));
        EXPECT_EQ(Keys(fresh.All()), c.keys);
        std::vector<int> tags;
        for (const gui::ListEntry* entry : fresh.All()) tags.push_back(K(entry).tag);
        EXPECT_EQ(tags, c.tags);
    }
}

// A whole fetch comes in order or in reverse order: the batch is put in order with a pass over
// it rather than a sort, and equal keys still keep the order they came in.
TEST_F(ListModelTest, ABatchInOrderOrInReverseOrderCostsAPassNotASort) {
    constexpr int kCount = 1000;
    std::vector<int> ascending(kCount);
    for (int i = 0; i < kCount; ++i) ascending[i] = i;
    std::vector<int> descending(ascending.rbegin(), ascending.rend());
    std::vector<int> mixed = ascending;
    // Two entries far out of place make the batch neither ascending nor descending, so it cannot
    // take the cheap path by either test.
    std::swap(mixed[10], mixed[900]);
    struct Case {
        const char* name;
        std::vector<int> keys;
        // False means that the cost is not checked, only the resulting order.
        bool aPass;
    };
    const Case cases[] = {
        {"in order", ascending, true},
        {"in reverse order", descending, true},
        {"out of order", mixed, false},
        {"in reverse order with equals", {3, 2, 2, 2, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gui::ListModel fresh;
        int compared = 0;
        fresh.SetOrderFunction([&compared](const gui::ListEntry* a, const gui::ListEntry* b) {
            ++compared;
            return ByKey(a, b);
        });
        std::vector<std::unique_ptr<gui::ListEntry>> batch;
        // The tag is the place in the batch, so equal keys must end with rising tags. In 3, 2, 2,
        // 2, 1 the twos carry 1, 2, 3; simply reversing the batch would leave them as 3, 2, 1 and
        // fail below.
        for (size_t i = 0; i < c.keys.size(); ++i)
            batch.push_back(std::make_unique<KeyEntry>(c.keys[i], static_cast<int>(i)));
        fresh.Add(std::move(batch));
        std::vector<int> sorted = c.keys;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(Keys(fresh.All()), sorted);
        for (size_t i = 1; i < fresh.All().size(); ++i) {
            const KeyEntry& previous = K(fresh.All()[i - 1]);
            const KeyEntry& entry = K(fresh.All()[i]);
            if (previous.key == entry.key) {
                EXPECT_LT(previous.tag, entry.tag) << "key " << entry.key;
            }
        }
        if (c.aPass) {
            // For 1000 entries the limit is 2000 comparisons, room for about two passes; a
            // comparison sort of a shuffled batch that size takes several times as many.
            EXPECT_LE(compared, 2 * static_cast<int>(c.keys.size()));
        }
    }
}

TEST_F(ListModelTest, NullEntriesAreNotAddedAndStrangersAreNotRemoved) {
    model.SetOrderFunction(ByKey);
    model.Add(Entries({1, 2}));
    gui::ListEntry* held = Shown(0);
    std::vector<std::unique_ptr<gui::ListEntry>> none;
    // The batch has a size of one but holds no entry, so the model must look at the pointers and
    // not at the count.
    none.push_back(nullptr);
    model.Add(std::move(none));
    EXPECT_EQ(Keys(model.All()), (std::vector<int>{1, 2}));

    // Lives on the stack and never belongs to the model, which therefore must not take it over or
    // destroy it.
    KeyEntry stranger(0);
    model.Remove({&stranger, nullptr});
    EXPECT_EQ(model.Size(), 2u);
    EXPECT_FALSE(model.Holds(&stranger));
    EXPECT_EQ(model.IndexOf(&stranger), -1);
    // Naming one entry twice removes it once: the entry with key 2 has to survive.
    model.Remove({held, held});
    EXPECT_EQ(Keys(model.All()), (std::vector<int>{2}));
}

TEST_F(ListModelTest, TheFilterDecidesTheEntriesShownTheirIndicesAndTheirGeometry) {
    model.SetOrderFunction(ByKey);
    model.Add(Entries({0, 1, 2, 3, 4, 5, 6, 7}));
    static_cast<KeyEntry*>(Shown(2))->height = 30;
    // The height was changed directly on the entry, so the model has to be told to ask again. Row
    // 3 then starts at 10 + 10 + 30 = 50.
    model.Remeasure();
    EXPECT_EQ(model.TotalHeight(), 7 * 10 + 30);
    EXPECT_EQ(model.Top(3), 50);

    // Fetched before the filter is set, since a hidden entry cannot be reached by a shown index.
    gui::ListEntry* odd = Shown(1);
    model.SetFilter([](const gui::ListEntry& e) { return K(&e).key % 2 == 0; });
    EXPECT_EQ(Keys(model.ShownEntries()), (std::vector<int>{0, 2, 4, 6}));
    EXPECT_EQ(model.Size(), 8u);
    EXPECT_EQ(model.IndexOf(odd), -1);
    EXPECT_TRUE(model.Holds(odd));
    // Rows: 0 [0,10), 2 [10,40), 4 [40,50), 6 [50,60).
    struct {
        int y;
        size_t index;
    } const hits[] = {{-5, 0}, {0, 0}, {9, 0}, {10, 1}, {39, 1}, {40, 2}, {59, 3}, {60, 4}};
    // A row includes its top and excludes its bottom: 9 hits row 0 and 10 hits row 1. A point
    // above the list gives 0, and one at the total height, 60, gives 4, one past the last row.
    for (const auto& hit : hits) EXPECT_EQ(model.IndexAt(hit.y), hit.index) << hit.y;

    model.SetFilter(nullptr);
    EXPECT_EQ(model.IndexOf(odd), 1);
}

TEST_F(ListModelTest, ARekeyedEntryMovesAfterItsEqualsAndKeepsItsStates) {
    model.SetOrderFunction(ByKey);
    model.Add(Entries({1, 3, 3, 5, 7}));
    gui::ListEntry* moving = Shown(0);
    model.SetCurrent(moving);
    static_cast<KeyEntry*>(moving)->key = 3;
    model.Reposition(moving);
    // With key 3 at index 0 the list would already be in order, yet the entry goes behind both
    // held threes, from 0 to 2.
    EXPECT_EQ(model.IndexOf(moving), 2);
    static_cast<KeyEntry*>(moving)->key = 9;
    model.Reposition(moving);
    EXPECT_EQ(model.IndexOf(moving), 4);
    EXPECT_EQ(model.Current(), moving);
    EXPECT_TRUE(moving->IsSelected());
    EXPECT_EQ(Keys(model.All()), (std::vector<int>{3, 3, 5, 7, 9}));
}

// A change of an entry that leaves its key where it was (a presence, a note) asks for that
// entry's height alone: a long list pays for the one entry, not a walk over all of them.
TEST_F(ListModelTest, AnEntryThatKeepsItsPlaceIsMeasuredAloneAndMovesTheRowsBelow) {
    int asked = 0;
    model.SetHeightFunction([&asked](const gui::ListEntry& e) {
        ++asked;
        return K(&e).height;
    });
    model.SetOrderFunction(ByKey);
    model.SetFilter([](const gui::ListEntry& e) { return K(&e).tag == 0; });
    model.Add(Entries({1, 2, 3, 4, 5}));
    auto* growing = static_cast<KeyEntry*>(Shown(1));
    growing->height = 25;
    // Adding the entries has asked for heights too; the reset leaves only the calls made by
    // Reposition.
    asked = 0;
    EXPECT_TRUE(model.Reposition(growing));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(model.IndexOf(growing), 1);
    // Row 0 is 10 high and the grown row 25, so the row below starts at 35 although it was not
    // measured again.
    EXPECT_EQ(model.Top(2), 35);
    EXPECT_EQ(model.TotalHeight(), 4 * 10 + 25);

    // A key that moves the entry, or a filter verdict that changes, still places every row.
    growing->key = 9;
    EXPECT_TRUE(model.Reposition(growing));
    EXPECT_EQ(Keys(model.ShownEntries()), (std::vector<int>{1, 3, 4, 5, 9}));
    // The four rows of height 10 now stand above the moved one.
    EXPECT_EQ(model.Top(4), 40);
    auto* leaving = static_cast<KeyEntry*>(Shown(1));
    // The filter shows tag 0 only, so this hides the entry with key 3 while its key stays the
    // same.
    leaving->tag = 1;
    EXPECT_TRUE(model.Reposition(leaving));
    EXPECT_EQ(Keys(model.ShownEntries()), (std::vector<int>{1, 4, 5, 9}));
    EXPECT_EQ(model.IndexOf(leaving), -1);
    EXPECT_EQ(model.TotalHeight(), 3 * 10 + 25);
}

// New rows in a long list (ten news above ten thousand history items) and rows taken out ask
// for no other entry's height or filter verdict, yet every shown row keeps its right index and
// top.
TEST_F(ListModelTest, EntriesAddedOrRemovedAreMeasuredAloneAndEveryRowKeepsItsPlace) {
    struct Case {
        const char* name;
        std::vector<int> added;
        std::vector<int> removed;  // keys of held entries taken out afterwards
    };
    const Case cases[] = {
        {"above all", {1, 2, 2}, {}},
        {"in the middle, after equals", {15, 22, 22}, {}},
        {"below all", {40, 41}, {}},
        {"among hidden entries", {12, 21, 27}, {}},
        {"removed from the top and the middle", {}, {10, 11, 20}},
        {"added and removed", {5, 25}, {13, 29}},
    };
    // Neighbouring keys get different heights, 10 to 13, so a row placed one off shows up as a
    // wrong top.
    const auto height = [](int key) { return 10 + key % 4; };
    const auto passes = [](int key) { return key % 3 != 0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gui::ListModel fresh;
        int asked = 0;
        fresh.SetHeightFunction([&](const gui::ListEntry& e) {
            ++asked;
            return height(K(&e).key);
        });
        int judged = 0;
        fresh.SetOrderFunction(ByKey);
        fresh.SetFilter([&](const gui::ListEntry& e) {
            ++judged;
            return passes(K(&e).key);
        });
        std::vector<int> keys;
        for (int key = 10; key < 30; ++key) keys.push_back(key);
        fresh.Add(Entries(keys));
        asked = judged = 0;
        fresh.Add(Entries(c.added));
        // Gathered first and removed in one call, so the list from All() is not changed while it
        // is being walked.
        std::vector<gui::ListEntry*> going;
        for (int key : c.removed) {
            for (gui::ListEntry* entry : fresh.All())
                if (K(entry).key == key) going.push_back(entry);
        }
        fresh.Remove(going);

        int shownAdded = 0;
        for (int key : c.added) shownAdded += passes(key) ? 1 : 0;
        // Only added entries that pass the filter are measured, while each added one is judged
        // once. Adding 12, 21 and 27, all multiples of 3, gives three verdicts and no measurement;
        // removals add to neither count.
        EXPECT_EQ(asked, shownAdded);
        EXPECT_EQ(judged, static_cast<int>(c.added.size()));
        keys.insert(keys.end(), c.added.begin(), c.added.end());
        for (int key : c.removed) std::erase(keys, key);
        std::sort(keys.begin(), keys.end());
        std::erase_if(keys, [&](int key) { return !passes(key); });
        // Stops the test on a mismatch, because the loop below indexes the shown rows by the size
        // of the expected keys.
        ASSERT_EQ(Keys(fresh.ShownEntries()), keys);
        int top = 0;
        for (size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(fresh.Top(i), top) << i;
            EXPECT_EQ(fresh.IndexOf(fresh.Shown(i)), static_cast<int>(i));
            top += height(keys[i]);
        }
        EXPECT_EQ(fresh.TotalHeight(), top);
    }
}

// A selected row may be taller; making another row current measures the two rows whose states
// changed, not the list.
TEST_F(ListModelTest, ANewCurrentEntryMeasuresTheTwoEntriesWhoseStatesChanged) {
    int asked = 0;
    model.SetHeightFunction([&asked](const gui::ListEntry& e) {
        ++asked;
        return e.IsSelected() ? 30 : K(&e).height;
    });
    model.Add(Entries({0, 1, 2, 3, 4}));
    model.SetCurrent(Shown(1));
    asked = 0;
    model.SetCurrent(Shown(3));
    // Entry 1 loses its selection and shrinks to 10 while entry 3 grows to 30, so row 3 starts at
    // 30 and row 4 at 60.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(model.Top(3), 30);
    EXPECT_EQ(model.Top(4), 60);
    asked = 0;
    model.Select(Shown(3), false);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(model.TotalHeight(), 50);
}

TEST_F(ListModelTest, CurrentAndSelectedFollowTheListRules) {
    model.Add(Entries({0, 1, 2}));
    gui::ListEntry* a = Shown(0);
    gui::ListEntry* b = Shown(1);
    gui::ListEntry* c = Shown(2);
    model.Select(c, false);  // nothing selected: nothing happens
    EXPECT_EQ(model.FirstSelected(), nullptr);

    // Making an entry current selects it as well, which is why the next call finds a selected
    // entry to clear.
    model.SetCurrent(a);
    model.Select(c, true);  // the first selected entry (a) loses it
    EXPECT_FALSE(a->IsSelected());
    EXPECT_TRUE(a->IsCurrent());
    EXPECT_TRUE(c->IsSelected());
    // Another current entry clears the previous current one only: two are selected.
    model.SetCurrent(b);
    EXPECT_FALSE(a->IsCurrent());
    EXPECT_TRUE(b->IsSelected());
    EXPECT_TRUE(c->IsSelected());
    model.Select(a, false);  // the first selected in order loses it, whichever is passed
    EXPECT_FALSE(b->IsSelected());
    EXPECT_TRUE(c->IsSelected());
    // Current again: selected again.
    model.SetCurrent(b);
    EXPECT_TRUE(b->IsSelected());
    EXPECT_EQ(model.Current(), b);

    model.Remove({b});
    // No neighbour takes over when the current entry is removed.
    EXPECT_EQ(model.Current(), nullptr);
    model.SetCurrent(a);
    model.RemoveAll();
    EXPECT_EQ(model.Current(), nullptr);
    EXPECT_EQ(model.ShownCount(), 0u);
    EXPECT_EQ(model.TotalHeight(), 0);
}

TEST_F(ListModelTest, NavigationPassesOverEntriesThatTakeNoFocusAndStopsAtTheEnds) {
    std::vector<std::unique_ptr<gui::ListEntry>> entries;
    // Entries 0, 2 and 4 take the focus, 1 and 3 do not.
    for (int i = 0; i < 5; ++i) entries.push_back(std::make_unique<KeyEntry>(i, 0, i % 2 == 0));
    model.Add(std::move(entries));
    // As an argument, -1 stands for no entry, so the search forward starts at the first one; as a
    // result it means that none was found.
    EXPECT_EQ(model.NextFocusable(-1), 0);
    EXPECT_EQ(model.NextFocusable(0), 2);
    EXPECT_EQ(model.NextFocusable(4), -1);
    EXPECT_EQ(model.PreviousFocusable(4), 2);
    EXPECT_EQ(model.PreviousFocusable(2), 0);
    EXPECT_EQ(model.PreviousFocusable(0), -1);
    // Going back from no entry finds nothing instead of wrapping round to the last one.
    EXPECT_EQ(model.PreviousFocusable(-1), -1);
}

}  // namespace
