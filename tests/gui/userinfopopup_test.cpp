/*
 * Each test places a label on a frame, fills the record of a fake contact and opens a pop-up below
 * that label. The pop-up reads the record from the contact and reports its end through a callback,
 * which counts the call and clears the fixture's pointer. Tests judge closing by that count and by
 * the number of top-level windows. The close timer follows a virtual clock that a test advances
 * itself, while input and window events need real pumping.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include <wx/display.h>
#include <wx/stattext.h>

#include "engine/core/contact.h"
#include "engine/core/contactinfo.h"
#include "kit/frametest.h"
#include "support/virtualeventloop.h"
#include "toolkit/userinfopopup.h"

namespace {

using guitest::Pump;
using guitest::PumpUntil;
using std::chrono::milliseconds;

// A contact whose record the test fills.
class TestContact : public mdl::Contact {
public:
    TestContact() : mdl::Contact(nullptr, mdl::RemoteId()) {}
    // Records the requested level for a later check and hands out a pointer to the member, so the
    // record lives only as long as this contact. With `known` false the caller gets null.
    mdl::ContactInfo* GetContactInfo(ContactInfoLevel level) override {
        askedLevel = level;
        return known ? &info : nullptr;
    }
    mdl::ContactInfo info;
    bool known = true;
    int askedLevel = 0;
};

class UserInfoPopupTest : public guitest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        opener =
            new wxStaticText(panel, wxID_ANY, "Presence card", wxDefaultPosition, wxSize(200, 30));
        sizer->Add(opener, 0, wxALL, 20);
        // The ampersand is there for the title check: taken as a mnemonic marker, it would be
        // missing from the label text.
        contact.info.givenName = L"Ann & Co";
        contact.info.familyName = L"Smith";
        contact.info.mobileNumbers.push_back({L"+41 79 555 01 23", L""});
        contact.info.company = L"Example Ltd";
    }
    void TearDown() override {
        // The base teardown runs while the virtual loop still exists; the loop is released only
        // afterwards.
        FrameTest::TearDown();
        timers.reset();
    }
    // Opens the pop-up below the opener and waits until it is on screen; its close timer runs on
    // virtual time.
    void Open() {
        // The callback clears `popup`, so a test that needs the window after closing must copy the
        // pointer first.
        popup = new gui::UserInfoPopup(opener, wxID_ANY, &contact, [this] {
            ++closed;
            popup = nullptr;
        });
        guitest::WaitShown(popup);
    }
    bool Gone() const {
        // Both conditions are needed: the callback can run while the window still awaits its
        // deferred deletion and is still listed.
        return closed > 0 && wxTopLevelWindows.GetCount() == 1;  // only the test's frame is left
    }

    std::unique_ptr<testsupport::VirtualEventLoop> timers =
        std::make_unique<testsupport::VirtualEventLoop>();
    TestContact contact;
    wxStaticText* opener = nullptr;
    gui::UserInfoPopup* popup = nullptr;
    // A count rather than a flag, so that a second notification shows up.
    int closed = 0;
};

TEST_F(UserInfoPopupTest, ShowsTheNameInBoldAndTheDetailsBelowTheOpener) {
    ShowFrame();
    Open();
    EXPECT_EQ(contact.askedLevel, mdl::Contact::kFullInfo);
    auto* title = dynamic_cast<wxStaticText*>(popup->FindWindow("staticText"));
    ASSERT_NE(title, nullptr);
    // An ampersand in the name is shown as it is, not as a mnemonic.
    EXPECT_EQ(title->GetLabelText(), "Ann & Co Smith");
    EXPECT_EQ(title->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    ASSERT_NE(popup->FindWindow("details"), nullptr);
    EXPECT_GT(popup->FindWindow("details")->GetPosition().y, title->GetPosition().y);
    EXPECT_TRUE(popup->HasFlag(wxFRAME_TOOL_WINDOW));
    const wxRect below = opener->GetScreenRect();
    EXPECT_EQ(popup->GetPosition().x, below.x);
    // GetBottom() is the last pixel row inside the label: with a top of 100 and a height of 30 it
    // is 129, so the pop-up starts at 130.
    EXPECT_EQ(popup->GetPosition().y, below.GetBottom() + 1);
    guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "userinfopopup.png");
    EXPECT_EQ(closed, 0);
}

TEST_F(UserInfoPopupTest, ClosesAfterSevenSecondsAndTellsTheOpenerOnce) {
    ShowFrame();
    Open();
    // Stops one millisecond short of the limit. The real time pumped next must not close the
    // pop-up.
    timers->AdvanceBy(milliseconds(gui::UserInfoPopup::kCloseAfterMs - 1));
    Pump(milliseconds(50));
    EXPECT_EQ(closed, 0);
    gui::UserInfoPopup* shown = popup;
    timers->AdvanceBy(milliseconds(1));
    // No pumping comes before this check, so the callback must run within AdvanceBy().
    EXPECT_EQ(closed, 1);
    // Further triggers before the toolkit destroys the window change nothing.
    shown->Destroy();
    EXPECT_TRUE(PumpUntil([this] { return Gone(); }));
    EXPECT_EQ(closed, 1);
}

// How the user ends the pop-up, and what does not end it.
struct Gesture {
    const char* name;
    // (simulator, pop-up, main window)
    std::function<void(wxUIActionSimulator&, wxWindow*, wxWindow*)> act;
    bool closes;
};

TEST_F(UserInfoPopupTest, ClosesOnEscapeAButtonReleasedOverItOrAClickElsewhere) {
    // A point `inset` inside the corner of `window` that `corner` picks, in its own coordinates.
    const auto near = [](wxWindow* window, wxPoint (wxRect::*corner)() const, wxPoint inset) {
        // The corner is taken in screen coordinates and then converted. For a window at (100, 100)
        // sized 200x100, the bottom right corner is (299, 199), and an inset of (-4, -4) gives
        // (295, 195) before conversion.
        return window->ScreenToClient((window->GetScreenRect().*corner)() + inset);
    };
    const Gesture gestures[] = {
        {"Escape", [](auto&, wxWindow* popup, wxWindow*) { guitest::PressKey(popup, WXK_ESCAPE); },
         true},
        {"another key", [](auto&, wxWindow* popup, wxWindow*) { guitest::PressKey(popup, 'a'); },
         false},
        {"pointer moving over it",
         [&near](auto&, wxWindow* popup, wxWindow*) {
             guitest::MovePointer(popup, near(popup, &wxRect::GetBottomRight, wxPoint(-4, -4)));
         },
         false},
        {"left button pressed only",
         [&near](auto& sim, wxWindow* popup, wxWindow*) {
             // Without the pointer over the pop-up, no button is pressed, as the press could land
             // on another window.
             if (!guitest::MovePointer(popup, near(popup, &wxRect::GetTopLeft, wxPoint(4, 4))))
                 return;
             sim.MouseDown();
             guitest::AwaitInputRead(popup);
         },
         false},
        {"left click on the title",
         [](auto&, wxWindow* popup, wxWindow*) {
             guitest::Click(popup->FindWindow("staticText"), wxPoint(3, 3));
         },
         true},
        {"right click on the details",
         [](auto&, wxWindow* popup, wxWindow*) {
             guitest::Click(popup->FindWindow("details"), wxPoint(3, 3), wxMOUSE_BTN_RIGHT);
         },
         true},
        {"click on the main window",
         [&near](auto&, wxWindow*, wxWindow* main) {
             guitest::Click(main, near(main, &wxRect::GetBottomRight, wxPoint(-30, -30)));
         },
         true},
    };
    ShowFrame();
    for (const Gesture& gesture : gestures) {
        SCOPED_TRACE(gesture.name);
        // Gone() needs a count from this round; a leftover one would satisfy half of it at once.
        closed = 0;
        ClickOn(opener);
        Open();
        gesture.act(sim, popup, frame);
        if (gesture.closes) {
            // The virtual clock stands still here, so the gesture has to close the pop-up, not the
            // timer.
            EXPECT_TRUE(PumpUntil([this] { return Gone(); }, milliseconds(5000)));
            EXPECT_EQ(closed, 1);
        } else {
            // Gives an unwanted close real time to arrive before the count is checked.
            Pump(milliseconds(400));
            EXPECT_EQ(closed, 0);
            sim.MouseUp();  // ends a pressed button; the release itself closes the pop-up
            // The pointer is null if the callback has already run. Waiting afterwards lets the
            // next round start with the frame alone.
            if (popup != nullptr) popup->Destroy();
            PumpUntil([this] { return Gone(); });
        }
    }
}

TEST_F(UserInfoPopupTest, StaysInsideTheDisplayNearItsBottomRightCorner) {
    const wxRect area = wxDisplay(0u).GetGeometry();
    // Leaves ten pixels free at the right and bottom: with a last column of 1919, the frame spans
    // 1659 to 1908. A pop-up placed below the label has little room there.
    frame->SetSize(area.GetRight() - 260, area.GetBottom() - 120, 250, 110);
    ShowFrame();
    Open();
    const wxRect shown = popup->GetScreenRect();
    EXPECT_TRUE(area.Contains(shown))
        << shown.x << "," << shown.y << " " << shown.width << "x" << shown.height;
}

TEST_F(UserInfoPopupTest, AContactWithoutARecordYetShowsAnEmptyPopup) {
    contact.known = false;
    ShowFrame();
    // The counter is read before opening, so an equal value afterwards means that no details
    // control was made for the missing record.
    const int made = guitest::GuiEnvironment::Get().Services().contactInfoControls;
    Open();
    EXPECT_EQ(guitest::GuiEnvironment::Get().Services().contactInfoControls, made);
    EXPECT_EQ(popup->FindWindow("staticText")->GetLabel(), "");
}

TEST_F(UserInfoPopupTest, AnEmptyCloseCallbackIsRefusedBeforeAnyWindowOpens) {
    // The frame from SetUp() is already counted, so the test compares with this number instead of
    // zero.
    const size_t windows = wxTopLevelWindows.GetCount();
    EXPECT_THROW(gui::UserInfoPopup(frame, wxID_ANY, &contact, nullptr), std::invalid_argument);
    EXPECT_EQ(wxTopLevelWindows.GetCount(), windows);
}

}  // namespace
