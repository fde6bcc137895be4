/*
 * Puts real notices on the screen and checks how they slide in, how opaque and how wide they are,
 * what they paint and how they end. A test shows the fixture's frame, creates a notice placed
 * relative to it, pops it up and pumps events until the window has caught up. Notices are
 * top-level windows of their own, so a test ends them itself, by the close button or with
 * Destroy().
 */
#include <gtest/gtest.h>

#include <wx/stattext.h>

#include "kit/frametest.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/notificationwindow.h"

namespace {

using guitest::FrameTest;
using guitest::Pump;
using guitest::PumpUntil;

class NotificationWindowTest : public FrameTest {
protected:
    // The place is converted to screen coordinates because a top-level window is positioned on the
    // screen, not inside its parent. The notice comes back hidden; the caller has to call Popup().
    NotificationWindow* Make(const wxString& text) {
        return new NotificationWindow(frame, wxID_ANY, text,
                                      frame->ClientToScreen(wxPoint(100, 10)));
    }
    // Looks the pointer up in wxWidgets' list of top-level windows without dereferencing it, so it
    // can still be asked once the window has been deleted.
    static bool Exists(wxWindow* window) { return wxTopLevelWindows.Find(window) != nullptr; }
};

TEST_F(NotificationWindowTest, SlidesInSemiTransparentAndStaysUntilClosed) {
    ShowFrame();
    NotificationWindow* notice = Make("Your call was forwarded");
    EXPECT_EQ(notice->GetName(), "frame");
    EXPECT_TRUE(notice->HasFlag(wxFRAME_NO_TASKBAR));
    EXPECT_TRUE(notice->HasFlag(wxFRAME_FLOAT_ON_PARENT));
    EXPECT_FALSE(notice->HasFlag(wxCAPTION));
    EXPECT_FALSE(notice->IsShown());
    EXPECT_EQ(notice->GetAppliedTransparency(), 190);
    // Read before Popup(), which moves the notice to the start of its slide: this is the place it
    // has to come back to.
    const wxPoint place = notice->GetPosition();
    notice->Popup(wxSHOW_EFFECT_SLIDE_TO_BOTTOM);
    EXPECT_LT(notice->GetPosition().y, place.y);  // it slides down into its place
    guitest::WaitShown(notice);
    EXPECT_TRUE(PumpUntil([&] { return notice->GetPosition() == place; }));
    EXPECT_EQ(notice->GetAppliedTransparency(), 190);
    Pump(std::chrono::milliseconds(500));  // no time-out closes it
    ASSERT_TRUE(Exists(notice));
    EXPECT_TRUE(notice->IsShown());

    // -1 is no opacity, so the check at the end also fails if the handler never ran.
    int appliedWhenDestroyed = -1;
    // Destroy events of child windows propagate up to the notice as well, hence the comparison of
    // the event's object.
    notice->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == notice)
            appliedWhenDestroyed = notice->GetAppliedTransparency();
        event.Skip();
    });
    ClickOn(notice->GetCloseButton());
    EXPECT_TRUE(PumpUntil([&] { return !Exists(notice); }));
    EXPECT_EQ(appliedWhenDestroyed, 255);  // opaque while it slides out
}

TEST_F(NotificationWindowTest, PaintsTheSkinColoursAndFitsALongText) {
    SetSkinColour(L"notification-background", L"#202830");
    SetSkinColour(L"notification-foreground", L"#F0E010");
    ShowFrame();
    NotificationWindow* shortNotice = Make("Short");
    NotificationWindow* longNotice =
        Make("A much longer notice that needs far more room than the short one");
    // Make() puts both notices at the same spot; this one moves 190 pixels further down so that it
    // does not lie over the short one.
    longNotice->Move(frame->ClientToScreen(wxPoint(100, 200)));
    shortNotice->Popup(wxSHOW_EFFECT_NONE);
    longNotice->Popup(wxSHOW_EFFECT_NONE);
    guitest::WaitShown(longNotice);
    EXPECT_EQ(shortNotice->GetAppliedTransparency(), 190);

    wxWindow* text = wxWindow::FindWindowByName("staticText", longNotice);
    ASSERT_NE(text, nullptr);
    const int buttonWidth = longNotice->GetCloseButton()->GetSize().x;
    // The width follows the text: with a text 300 pixels wide and a button of 16, the client area
    // is 15 + 300 + 16 + 4 = 335.
    EXPECT_EQ(longNotice->GetClientSize().x, 15 + text->GetBestSize().x + buttonWidth + 4);
    EXPECT_GT(longNotice->GetSize().x, shortNotice->GetSize().x);
    EXPECT_TRUE(PumpUntil(
        [&] {
            return guitest::ShowsColour(longNotice, wxColour(0x20, 0x28, 0x30)) &&
                   guitest::ShowsColour(text, wxColour(0xF0, 0xE0, 0x10), 90);
        },
        std::chrono::seconds(3)));
    shortNotice->Destroy();
    longNotice->Destroy();
}

// A notice names a party or a reason as the far end sent it: its direction controls turn
// neither it nor the rest of the notice round.
TEST_F(NotificationWindowTest, ANameInTheNoticeCannotTurnItRound) {
    ShowFrame();
    NotificationWindow* notice = Make(L"Transfer to \u202Eexe.live\u202C failed");
    notice->Popup(wxSHOW_EFFECT_NONE);
    guitest::WaitShown(notice);
    wxWindow* text = wxWindow::FindWindowByName("staticText", notice);
    ASSERT_NE(text, nullptr);
    // Each control is replaced one for one by a zero-width space, so the label keeps its length
    // and the words around the name stay as they were.
    EXPECT_EQ(text->GetLabel().ToStdWstring(), L"Transfer to \u200Bexe.live\u200B failed");
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "notification-bidi-name.png"));
    notice->Destroy();
}

}  // namespace
