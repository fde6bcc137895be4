/*
 * Tests a list of phone number rows: which label a row selects, how the preferred mark moves
 * between rows, what removing a row does and how long a number may get. The fixture puts its own
 * label manager into the shared services and builds a new list in the frame's panel for each test.
 * Tests that act on a row send events to its controls, then read the result back from the rows. A
 * removal may finish after the click that asked for it, so those tests pump the event loop before
 * they check.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "contacts/personalcontactnumberlistitem.h"
#include "contacts/personalcontactnumberlistwindow.h"
#include "engine/core/iphonelabel.h"
#include "engine/remotesettings/phonelabelmanager.h"
#include "kit/frametest.h"
#include "support/memorysettingsmanager.h"
#include "toolkit/iradiobutton.h"
#include "toolkit/staticbitmapex.h"

namespace {

using gui::PersonalContactNumberListItem;
using guitest::FrameTest;
using guitest::Pump;
using guitest::PumpUntil;

class NumberListTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // Only the address of labels is handed over, and labels dies with the fixture, so
        // TearDown() has to clear the pointer again.
        guitest::GuiEnvironment::Get().Services().phoneLabels = &labels;
        // The panel is the parent and deletes the list, which is why a plain pointer is enough
        // here.
        list = new gui::PersonalContactNumberListWindow(panel);
        sizer->Add(list, 1, wxEXPAND | wxALL, 10);
    }
    void TearDown() override {
        guitest::GuiEnvironment::Get().Services().phoneLabels = nullptr;
        FrameTest::TearDown();
    }

    PersonalContactNumberListItem* Add(const std::wstring& labelKey, const std::wstring& number,
                                       bool preferred = false) {
        auto* row =
            new PersonalContactNumberListItem(labels.FindLabel(labelKey), number, list, preferred);
        list->AddItem(row);
        return row;
    }
    std::vector<PersonalContactNumberListItem*> Rows() const {
        std::vector<PersonalContactNumberListItem*> rows;
        // The cast holds because this fixture puts no other kind of item in the list.
        for (gui::ListItem* item : list->GetItems())
            rows.push_back(static_cast<PersonalContactNumberListItem*>(item));
        return rows;
    }
    // Which rows carry the mark, and which show the text, as "P" and "-" per row.
    std::string Marks() const {
        // Two characters per row, the mark first and then the text: three rows with the first
        // preferred give "PT----", and a mark without its text would show as "P-".
        std::string marks;
        for (auto* row : Rows()) {
            marks += row->IsPreferred() ? 'P' : '-';
            marks += row->GetPreferredText()->GetLabel().empty() ? '-' : 'T';
        }
        return marks;
    }
    void SelectPreferred(PersonalContactNumberListItem* row) {
        row->GetPreferredButton()->SetValue(true);
        // SetValue() changes a wxRadioButton without sending an event, so the one a user's click
        // would cause is built and processed by hand.
        wxCommandEvent selected(wxEVT_RADIOBUTTON, PersonalContactNumberListItem::kPreferredId);
        selected.SetEventObject(row->GetPreferredButton());
        row->GetPreferredButton()->GetEventHandler()->ProcessEvent(selected);
    }

    // A click through the image's own mouse events, at once.
    static void ClickImage(wxStaticBitmapEx* image) {
        for (const wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
            wxMouseEvent event(type);
            event.SetEventObject(image);
            event.SetId(image->GetId());
            event.SetPosition(wxPoint(2, 2));
            image->GetEventHandler()->ProcessEvent(event);
        }
    }

    // Must stay above labels, which is constructed with a reference to it; members are initialised
    // in the order of their declaration.
    testsupport::MemorySettingsManager settings;
    mdl::labels::PhoneLabelManager labels{settings, {}, {}, nullptr};
    gui::PersonalContactNumberListWindow* list = nullptr;
};

TEST_F(NumberListTest, ARowSelectsItsLabelOrElseTheFirst) {
    struct Case {
        const char* name;
        std::wstring key;  // of the label given to the row; "" for none
        std::wstring shown;
        std::wstring saved;
    };
    const Case cases[] = {
        {"known label", L"MOBILE", L"Mobile", L"MOBILE"},
        {"label the account lacks", L"SATELLITE", L"Home", L"HOME"},
        {"no label", L"", L"Home", L"HOME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto label = c.key.empty() ? nullptr : labels.FindLabel(c.key);
        // SATELLITE is not found, so a label the manager does not hold takes its place and the row
        // must fall back to Home.
        if (!c.key.empty() && !label) {
            // A label of another account: only its key matters.
            struct Foreign final : mdl::labels::IPhoneLabel {
                std::wstring GetValue() const override { return L"SATELLITE"; }
                std::wstring GetName() const override { return L"Satellite"; }
            };
            label = std::make_shared<Foreign>();
        }
        auto* row = new PersonalContactNumberListItem(label, L"+41 44 555 01 01", list, false);
        list->AddItem(row);
        EXPECT_EQ(row->GetLabelChoice()->GetCount(), labels.GetLabels().size());
        EXPECT_EQ(row->GetLabelChoice()->GetStringSelection().ToStdWstring(), c.shown);
        ASSERT_NE(row->GetPhoneLabel(), nullptr);
        // For the last two cases this shows that the row reports the label it selected, not the
        // one it was given.
        EXPECT_EQ(row->GetPhoneLabel()->GetValue(), c.saved);
        EXPECT_EQ(row->GetNumber(), L"+41 44 555 01 01");
        list->RemoveItem(row);
    }
}

TEST_F(NumberListTest, ThePreferredMarkStaysOnOneRow) {
    Add(L"WORK", L"044 555 01 01", true);
    Add(L"MOBILE", L"079 555 02 02");
    Add(L"HOME", L"044 555 03 03");
    ShowFrame();
    EXPECT_EQ(Marks(), "PT----");
    // Selecting the third row must also take mark and text from the first, turning "PT----" into
    // "----PT".
    SelectPreferred(Rows()[2]);
    EXPECT_EQ(Marks(), "----PT");
    guitest::AwaitPainted();
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "personal-contact-numbers.png"));
}

TEST_F(NumberListTest, RemovingRowsPassesTheMarkAndRunsOnce) {
    struct Case {
        const char* name;
        int preferred;  // index of the preferred row; -1 for none
        int removed;
        std::string marks;
    };
    // In the first case rows 0, 1 and 2 start as "--PT--"; without row 1 the mark goes to row 0,
    // which gives "PT--".
    const Case cases[] = {
        {"the preferred row passes its mark to the first", 1, 1, "PT--"},
        {"another row leaves the mark", 2, 0, "--PT"},
        {"no mark to pass", -1, 0, "----"},
    };
    ShowFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list->RemoveAllItems();
        // The rows share a label, so the numbers "0", "1" and "2" are what tells them apart.
        for (int i = 0; i < 3; ++i) Add(L"WORK", std::to_wstring(i), i == c.preferred);
        auto* removed = Rows()[c.removed];
        // Copied now, because the row may be gone by the time the numbers are compared.
        const std::wstring number = removed->GetNumber();
        // Two clicks in the same breath, before the removal runs.
        ClickImage(removed->GetRemoveImage());
        ClickImage(removed->GetRemoveImage());
        ASSERT_TRUE(PumpUntil([&] { return Rows().size() == 2; }));
        // Gives a second removal, had the second click queued one, time to run and bring the count
        // below two.
        guitest::Settle();
        EXPECT_EQ(Rows().size(), 2u);
        for (auto* row : Rows()) EXPECT_NE(row->GetNumber(), number);
        EXPECT_EQ(Marks(), c.marks);
    }
}

TEST_F(NumberListTest, RemovingTheOnlyRowLeavesAnEmptyList) {
    auto* row = Add(L"HOME", L"044 555 03 03", true);
    ShowFrame();
    ClickOn(row->GetRemoveImage());
    EXPECT_TRUE(PumpUntil([&] { return list->GetItems().empty(); }));
}

TEST_F(NumberListTest, ANumberTakesSixtyFourCharactersAtMost) {
    auto* row = Add(L"HOME", L"");
    ShowFrame();
    Focus(row->GetNumberField());
    // Every key has been read when Type returns.
    Type(std::string(70, '5'));
    // The field starts empty, so 70 typed digits leave the first 64 and the last six are dropped.
    EXPECT_EQ(row->GetNumber(), std::wstring(64, L'5'));
}

}  // namespace
