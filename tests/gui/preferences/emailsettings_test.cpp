// The e-mail application question under Xvfb, run modally as the contact list runs it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include <wx/choice.h>

#include "kit/accessibletree.h"
#include "kit/guienvironment.h"
#include "optionskit.h"
#include "preferences/emailsettingsdialogframe.h"
#include "preferences/emailsettingsdialogpanel.h"

namespace {

class EmailChoiceTest : public optionstest::OptionsFixture {
protected:
    // Shows the dialog, runs `act` once it is on screen and waits until the dialog has closed
    // itself; then destroys it as its caller does.
    void Run(const std::function<void(gui::EmailSettingsDialogFrame&)>& act) {
        auto* dialog = new gui::EmailSettingsDialogFrame(mainWindow, *store);
        dialog->Show();
        guitest::WaitShown(dialog);
        act(*dialog);
        EXPECT_TRUE(guitest::PumpUntil([dialog] { return !dialog->IsShown(); }));
        dialog->Destroy();
        guitest::PumpUntil([dialog] { return !wxTopLevelWindows.Find(dialog); });
    }
};

TEST_F(EmailChoiceTest, OkStoresTheChoiceAndTheCloseBoxNothing) {
    enum class Way { Ok, CloseBox, Escape };
    struct Case {
        const char* name;
        std::optional<std::wstring> stored;
        int preselected;
        int choose;  // -1 keeps the preselection
        Way way;
        std::wstring after;
    };
    const std::vector<Case> cases{
        {"nothing stored", std::nullopt, 0, -1, Way::Ok, L"Microsoft Outlook"},
        {"stored empty", L"", wxNOT_FOUND, -1, Way::Ok, L""},
        {"stored in other case", L"OTHER", 1, -1, Way::Ok, L"Other"},
        {"changed", L"Other", 1, 0, Way::Ok, L"Microsoft Outlook"},
        {"close box", std::nullopt, 0, 1, Way::CloseBox, L"<missing>"},
        {"Escape", L"Other", 1, 0, Way::Escape, L"Other"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        FreshStore();
        if (test.stored) Seed({{L"/general/e-mail-client", *test.stored}});
        Run([&](gui::EmailSettingsDialogFrame& dialog) {
            wxChoice* choice = dialog.GetPanel()->GetChoice();
            EXPECT_EQ(choice->GetSelection(), test.preselected);
            if (test.choose >= 0) choice->SetSelection(test.choose);
            if (test.way == Way::CloseBox) {
                dialog.Close();
                return;
            }
            if (test.way == Way::Escape) {
                choice->SetFocus();
                EXPECT_TRUE(guitest::PressKey(choice, WXK_ESCAPE));
                return;
            }
            if (!test.stored) Shoot("email-choice.png");
            wxWindow* ok = dialog.FindWindow(wxID_OK);
            wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
            press.SetEventObject(ok);
            ok->GetEventHandler()->ProcessEvent(press);
        });
        EXPECT_EQ(Stored(L"/general/e-mail-client"), test.after);
    }
}

// A screen reader reads the choice with the question that names it, and reads it focused.
TEST_F(EmailChoiceTest, AScreenReaderReadsEachControlByNameAndTheFocusedOneFocused) {
    Run([&](gui::EmailSettingsDialogFrame& dialog) {
        guitest::ExpectNamedAndFocusRead(dialog, "Email application");
        dialog.Close();
    });
}

}  // namespace
