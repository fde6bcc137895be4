// The keypad under Xvfb: keys typed into it reach a baresip phone in a real call of alice's
// account (signed in to the lab server and its registrar) as RFC 4733 events, and the main view
// opens one keypad at a time where the user last left it. Writes keypad.png.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <string>

#include "baresipphone.h"
#include "calls/dialpadpanel.h"
#include "calls/dialpadview.h"
#include "engine/account/useraccount.h"
#include "engine/core/ilocalcallmanager.h"
#include "headlessphone.h"
#include "kit/frametest.h"
#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "platform/linux/glibeventloop.h"
#include "sipstack/message/nameaddr.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "toolkit/bitmapbuttonex.h"
#include "views/menuids.h"

namespace {

using namespace std::chrono_literals;
using guitest::Pump;
using guitest::PumpUntil;
using State = mdl::ILocalCallChannel::State;

// How often baresip's log reports the end of the event of `key`: one per key press.
size_t EventsReceived(const e2e::BaresipPhone& phone, char key) {
    const std::string log = phone.LogTail(2000);
    const std::string needle = std::string("received event: '") + key + "' (end=1)";
    size_t count = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
        ++count;
    return count;
}

// The click of a key button, as the toolkit sends it.
void Press(gui::DialPadPanel& pad, int key) {
    wxCommandEvent click(wxEVT_BUTTON, key);
    click.SetEventObject(pad.GetKeyButton(key));
    pad.GetKeyButton(key)->GetEventHandler()->ProcessEvent(click);
}

class KeypadCallTest : public guitest::FrameTest {
protected:
    KeypadCallTest() {
        // baresip takes only SRTP calls.
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "srtpSupport": "mandatory"})");
    }
    void SetUp() override {
        FrameTest::SetUp();
        std::string why;
        ASSERT_TRUE(alice.SignIn(why)) << why << "\n" << registrar.Process().LogTail();
    }
    void TearDown() override {
        alice.CallManager().HangupAllCalls();
        alice.Await([&] { return alice.CallManager().GetCallsCount() == 0; }, 10s);
        FrameTest::TearDown();
    }
    // Types `text` into the focused window key by key, each once bob has heard the tone of the
    // one before: the voice engine refuses a tone while another plays, which takes longer on a
    // loaded machine. A key without a tone gets a moment of the call.
    void Type(const char* text) {
        for (const char* key = text; *key != '\0'; ++key) {
            const int value = gui::DialPadPanel::KeyValueOf(*key);
            const char tone = value == gui::DialPadPanel::kStar   ? '*'
                              : value == gui::DialPadPanel::kHash ? '#'
                                                                  : static_cast<char>('0' + value);
            const size_t heard = value < 0 ? 0 : EventsReceived(bob, tone);
            EXPECT_TRUE(guitest::TypeText(KeyTarget(), std::string(1, *key)));
            // baresip holds events until some audio follows them: the call goes on meanwhile.
            if (value < 0)
                alice.Talk(400ms);
            else
                EXPECT_TRUE(alice.Await([&] { return EventsReceived(bob, tone) > heard; }, 10s))
                    << "bob did not hear " << tone << "\n"
                    << bob.LogTail();
        }
    }

    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alice{loop, lab, registrar, {}};
    e2e::BaresipPhone bob{registrar, {}};
    viewtest::TestViewServices services;
};

TEST_F(KeypadCallTest, TypedKeysGoToTheConnectedCallAndTheDisplay) {
    auto* keypad = new gui::DialPadView(
        {.settings = services.settings.get(), .localCalls = &alice.CallManager()});
    keypad->RestorePosition(*frame);
    keypad->Show();
    guitest::WaitShown(keypad);
    gui::DialPadPanel* pad = keypad->GetPanel();

    // No call: the display grows, nothing is sent.
    ClickOn(pad->GetKeyButton(5));
    EXPECT_EQ(pad->GetDisplayText(), "5");

    auto call = alice.CallManager().CreateOutgoing(sip::NameAddr(bob.Aor()), false);
    ASSERT_TRUE(call != nullptr);
    ASSERT_TRUE(alice.Await([&] { return call->GetState() == State::kConnected; }, 30s))
        << bob.LogTail();
    alice.Talk(1s);

    // A click into the display makes the keypad the active window; the catcher takes the focus.
    ClickOn(pad->GetDisplay());
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == pad->GetInputCatcher(); }, 5s));
    Type("12#");
    EXPECT_EQ(pad->GetDisplayText(), "512#");
    EXPECT_TRUE(alice.Await([&] { return EventsReceived(bob, '#') == 1; }, 10s)) << bob.LogTail();
    EXPECT_EQ(EventsReceived(bob, '1'), 1u);
    EXPECT_EQ(EventsReceived(bob, '2'), 1u);
    EXPECT_EQ(EventsReceived(bob, '5'), 0u) << "pressed before the call";

    // "/" stands for "#"; letters are dropped.
    Type("/ab");
    EXPECT_EQ(pad->GetDisplayText(), "512##");
    EXPECT_TRUE(alice.Await([&] { return EventsReceived(bob, '#') == 2; }, 10s)) << bob.LogTail();

    // After a click on a key the catcher has the focus again.
    ClickOn(pad->GetKeyButton(9));
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == pad->GetInputCatcher(); }, 5s));
    alice.Talk(400ms);
    Type("0");
    EXPECT_EQ(pad->GetDisplayText(), "512##90");
    EXPECT_TRUE(alice.Await([&] { return EventsReceived(bob, '0') == 1; }, 10s)) << bob.LogTail();
    EXPECT_EQ(EventsReceived(bob, '9'), 1u);

    // Typed faster than the tones play, the keys the voice engine refuses are lost; the call
    // and the program go on.
    EXPECT_TRUE(guitest::TypeText(KeyTarget(), "33"));
    alice.Talk(600ms);
    EXPECT_EQ(pad->GetDisplayText(), "512##9033");
    EXPECT_TRUE(alice.Await([&] { return EventsReceived(bob, '3') >= 1; }, 10s)) << bob.LogTail();
    EXPECT_EQ(call->GetState(), State::kConnected);
    EXPECT_TRUE(
        guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "keypad.png"));
    keypad->Close();
}

// Each call hears the key only while it is connected: the call put on hold for the second one
// does not.
TEST_F(KeypadCallTest, AKeyGoesToEveryConnectedCallOnly) {
    e2e::BaresipPhone carol{registrar, {.user = "carol", .password = "carol-secret"}};
    auto held = alice.CallManager().CreateOutgoing(sip::NameAddr(bob.Aor()), false);
    ASSERT_TRUE(held != nullptr);
    ASSERT_TRUE(alice.Await([&] { return held->GetState() == State::kConnected; }, 30s));
    auto talking = alice.CallManager().CreateOutgoing(sip::NameAddr(carol.Aor()), true);
    ASSERT_TRUE(talking != nullptr);
    ASSERT_TRUE(alice.Await(
        [&] {
            return talking->GetState() == State::kConnected && held->GetState() == State::kOnHold;
        },
        30s));
    alice.Talk(1s);

    gui::DialPadPanel pad(panel, &alice.CallManager());
    Press(pad, 7);
    alice.Talk(600ms);
    EXPECT_TRUE(alice.Await([&] { return EventsReceived(carol, '7') == 1; }, 10s))
        << carol.LogTail();
    EXPECT_EQ(EventsReceived(bob, '7'), 0u);

    // Resumed, the first call hears the next key as well.
    talking->HangupClick();
    ASSERT_TRUE(alice.Await([&] { return alice.CallManager().GetCallsCount() == 1; }, 20s));
    held->ResumeClick();
    ASSERT_TRUE(alice.Await([&] { return held->GetState() == State::kConnected; }, 20s));
    alice.Talk(1s);
    Press(pad, 8);
    alice.Talk(600ms);
    EXPECT_TRUE(alice.Await([&] { return EventsReceived(bob, '8') == 1; }, 10s)) << bob.LogTail();
    EXPECT_EQ(pad.GetDisplayText(), "78");
}

TEST(KeypadKeysTest, TypedKeyCodesMapToKeys) {
    const std::vector<std::pair<int, int>> keys{
        {'#', 11}, {'/', 11},        {'*', 10},        {'0', 0},  {'9', 9},
        {'a', -1}, {WXK_NUMPAD0, 0}, {WXK_NUMPAD9, 9}, {'+', -1}, {WXK_NUMPAD_DIVIDE, -1},
        {' ', -1}, {WXK_RETURN, -1}};
    for (const auto& [code, key] : keys)
        EXPECT_EQ(gui::DialPadPanel::KeyValueOf(code), key) << code;
}

// The main view's keypad: one at a time, raised when asked again, forgotten when closed and
// back at the place where it was closed.
class KeypadViewTest : public testing::Test {
protected:
    void SetUp() override {
        gui::AbstractView::SetDialPadMaker(
            [this](const wxWindow& beside, std::function<void()> closed) {
                auto* keypad = new gui::DialPadView(
                    {.settings = services.settings.get(), .localCalls = &services.calls});
                keypad->ConnectSignal(closed);
                keypad->RestorePosition(beside);
                ++made;
                return keypad;
            });
        view = new viewtest::TestView(false, false);
        services.mainView = view;
        view->BuildLayout();
        view->Show();
        guitest::WaitShown(view);
    }
    void TearDown() override {
        view->CloseForExit();
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
        gui::AbstractView::SetDialPadMaker({});
    }
    // The row's keypad button, as its click reaches the view.
    gui::DialPadView* OpenKeypad() {
        wxCommandEvent click(wxEVT_BUTTON, gui::menuid::kDialPad);
        click.SetEventObject(view);
        view->ProcessWindowEvent(click);
        auto* keypad = dynamic_cast<gui::DialPadView*>(view->GetDialPad());
        if (keypad != nullptr) guitest::WaitShown(keypad);
        guitest::Settle();
        return keypad;
    }

    // Moves and sizes the view and waits until the window manager has: wx takes the new place at
    // once, and the manager's answer to an earlier request, later on a loaded machine, can still
    // take it back for a while.
    void PlaceView(const wxRect& place) {
        view->SetSize(place);
        const auto onScreen = [this] {
            GdkRectangle frame{};
            gdk_window_get_frame_extents(gtk_widget_get_window(view->GetHandle()), &frame);
            return wxRect(frame.x, frame.y, frame.width, frame.height);
        };
        // wx's own rectangle follows the display's configure events, which can still bring an
        // older size after the frame has its new one: both must agree.
        const auto placed = [&] { return onScreen() == place && view->GetScreenRect() == place; };
        const auto where = [&] {
            const wxRect frame = onScreen(), wx = view->GetScreenRect();
            return wxString::Format("the frame is at %d,%d %dx%d, wx has %d,%d %dx%d", frame.x,
                                    frame.y, frame.width, frame.height, wx.x, wx.y, wx.width,
                                    wx.height);
        };
        ASSERT_TRUE(PumpUntil(placed, 10s)) << where();
        ASSERT_TRUE(guitest::Settle());
        ASSERT_TRUE(PumpUntil(placed, 10s)) << where();
    }

    viewtest::TestViewServices services;
    viewtest::TestView* view = nullptr;
    int made = 0;
};

TEST_F(KeypadViewTest, OneKeypadComesBackWhereItWasClosed) {
    ASSERT_NO_FATAL_FAILURE(PlaceView(wxRect(100, 60, 640, 480)));
    gui::DialPadView* keypad = OpenKeypad();
    ASSERT_NE(keypad, nullptr);
    EXPECT_EQ(keypad->GetTitle(), "Keypad");
    // Never opened before: beside the main window, hiding none of its calls.
    const wxRect main = view->GetScreenRect();
    EXPECT_TRUE(PumpUntil(
        [&] {
            const wxRect rect = keypad->GetScreenRect();
            return rect.GetLeft() == main.GetRight() + 1 || rect.GetRight() + 1 == main.GetLeft();
        },
        3s))
        << keypad->GetPosition().x << "," << keypad->GetPosition().y;
    EXPECT_FALSE(keypad->GetScreenRect().Intersects(main));
    EXPECT_EQ(keypad->GetScreenRect().GetTop(), main.GetTop());
    ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "keypad-beside-the-view.png"));
    EXPECT_EQ(OpenKeypad(), keypad);
    EXPECT_EQ(made, 1);

    wxKeyEvent typed(wxEVT_CHAR);
    typed.m_keyCode = '4';
    keypad->GetPanel()->OnKeyChar(typed);
    EXPECT_EQ(keypad->GetPanel()->GetDisplayText(), "4");
    EXPECT_EQ(services.calls.tones, std::vector<int>{4});

    keypad->Move(260, 180);
    ASSERT_TRUE(PumpUntil([&] { return keypad->GetPosition() == wxPoint(260, 180); }, 3s));
    keypad->Close();
    ASSERT_TRUE(PumpUntil([&] { return view->GetDialPad() == nullptr; }, 3s));
    EXPECT_EQ(services.settings->GetInt(L"/view/keypad/x", 0), 260);
    EXPECT_EQ(services.settings->GetInt(L"/view/keypad/y", 0), 180);

    gui::DialPadView* again = OpenKeypad();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(made, 2);
    EXPECT_TRUE(PumpUntil([&] { return again->GetPosition() == wxPoint(260, 180); }, 3s))
        << again->GetPosition().x << "," << again->GetPosition().y;
    EXPECT_EQ(again->GetPanel()->GetDisplayText(), "");
}

TEST_F(KeypadViewTest, EscapeClosesTheKeypad) {
    gui::DialPadView* keypad = OpenKeypad();
    ASSERT_NE(keypad, nullptr);
    ASSERT_TRUE(guitest::PressKey(keypad, WXK_ESCAPE));
    EXPECT_TRUE(PumpUntil([&] { return view->GetDialPad() == nullptr; }, 3s));
}

}  // namespace
