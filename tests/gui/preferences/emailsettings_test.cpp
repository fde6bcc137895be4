// The e-mail application question under Xvfb, run modally as the contact list runs it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include <wx/app.h>
#include <wx/choice.h>

#include "kit/guienvironment.h"
#include "optionskit.h"
#include "preferences/emailsettingsdialogframe.h"
#include "preferences/emailsettingsdialogpanel.h"

namespace {

class EmailChoiceTest : public optionstest::OptionsFixture {
protected:
    // Runs the dialog modally; `act` runs inside its loop once it is on screen.
    void Run(const std::function<void(gui::EmailSettingsDialogFrame&)>& act) {
        gui::EmailSettingsDialogFrame dialog(mainWindow, *store);
        wxTheApp->CallAfter([&dialog, &act] {
            guitest::WaitShown(&dialog);
            act(dialog);
        });
        dialog.ShowModal();
    }
};

TEST_F(EmailChoiceTest, OkStoresTheChoiceAndTheCloseBoxNothing) {
    struct Case {
        const char* name;
        std::optional<std::wstring> stored;
        int preselected;
        int choose;  // -1 keeps the preselection
        bool ok;
        std::wstring after;
    };
    const std::vector<Case> cases{
        {"nothing stored", std::nullopt, 0, -1, true, L"Microsoft Outlook"},
        {"stored empty", L"", wxNOT_FOUND, -1, true, L""},
        {"stored in other case", L"OTHER", 1, -1, true, L"Other"},
        {"changed", L"Other", 1, 0, true, L"Microsoft Outlook"},
        {"closed", std::nullopt, 0, 1, false, L"<missing>"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        FreshStore();
        if (test.stored) Seed({{L"/general/e-mail-client", *test.stored}});
        Run([&](gui::EmailSettingsDialogFrame& dialog) {
            wxChoice* choice = dialog.GetPanel()->GetChoice();
            EXPECT_EQ(choice->GetSelection(), test.preselected);
            if (test.choose >= 0) choice->SetSelection(test.choose);
            if (!test.ok) {
                dialog.Close();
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

}  // namespace
