// The search-or-dial field in the standard view under Xvfb, over alice's real account signed in
// to the lab server and its registrar: its events (registered, signed out, network lost) reach
// the view as the application passes them on. Typing searches the current page after a pause;
// Enter searches at once and asks the page to act on the text. Writes dial-field.png.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "calls/dialcontrolpanel.h"
#include "engine/account/useraccount.h"
#include "engine/core/useraccountevent.h"
#include "headlessphone.h"
#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "platform/linux/glibeventloop.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "toolkit/textctrlex.h"
#include "views/menuids.h"
#include "views/standardview.h"
#include "views/tabcontrol.h"
#include "views/tabpage.h"

namespace {

using namespace std::chrono_literals;
using guitest::Pump;
using guitest::PumpUntil;
using Slot = gui::StandardView::Slot;

// A page that searches like every page and records what it is asked to act on.
class DialingPage final : public gui::TabPage {
public:
    // Both references point into the fixture, so a test can change `acts` after the page has been
    // built, and the page must be gone before the fixture is.
    DialingPage(gui::TabControl* tabs, bool& acts, std::vector<std::wstring>& dialled)
        : TabPage(tabs, L"Contacts", wxVERTICAL, L"", L"", L"", wxBITMAP_TYPE_PNG),
          acts_(acts),
          dialled_(dialled) {}
    // The result tells the caller whether the page used the text: after true the field is emptied,
    // after false it keeps its text. The text is recorded in both cases.
    bool ActOnEnteredText(const std::wstring& text) override {
        dialled_.push_back(text);
        return acts_;
    }

private:
    bool& acts_;
    std::vector<std::wstring>& dialled_;
};

class DialFieldTest : public testing::Test {
protected:
    void SetUp() override {
        forward =
            alice.Account().ConnectOnEvent([this](std::shared_ptr<mdl::UserAccountEvent> event) {
                services.FireAccountEvent(event->type);
            });
        // The makers are static and are used while the layout is built, so both have to be set
        // before `BuildLayout`.
        gui::StandardView::SetPageMaker(Slot::Contacts,
                                        [this](gui::AbstractView&, gui::TabControl& tabs) {
                                            return new DialingPage(&tabs, acts, dialled);
                                        });
        gui::StandardView::SetStripMaker(
            gui::StandardView::Strip::Dial,
            [](gui::AbstractView& owner, gui::AbstractPanel& parent) -> wxWindow* {
                return new gui::DialControlPanel(&owner, &parent, nullptr);
            });
        // Leaves a search text from before the view existed, so the first test can show that the
        // field drops it while the account is not registered.
        services.searches.push_back(L"kept");
        view = new gui::StandardView();
        services.mainView = view;
        view->BuildLayout();
        view->Show();
        guitest::WaitShown(view);
        dial = dynamic_cast<gui::DialControlPanel*>(view->GetStrip(gui::StandardView::Strip::Dial));
        // A failure here skips the test body but still runs `TearDown`.
        ASSERT_NE(dial, nullptr);
        field = dial->GetField();
        // Drops the entry from above and whatever building the view added, so that tests count
        // only their own searches.
        services.searches.clear();
    }
    void TearDown() override {
        // The page maker captures this fixture. Left in place, it would be called with a dead
        // object by a view built later.
        gui::StandardView::SetPageMaker(Slot::Contacts, {});
        gui::StandardView::SetStripMaker(gui::StandardView::Strip::Dial, {});
        if (view != nullptr) view->CloseForExit();
        services.mainView = nullptr;
        // Top-level windows are destroyed later, from the event loop. Pumping until none is left
        // makes sure no page still refers to the fixture's members.
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }
    void SignIn() {
        std::string why;
        ASSERT_TRUE(alice.SignIn(why)) << why << "\n" << registrar.Process().LogTail();
        // The enabled field shows that the registration event has travelled from the account
        // through `forward` to the view, so tests can use the field at once.
        ASSERT_TRUE(PumpUntil([&] { return field->IsEnabled(); }, 5s));
    }
    bool FieldFocused() const { return wxWindow::FindFocus() == field; }
    void Type(const char* text) { EXPECT_TRUE(guitest::TypeText(field, text)); }
    // The searches that follow once the field has been left alone.
    std::vector<std::wstring> SearchesAfterThePause() {
        // Waits up to three seconds for the first search, then 700 ms more so that an unwanted
        // second one would be seen. If a search is already recorded, only the 700 ms remain for a
        // delayed one, so they must be longer than the field's pause.
        PumpUntil([&] { return !services.searches.empty(); }, 3s);
        Pump(700ms);
        return services.searches;
    }

    // The order matters: the phone takes the loop and both servers by reference, so they are
    // declared before it and destroyed after it.
    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alice{loop, lab, registrar, {}};
    viewtest::TestViewServices services;
    mdl::UserAccount::Connection forward;
    bool acts = false;
    std::vector<std::wstring> dialled;
    gui::StandardView* view = nullptr;
    gui::DialControlPanel* dial = nullptr;
    gui::TextCtrlEx* field = nullptr;
};

TEST_F(DialFieldTest, FollowsTheRegistrationOfTheAccount) {
    EXPECT_FALSE(field->IsEnabled()) << "not registered yet";
    EXPECT_EQ(field->GetValue(), "") << "the last search text goes with the registration";
    SignIn();
    EXPECT_TRUE(PumpUntil([&] { return FieldFocused(); }, 3s));
    Type("bob");
    EXPECT_TRUE(
        guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "dial-field.png"));

    ASSERT_TRUE(alice.SignOut());
    EXPECT_TRUE(PumpUntil([&] { return !field->IsEnabled(); }, 5s));
    EXPECT_EQ(field->GetValue(), "");

    SignIn();
    // Gives the field a text to lose, otherwise the check for an empty field would prove nothing.
    field->SetValue("carol");
    alice.SetNetworkConnected(false);
    EXPECT_TRUE(PumpUntil([&] { return !field->IsEnabled(); }, 10s));
    EXPECT_EQ(field->GetValue(), "");
}

TEST_F(DialFieldTest, TypingSearchesOnceAfterThePauseAndEnterDialsAtOnce) {
    SignIn();
    ASSERT_TRUE(PumpUntil([&] { return FieldFocused(); }, 3s));
    Type("12345");
    // Five keystrokes must end in one search for the full text, not one for each character.
    EXPECT_EQ(SearchesAfterThePause(), std::vector<std::wstring>{L"12345"});

    // A page that does not act keeps the text; Enter searches at once, no delayed search
    // follows.
    services.searches.clear();
    Type("6");
    // Pressed right after typing, while the delayed search for "6" is still pending. The wait that
    // follows would reveal that search if Enter had not cancelled it.
    EXPECT_TRUE(guitest::PressKey(field, WXK_RETURN));
    Pump(700ms);
    EXPECT_EQ(services.searches, std::vector<std::wstring>{L"123456"});
    EXPECT_EQ(dialled, std::vector<std::wstring>{L"123456"});
    EXPECT_EQ(field->GetValue(), "123456");

    // A page that dials empties the field, and the empty text searches again.
    acts = true;
    services.searches.clear();
    EXPECT_TRUE(guitest::PressKey(field, WXK_RETURN));
    ASSERT_TRUE(PumpUntil([&] { return field->GetValue().empty(); }, 3s));
    // Enter adds "123456" at once, and emptying the field adds the empty text after the pause.
    EXPECT_EQ(SearchesAfterThePause(), (std::vector<std::wstring>{L"123456", L""}));
}

TEST_F(DialFieldTest, EnterDoesNothingWhileNotRegisteredAndTheFieldKeepsAThousandCharacters) {
    // The field is disabled without a registration. Enabling it by hand lets the Enter event
    // arrive, so the test covers the page not being asked and not merely a disabled control.
    field->Enable(true);
    field->SetFocus();
    field->SetValue("55");
    services.searches.clear();
    wxCommandEvent enter(wxEVT_TEXT_ENTER, gui::DialControlPanel::kFieldId);
    enter.SetEventObject(field);
    field->ProcessWindowEvent(enter);
    EXPECT_TRUE(dialled.empty());

    SignIn();
    ASSERT_TRUE(PumpUntil([&] { return FieldFocused(); }, 3s));
    field->SetValue(std::string(gui::DialControlPanel::kMaxLength, '7'));
    // With the caret at the end an accepted "8" would become the last character. The length
    // together with the final "7" shows that the key was refused and pushed nothing out.
    field->SetInsertionPointEnd();
    Type("8");
    EXPECT_EQ(field->GetValue().length(), size_t(gui::DialControlPanel::kMaxLength));
    EXPECT_EQ(field->GetValue().Last(), '7');
}

TEST_F(DialFieldTest, TheViewSearchCommandFocusesTheField) {
    SignIn();
    // Signing in already focuses the field, so the focus has to be moved away for the command to
    // have something to do.
    view->GetTabControl()->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return !FieldFocused(); }, 3s));
    wxCommandEvent command(wxEVT_MENU, gui::menuid::kGoToInput);
    command.SetEventObject(view);
    view->ProcessWindowEvent(command);
    EXPECT_TRUE(PumpUntil([&] { return FieldFocused(); }, 3s));
}

// A view built again while the user searches shows the search text once more.
TEST_F(DialFieldTest, ARebuiltViewShowsTheSearchTextAgain) {
    SignIn();
    services.SearchContacts(L"anna");
    // This view is neither shown nor made the main view, and no account event is fired for it. Its
    // text and enabled state must therefore come from what it reads while being built.
    auto* again = new gui::StandardView();
    again->BuildLayout();
    auto* field2 =
        dynamic_cast<gui::DialControlPanel*>(again->GetStrip(gui::StandardView::Strip::Dial));
    ASSERT_NE(field2, nullptr);
    EXPECT_EQ(field2->GetField()->GetValue(), "anna");
    EXPECT_TRUE(field2->GetField()->IsEnabled());
    // `TearDown` closes only `view` but waits for every top-level window to go, so this one has to
    // be closed here.
    again->CloseForExit();
}

}  // namespace
