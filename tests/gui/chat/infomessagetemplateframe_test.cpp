// The editor of the call-information templates under Xvfb, shown as the Options dialog shows
// it, over a real settings store. Writes templates-email.png and templates-sms.png.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include "chat/infomessagedefaults.h"
#include "chat/infomessagetemplateframe.h"
#include "chat/infomessagetemplatepanel.h"
#include "chattestkit.h"
#include "engine/core/settingschangeset.h"
#include "engine/settings/settingsmanager.h"
#include "kit/frametest.h"
#include "kit/guienvironment.h"
#include "support/tempdir.h"

namespace {

using Values = std::map<std::wstring, std::wstring>;

// Expected values name these keys by index, so the order matters: 0 is the email subject, 1 the
// email message, 2 the SMS message and 3 the page that opens. Reordering the array would silently
// change what each expectation checks.
const wchar_t* const kKeys[] = {L"/template/email/subject", L"/template/email/message",
                                L"/template/sms/message", L"/template/notebook"};

// The settings store lives as long as one test, so several calls of Run within a test share it: a
// later dialog reads what an earlier one stored or what Seed wrote in between.
class InfoMessageTemplateTest : public guitest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        ShowFrame();
    }
    // Writes just the keys it is given; the others keep what an earlier call or an OK left in the
    // store. The change set ends with this call, before a dialog is built.
    void Seed(const Values& values) {
        mdl::SettingsChangeSet change(*settings, 1);
        for (const auto& [key, value] : values) change.SetString(key, value);
    }
    // The four stored keys; "-" for one not stored.
    Values Stored() const {
        Values out;
        // The fallback tells a missing key from one stored empty: an emptied subject reads back as
        // "" and not as "-".
        for (const wchar_t* key : kKeys) out[key] = settings->GetString(key, L"-");
        return out;
    }
    // Shows the dialog, runs `act` once it is on screen and waits until the dialog has closed;
    // then destroys it as the Options dialog does.
    void Run(const std::function<void(gui::InfoMessageTemplatePanel&)>& act) {
        auto* dialog = new gui::InfoMessageTemplateFrame(frame, *settings);
        dialog->Show();
        guitest::WaitShown(dialog);
        act(*dialog->GetPanel());
        // `act` has to close the dialog itself. This is an EXPECT so that a dialog which stays
        // open fails the test but is still destroyed below.
        EXPECT_TRUE(guitest::PumpUntil([dialog] { return !dialog->IsShown(); }));
        dialog->Destroy();
        // Destroy only queues the deletion, so events are pumped until the dialog has left the
        // list of top-level windows. The pointer is merely compared here and not followed, since
        // the object may already be gone.
        guitest::PumpUntil([dialog] { return !wxTopLevelWindows.Find(dialog); });
    }
    static void Press(wxWindow* button) {
        // The event goes straight to the button's handlers and is processed before the call
        // returns; no pointer movement or focus is involved.
        wxCommandEvent press(wxEVT_BUTTON, button->GetId());
        press.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(press);
    }
    static void Press(gui::InfoMessageTemplatePanel& panel, int id) { Press(panel.FindWindow(id)); }
    void Shot(const std::string& name) {
        guitest::AwaitPainted();
        EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / name));
    }

    testsupport::TempDir dir;
    // Members are built in this order, so the folder exists before the store is made in it, and it
    // outlives the store at the end.
    std::unique_ptr<mdl::SettingsManager> settings = chattest::MakeSettings(dir.Path());
};

TEST_F(InfoMessageTemplateTest, WithNothingStoredTheDefaultsShowOnTheEmailPage) {
    Run([&](gui::InfoMessageTemplatePanel& panel) {
        EXPECT_EQ(panel.GetNotebook()->GetSelection(), 0);
        EXPECT_EQ(panel.GetSubject()->GetValue(), gui::DefaultInfoEmailSubject());
        EXPECT_EQ(panel.GetSubject()->GetValue(), L"$CALLINGNAME tried to call you.");
        EXPECT_EQ(panel.GetEmailMessage()->GetValue(), gui::DefaultInfoEmailMessage());
        EXPECT_EQ(panel.GetSmsMessage()->GetValue(),
                  L"$CALLINGNAME tried to call you at $CALLINGTIME $CALLINGDATE.");
        Shot("templates-email.png");
        Press(panel, wxID_CANCEL);
    });
    // Showing the defaults does not store them: after Cancel the four keys are still missing.
    EXPECT_EQ(Stored(),
              (Values{{kKeys[0], L"-"}, {kKeys[1], L"-"}, {kKeys[2], L"-"}, {kKeys[3], L"-"}}));
}

TEST_F(InfoMessageTemplateTest, TheStoredPageOpensAndAnyOtherValueMeansSms) {
    struct Case {
        std::wstring stored;
        int page;
    };
    // Only the exact spelling "Email" opens page 0; the lower-case "email" opens page 1, just as
    // "SMS" does.
    for (const Case& c : {Case{L"Email", 0}, Case{L"SMS", 1}, Case{L"email", 1}}) {
        SCOPED_TRACE(c.stored);
        Seed({{kKeys[3], c.stored}, {kKeys[2], L"Call $CALLINGNAME back"}});
        Run([&](gui::InfoMessageTemplatePanel& panel) {
            EXPECT_EQ(panel.GetNotebook()->GetSelection(), c.page);
            EXPECT_EQ(panel.GetSmsMessage()->GetValue(), L"Call $CALLINGNAME back");
            if (c.stored == L"SMS") Shot("templates-sms.png");
            Press(panel, wxID_CANCEL);
        });
    }
}

// "Use default" refills the shown page only; OK stores all four keys, Cancel and the close box
// none, whatever the fields show.
TEST_F(InfoMessageTemplateTest, UseDefaultRefillsTheShownPageAndOnlyOkStores) {
    enum class Way { Ok, Cancel, CloseBox };
    struct Case {
        const char* name;
        int page;
        Way way;
        Values after;
    };
    const Values stored{
        {kKeys[0], L"subject"}, {kKeys[1], L"message"}, {kKeys[2], L"sms"}, {kKeys[3], L"Email"}};
    // On the Email page the button refills subject and message together and leaves "sms" alone; on
    // the SMS page it is the other way round. The SMS case also expects the page key to change
    // from "Email" to "SMS", because OK stores the page that is selected.
    const Case cases[] = {
        {"Email page, OK",
         0,
         Way::Ok,
         {{kKeys[0], gui::DefaultInfoEmailSubject()},
          {kKeys[1], gui::DefaultInfoEmailMessage()},
          {kKeys[2], L"sms"},
          {kKeys[3], L"Email"}}},
        {"SMS page, OK",
         1,
         Way::Ok,
         {{kKeys[0], L"subject"},
          {kKeys[1], L"message"},
          {kKeys[2], gui::DefaultInfoSmsMessage()},
          {kKeys[3], L"SMS"}}},
        {"Email page, Cancel", 0, Way::Cancel, stored},
        {"SMS page, close box", 1, Way::CloseBox, stored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded again for each case, as a preceding OK has overwritten the values.
        Seed(stored);
        Run([&](gui::InfoMessageTemplatePanel& panel) {
            // The page must be selected before the button is pressed, since the button acts on the
            // page shown at that moment.
            panel.GetNotebook()->SetSelection(c.page);
            Press(panel, 4);
            if (c.way == Way::Ok) {
                Press(panel.GetOkButton());
            } else if (c.way == Way::Cancel) {
                Press(panel, wxID_CANCEL);
            } else {
                wxGetTopLevelParent(&panel)->Close();
            }
        });
        EXPECT_EQ(Stored(), c.after);
    }
}

TEST_F(InfoMessageTemplateTest, AnEmptiedFieldIsStoredEmpty) {
    Run([&](gui::InfoMessageTemplatePanel& panel) {
        panel.GetSubject()->Clear();
        // ChangeValue sets the text without sending a text event, so OK has to read the field
        // itself. The last character lies beyond U+FFFF and must come through the store unharmed.
        panel.GetSmsMessage()->ChangeValue(L"Ring $CALLINGNAME \u00e9 \U0001F4DE");
        Press(panel.GetOkButton());
    });
    // The email message was not touched, yet its default text is now stored, because OK writes
    // each field as it stands.
    EXPECT_EQ(Stored(), (Values{{kKeys[0], L""},
                                {kKeys[1], gui::DefaultInfoEmailMessage()},
                                {kKeys[2], L"Ring $CALLINGNAME \u00e9 \U0001F4DE"},
                                {kKeys[3], L"Email"}}));
    // Built again, the dialog shows what was stored, the empty subject included.
    Run([&](gui::InfoMessageTemplatePanel& panel) {
        EXPECT_EQ(panel.GetSubject()->GetValue(), L"");
        Press(panel, wxID_CANCEL);
    });
}

}  // namespace
