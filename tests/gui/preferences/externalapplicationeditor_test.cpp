// The external applications editor under Xvfb on a real launcher and settings store: the list
// dialog's Add, edit by double-click, Delete and Cancel, and the entry dialog's OK rules, the
// preview of the URI and the texts the stored list cannot hold.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "kit/guienvironment.h"
#include "preferences/applicationconfigurationdialog.h"
#include "preferences/externalapplicationframe.h"
#include "preferences/externalapplicationlauncher.h"
#include "preferences/externalapplicationlist.h"
#include "preferences/externalapplicationpanel.h"
#include "preferences/ezgrid.h"
#include "support/fakelocalcallmanager.h"
#include "support/memorysettingsmanager.h"

namespace {

using guitest::PumpUntil;
using mdl::ExternalApplication;

// Sends the click straight to the button's handler and returns when that handler has finished. It
// does not look at whether the button is enabled, so the tests check IsEnabled() on their own.
void Press(wxWindow* button) {
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

// Sets a rule cell as an edit that ends would.
void SetCell(wxGrid* grid, int row, int col, const wxString& value) {
    // SetCellValue() raises no change event when called from code, so the event is sent by hand.
    // The value goes in first, because a handler that reads the grid must find the new text there.
    grid->SetCellValue(row, col, value);
    wxGridEvent changed(grid->GetId(), wxEVT_GRID_CELL_CHANGED, grid, row, col);
    grid->GetEventHandler()->ProcessEvent(changed);
}

// Clicks the middle of a cell where it shows, twice when asked, as a user does.
bool ClickCell(wxGrid* grid, int row, int col, bool twice = false) {
    const wxRect cell = grid->CellToRect(row, col);
    // CellToRect() counts from the top of the whole grid, a mouse click from the visible part:
    // with the grid scrolled down 40 pixels, a cell at y 60 is clicked from y 20.
    const wxPoint unscrolled = grid->CalcScrolledPosition(cell.GetPosition());
    return guitest::Click(grid->GetGridWindow(),
                          unscrolled + wxPoint(cell.width / 2, cell.height / 2), wxMOUSE_BTN_LEFT,
                          twice);
}

// Takes the first match in the list of top-level windows and passes over hidden ones, so a dialog
// that was closed but not yet destroyed is not found again. Gives null when none is on screen.
template <typename T>
T* FindTop() {
    for (wxWindow* window : wxTopLevelWindows) {
        if (auto* found = dynamic_cast<T*>(window); found != nullptr && found->IsShown()) {
            return found;
        }
    }
    return nullptr;
}

// Runs `act` on the modal dialog of type T once it is on screen, from inside its own loop.
template <typename T>
void WhenShown(std::function<void(T&)> act) {
    // On the heap, since this function returns before the dialog exists. Callers arm it first and
    // open the dialog afterwards; the timer then fires inside the dialog's modal loop.
    auto* poll = new wxTimer;
    poll->Bind(wxEVT_TIMER, [poll, act](wxTimerEvent&) {
        T* found = FindTop<T>();
        // A dialog can be on screen before its modal loop has started, and ending it needs that
        // loop, so the poll goes on until both hold.
        if (found == nullptr || !found->IsModal()) return;
        // WaitShown() runs pending events; a timer still ticking would enter this handler again
        // and run `act` twice.
        poll->Stop();
        guitest::WaitShown(found);
        act(*found);
        // Not before: the loops above run pending calls, and this handler belongs to the timer.
        wxTheApp->CallAfter([poll] { delete poll; });
    });
    poll->Start(50);
}

class ExternalApplicationEditorTest : public testing::Test {
protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "Options", wxDefaultPosition, wxSize(300, 200));
        frame->Show();
        guitest::WaitShown(frame);
    }

    void TearDown() override {
        // Destroying a top-level window only queues its deletion, so the list is not changed under
        // the loop. The pump below lets the deletions happen before the next test looks for
        // dialogs.
        for (wxWindow* window : wxTopLevelWindows) window->Destroy();
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }

    // Each launcher works on the fixture's one settings store, so a second one reads what the
    // first has saved. The weak pointer is empty: no card manager takes part here.
    std::unique_ptr<mdl::ExternalApplicationLauncher> MakeLauncher() {
        return std::make_unique<mdl::ExternalApplicationLauncher>(
            calls, settings, boost::weak_ptr<mdl::IZiruDerManager>());
    }

    // The default tells a key that was never written from a list stored as an empty text.
    std::wstring Stored() const {
        return settings.GetString(mdl::ExternalApplicationLauncher::kSettingKey, L"<none>");
    }

    // Runs `dialog` modally with `act` inside its loop; `act` ends it.
    static int RunModal(wxDialog& dialog, const std::function<void()>& act) {
        // Queued before ShowModal(), which blocks until the dialog ends. Capturing by reference
        // holds because the call runs while this function is still waiting in ShowModal().
        wxTheApp->CallAfter([&] {
            guitest::WaitShown(&dialog);
            act();
            // A failed ASSERT in `act` only leaves `act`, with the dialog still open. Ending it
            // here keeps the test from hanging, and wxID_ABORT tells that end from an OK or a
            // Cancel.
            if (dialog.IsModal()) dialog.EndModal(wxID_ABORT);
        });
        return dialog.ShowModal();
    }

    // Fills the entry dialog that `open` brings up and presses its OK.
    static void Enter(const std::function<void()>& open, const std::wstring& description,
                      const std::wstring& uri) {
        // The poll must be armed before open(), which comes back only after the entry dialog has
        // ended. That is why callers can check the list right after Enter().
        WhenShown<gui::ApplicationConfigurationDialog>([=](auto& entry) {
            entry.GetDescription()->SetValue(description);
            entry.GetUri()->SetValue(uri);
            Press(entry.FindWindow(wxID_OK));
        });
        open();
    }

    static std::vector<wxString> Rows(wxGrid* grid) {
        std::vector<wxString> rows;
        for (int row = 0; row < grid->GetNumberRows(); ++row)
            rows.push_back(grid->GetCellValue(row, 0));
        return rows;
    }

    // Owned by wxWidgets and destroyed in TearDown(), not by the fixture's destructor.
    wxFrame* frame = nullptr;
    testsupport::FakeLocalCallManager calls;
    testsupport::MemorySettingsManager settings;
};

TEST_F(ExternalApplicationEditorTest, EveryChangeOfTheListIsSavedAtOnceAndCancelKeepsIt) {
    auto launcher = MakeLauncher();
    gui::ExternalApplicationFrame editor(frame, *launcher);
    RunModal(editor, [&] {
        gui::ExternalApplicationPanel& panel = *editor.GetPanel();
        wxGrid* list = panel.GetList();
        EXPECT_EQ(list->GetNumberRows(), 0);
        EXPECT_FALSE(panel.GetDeleteButton()->IsEnabled());

        Enter([&] { Press(panel.GetAddButton()); }, L"Customer lookup",
              L"crmtool:lookup?nr=$CALLINGNUMBER");
        EXPECT_EQ(Rows(list), std::vector<wxString>{"Customer lookup"});
        EXPECT_TRUE(panel.GetDeleteButton()->IsEnabled());
        // Parsed from the settings while the editor is still open, which shows that Add saves by
        // itself.
        ASSERT_EQ(mdl::ParseApplications(Stored()).size(), 1u);
        EXPECT_EQ(mdl::ParseApplications(Stored())[0].launchUri,
                  L"crmtool:lookup?nr=$CALLINGNUMBER");

        Enter([&] { Press(panel.GetAddButton()); }, L"Notes", L"/home/u/notes.txt");
        EXPECT_EQ(Rows(list), (std::vector<wxString>{"Customer lookup", "Notes"}));

        // A double-click opens the row's application; Cancel there changes nothing.
        bool seen = false;
        // The dialog opens from events that the click only queues. Without waiting for `seen`, the
        // check that the rows are unchanged could pass before the dialog had appeared at all.
        WhenShown<gui::ApplicationConfigurationDialog>([&](auto& entry) {
            EXPECT_EQ(entry.GetDescription()->GetValue(), "Notes");
            seen = true;
            Press(entry.FindWindow(wxID_CANCEL));
        });
        ASSERT_TRUE(ClickCell(list, 1, 0, true));
        ASSERT_TRUE(PumpUntil([&] { return seen; }));
        EXPECT_EQ(Rows(list), (std::vector<wxString>{"Customer lookup", "Notes"}));

        // Row 0 this time, after row 1 above: the URI shown proves that the clicked row decides
        // which application is edited.
        WhenShown<gui::ApplicationConfigurationDialog>([&](auto& entry) {
            EXPECT_EQ(entry.GetUri()->GetValue(), "crmtool:lookup?nr=$CALLINGNUMBER");
            entry.GetDescription()->SetValue("CRM");
            Press(entry.FindWindow(wxID_OK));
        });
        ASSERT_TRUE(ClickCell(list, 0, 0, true));
        // Waits for the new row text rather than for a flag in the callback, as the list changes
        // only after the entry dialog's OK has been handled.
        ASSERT_TRUE(PumpUntil([&] { return Rows(list).front() == "CRM"; }));
        EXPECT_EQ(mdl::ParseApplications(Stored())[0].description, L"CRM");

        // Delete takes the selected row.
        ASSERT_TRUE(ClickCell(list, 0, 0));
        // Delete works on the selection, which arrives with the click's events; pressing it
        // earlier could find no row selected.
        ASSERT_TRUE(PumpUntil([&] { return list->IsInSelection(0, 0); }));
        Press(panel.GetDeleteButton());
        EXPECT_EQ(Rows(list), std::vector<wxString>{"Notes"});
        EXPECT_EQ(mdl::ParseApplications(Stored()).size(), 1u);

        guitest::AwaitPainted();
        EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                              "external-apps.png"));
        Press(editor.FindWindow(wxID_CANCEL));
    });
    // A new launcher has only the settings to read from, so "Notes" must have come from the store
    // and not from the first launcher's memory.
    const auto kept = MakeLauncher()->GetApplications();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].description, L"Notes");
}

TEST_F(ExternalApplicationEditorTest, TheEntryDialogPreviewsTheUriAndRefusesWhatCannotBeStored) {
    gui::ApplicationConfigurationDialog entry(frame, nullptr);
    ExternalApplication accepted;
    const int result = RunModal(entry, [&] {
        wxWindow* ok = entry.FindWindow(wxID_OK);
        gui::EzGrid* rules = entry.GetRules();
        // One row for each placeholder, with $CALLINGNUMBER in row 1. Column 0 holds the
        // placeholder, 1 the expression, 2 the replacement and 3 a test value for the preview.
        ASSERT_EQ(rules->GetNumberRows(), 4);
        EXPECT_EQ(rules->GetCellValue(1, 0), "$CALLINGNUMBER");
        EXPECT_FALSE(ok->IsEnabled());
        EXPECT_EQ(entry.GetHint()->GetLabel(), "Enter a description and a launch URI.");

        entry.GetUri()->SetValue("crmtool:lookup?nr=$CALLINGNUMBER");
        EXPECT_FALSE(ok->IsEnabled());
        // A placeholder without a test value is replaced by nothing, so the preview ends after
        // "nr=".
        EXPECT_EQ(entry.GetResult()->GetValue(), "crmtool:lookup?nr=");
        entry.GetDescription()->SetValue("Customer lookup");
        EXPECT_TRUE(ok->IsEnabled());

        // With the test value typed below, "0046 123" becomes "+46 123" by this rule, and the
        // preview shows it escaped as "%2B46%20123".
        SetCell(rules, 1, 1, "^00");
        SetCell(rules, 1, 2, "+");
        // The test value typed into its cell, which edits on a single click.
        ASSERT_TRUE(ClickCell(rules, 1, 3));
        // Keys sent before the cell editor is open would not reach it.
        ASSERT_TRUE(PumpUntil([&] { return rules->IsCellEditControlShown(); }));
        ASSERT_TRUE(guitest::TypeText(rules, "0046 123"));
        ASSERT_TRUE(guitest::PressKey(rules, WXK_RETURN));
        ASSERT_TRUE(PumpUntil([&] { return rules->GetCellValue(1, 3) == "0046 123"; }));
        EXPECT_TRUE(PumpUntil([&] {
            return entry.GetResult()->GetValue() == "crmtool:lookup?nr=%2B46%20123";
        })) << entry.GetResult()->GetValue();

        // The group is never closed, so the expression cannot be compiled and the message takes
        // the place of the URI.
        SetCell(rules, 1, 1, "(");
        EXPECT_EQ(entry.GetResult()->GetValue(), "Invalid expression");
        // A broken expression can still be kept.
        EXPECT_TRUE(ok->IsEnabled());
        entry.GetUri()->SetValue("");
        // An empty URI clears the preview even though row 1 still holds the broken expression.
        EXPECT_EQ(entry.GetResult()->GetValue(), "");
        EXPECT_FALSE(ok->IsEnabled());

        // Texts the stored list cannot hold.
        entry.GetUri()->SetValue("crmtool:lookup?nr=$CALLINGNUMBER");
        // Each entry puts a separator into one kind of field when called with true and a valid
        // text back with false, so each refusal is tested with the other fields valid.
        const std::vector<std::function<void(bool)>> refusals = {
            [&](bool on) { entry.GetDescription()->SetValue(on ? "a|:|:b" : "Customer lookup"); },
            [&](bool on) {
                // The text put back differs from the URI set above, and it is the one the accepted
                // application must carry at the end.
                entry.GetUri()->SetValue(on ? "crmtool:||%%" : "crmtool:x?n=$CALLINGNUMBER");
            },
            [&](bool on) { SetCell(rules, 2, 2, on ? "x|:|:" : ""); },
        };
        for (const auto& refuse : refusals) {
            refuse(true);
            EXPECT_FALSE(ok->IsEnabled());
            EXPECT_EQ(entry.GetHint()->GetLabel(),
                      "The texts may not contain \"|:|:\" or \"||%%\".");
            refuse(false);
            EXPECT_TRUE(ok->IsEnabled());
        }
        // Row 1 still holds "(", which OK would accept; the rule is put back so that the result
        // can be compared below.
        SetCell(rules, 1, 1, "^00");
        Press(ok);
    });
    // Also shows that the steps ran to their end: a failed ASSERT among them would have given
    // wxID_ABORT.
    EXPECT_EQ(result, wxID_OK);
    accepted = entry.GetApplication();
    EXPECT_EQ(accepted.description, L"Customer lookup");
    EXPECT_EQ(accepted.launchUri, L"crmtool:x?n=$CALLINGNUMBER");
    ASSERT_EQ(accepted.expressions.size(), 4u);
    // Only placeholder, expression and replacement come back; the test value "0046 123" served the
    // preview alone.
    EXPECT_EQ(accepted.expressions[1],
              (mdl::ExternalApplicationExpression{L"$CALLINGNUMBER", L"^00", L"+"}));
    EXPECT_FALSE(accepted.autoLaunch);
    EXPECT_TRUE(accepted.showShortcut);
}

}  // namespace
