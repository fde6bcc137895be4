// The kit's keyboard (support/programwindows.h) against this process's own windows, typed from a
// second thread as a test types into the program: the main thread's loop turns meanwhile, as the
// program's own would; the in-process helpers (kit/guienvironment.h) on this thread; and the
// frame the toolkit's window tests show.

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include "kit/frametest.h"
#include "kit/gtkcriticals.h"
#include "kit/guienvironment.h"
#include "kit/menudriver.h"
#include "support/childprocess.h"
#include "support/programwindows.h"

// Last: the X headers define macros (None, Status) that the headers above use as names.
#include <gdk/gdkx.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using testsupport::Key;
using testsupport::KeysFor;

class ProgramKeyboardTest : public testing::Test {
protected:
    void SetUp() override {
        other = Frame("taking the focus", wxPoint(600, 40), otherField);
        typedInto = Frame("typed into", wxPoint(40, 40), field);
        guitest::WaitShown(other);
        guitest::WaitShown(typedInto);
        ASSERT_TRUE(guitest::AwaitKeyboard(typedInto));
        field->SetFocus();
        ASSERT_TRUE(guitest::PumpUntil([this] { return wxWindow::FindFocus() == field; }));
    }
    void TearDown() override {
        typedInto->Destroy();
        other->Destroy();
        guitest::PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }

    static wxFrame* Frame(const wxString& title, wxPoint at, wxTextCtrl*& text) {
        auto* frame = new wxFrame(nullptr, wxID_ANY, title, at, wxSize(400, 200));
        text = new wxTextCtrl(frame, wxID_ANY);
        frame->Show();
        return frame;
    }

    // Runs `typing` on a thread of its own while this thread's loop turns; what it returned.
    static bool Typed(const std::function<bool()>& typing) {
        std::atomic<bool> done{false};
        bool typed = false;
        std::thread typist([&] {
            typed = typing();
            done = true;
        });
        guitest::PumpUntil([&] { return done.load(); }, 120s);
        typist.join();
        return typed;
    }

    // Runs `click` while the test's window manager is stopped for a second, as a busy machine
    // stops it: it holds a click on a window until it has raised and focused that window.
    static bool HeldByTheWindowManager(const std::function<bool()>& click) {
        testsupport::ChildProcess* manager = guitest::GuiEnvironment::Get().WindowManager();
        if (manager == nullptr || ::kill(manager->Pid(), SIGSTOP) != 0) {
            ADD_FAILURE() << "no window manager to hold the click";
            return false;
        }
        const pid_t pid = manager->Pid();
        std::thread resume([pid] {
            std::this_thread::sleep_for(1s);
            ::kill(pid, SIGCONT);
        });
        const bool clicked = click();
        resume.join();
        return clicked;
    }

    // Runs `click` while another client of the display holds the pointer, so that the click's
    // press and release go to that client instead; `whenTaken` runs on this thread's loop once
    // that client has the press.
    static bool TakenByAnotherClient(const std::function<bool()>& click,
                                     const std::function<void()>& whenTaken) {
        std::atomic<int> grab{-1};
        std::atomic<bool> done{false};
        std::thread taker([&] {
            Display* display = XOpenDisplay(nullptr);
            grab = XGrabPointer(display, DefaultRootWindow(display), False,
                                ButtonPressMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync,
                                None, None, CurrentTime);
            while (!done) {
                XEvent event;
                while (XPending(display) > 0) {
                    XNextEvent(display, &event);
                    if (event.type == ButtonPress && whenTaken) wxTheApp->CallAfter(whenTaken);
                }
                std::this_thread::sleep_for(5ms);
            }
            XCloseDisplay(display);
        });
        guitest::PumpUntil([&grab] { return grab != -1; });
        const bool clicked = grab == GrabSuccess && click();
        done = true;
        taker.join();
        EXPECT_EQ(grab, GrabSuccess) << "the other client did not get the pointer";
        return clicked;
    }

    wxFrame* typedInto = nullptr;
    wxFrame* other = nullptr;
    wxTextCtrl* field = nullptr;
    wxTextCtrl* otherField = nullptr;
};

TEST_F(ProgramKeyboardTest, EachKeyReachesTheFocusedFieldInItsTurn) {
    const struct {
        const char* name;
        std::vector<Key> keys;
        std::string typed;
    } cases[] = {
        {"letters and a space", KeysFor("hello world"), "hello world"},
        {"symbols on the shifted level", KeysFor("A+B=C!"), "A+B=C!"},
        {"corrections", {{XK_a}, {XK_b}, {XK_BackSpace}, {XK_c}}, "ac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        field->Clear();
        const unsigned long window = guitest::TopLevelXWindow(typedInto);
        EXPECT_TRUE(Typed([&] { return testsupport::PressKeys(window, c.keys); }));
        // Read in full when the typing returns: no key is still on its way.
        EXPECT_EQ(field->GetValue().ToStdString(), c.typed);
    }
}

// A key that moves the focus to another window: the keys after it are not pressed into that
// window but fail the test, which says where the focus went.
TEST_F(ProgramKeyboardTest, AKeyBoundForAWindowWithoutTheFocusFailsTheTestWithWhereTheFocusIs) {
    field->Bind(wxEVT_CHAR, [this](wxKeyEvent& event) {
        event.Skip();
        if (event.GetKeyCode() != 'x') return;
        // At once, on the display: the answer to the typist's next question follows it.
        Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
        XSetInputFocus(display, guitest::TopLevelXWindow(other), RevertToParent, CurrentTime);
        XFlush(display);
    });
    const unsigned long window = guitest::TopLevelXWindow(typedInto);
    bool typed = true;
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
        typed = Typed([&] { return testsupport::PressKeys(window, KeysFor("xyz")); }),
        "y (key 2 of 3) not pressed: the keyboard focus is in");
    EXPECT_FALSE(typed);
    EXPECT_TRUE(guitest::PumpUntil([this] { return field->GetValue() == "x"; }))
        << field->GetValue();
    EXPECT_EQ(otherField->GetValue(), "");
    EXPECT_NE(testsupport::KeyboardHolder().find("\"taking the focus\""), std::string::npos)
        << testsupport::KeyboardHolder();
}

// The in-process helpers: each key is read when PressKey or TypeText returns, and a key for a
// control that does not hold the focus is not pressed but fails the test, naming the holder.
TEST_F(ProgramKeyboardTest, InProcessKeysGoOnlyToTheControlHoldingTheFocus) {
    auto* unfocused = new wxTextCtrl(typedInto, wxID_ANY, "", wxPoint(0, 60), wxSize(200, -1));
    unfocused->SetName("unfocused");
    field->SetName("focused");
    EXPECT_TRUE(guitest::TypeText(field, "ab"));
    EXPECT_TRUE(guitest::PressKey(field, WXK_BACK));
    EXPECT_EQ(field->GetValue(), "a") << "read when the helpers return";
    bool pressed = true;
    EXPECT_NONFATAL_FAILURE(pressed = guitest::PressKey(unfocused, 'q'),
                            "not pressed: the focus is in wxTextCtrl \"focused\", not in "
                            "wxTextCtrl \"unfocused\"");
    EXPECT_FALSE(pressed);
    EXPECT_EQ(unfocused->GetValue(), "");
    EXPECT_EQ(field->GetValue(), "a");
}

// A pop-up menu is answered once it shows and holds the keyboard: its items are noted and the
// keys choose the entry they lead to.
TEST_F(ProgramKeyboardTest, AMenuDriverChoosesOnceTheMenuHoldsTheKeyboard) {
    wxMenu menu;
    menu.Append(101, "&First");
    menu.Append(102, "&Second");
    menu.Append(103, "&Third");
    int chosen = 0;
    field->Bind(wxEVT_MENU, [&chosen](wxCommandEvent& event) { chosen = event.GetId(); });
    guitest::MenuDriver driver(field, 2);
    field->PopupMenu(&menu, 10, 10);
    EXPECT_TRUE(guitest::PumpUntil([&chosen] { return chosen != 0; }));
    EXPECT_EQ(chosen, 102);
    ASSERT_EQ(driver.Items().size(), 3u);
    EXPECT_EQ(driver.Items()[2].label, "&Third");
}

// A click the window manager holds (to raise and focus the window it lands on) is read by the
// time the click helper returns, though the window manager lets it through only later: what
// the click set off has run. A double-click's second click, which the window manager takes
// anew, is waited for as well.
TEST_F(ProgramKeyboardTest, AClickTheWindowManagerHoldsIsReadWhenTheClickReturns) {
    auto* button = new wxButton(typedInto, wxID_ANY, "Held", wxPoint(0, 100));
    int clicks = 0;
    button->Bind(wxEVT_BUTTON, [&clicks](wxCommandEvent&) { ++clicks; });
    ASSERT_TRUE(guitest::MovePointer(button));
    int clicksWhenReturned = 0;
    wxWindow* focusWhenReturned = nullptr;
    EXPECT_TRUE(HeldByTheWindowManager([&] {
        const bool clicked = guitest::Click(button);
        clicksWhenReturned = clicks;
        focusWhenReturned = wxWindow::FindFocus();
        return clicked;
    }));
    EXPECT_EQ(clicksWhenReturned, 1);
    EXPECT_EQ(focusWhenReturned, button);
}

TEST_F(ProgramKeyboardTest, ADoubleClickTheWindowManagerHoldsIsReadWhenTheClickReturns) {
    auto* area = new wxPanel(typedInto, wxID_ANY, wxPoint(0, 100), wxSize(120, 40));
    int doubleClicks = 0;
    int releases = 0;
    area->Bind(wxEVT_LEFT_DCLICK, [&doubleClicks](wxMouseEvent&) { ++doubleClicks; });
    area->Bind(wxEVT_LEFT_UP, [&releases](wxMouseEvent&) { ++releases; });
    ASSERT_TRUE(guitest::MovePointer(area));
    int doubleClicksWhenReturned = 0;
    int releasesWhenReturned = 0;
    EXPECT_TRUE(HeldByTheWindowManager([&] {
        const bool clicked = guitest::Click(area, wxDefaultPosition, wxMOUSE_BTN_LEFT, true);
        doubleClicksWhenReturned = doubleClicks;
        releasesWhenReturned = releases;
        return clicked;
    }));
    EXPECT_EQ(doubleClicksWhenReturned, 1) << "still one double-click to the toolkit";
    EXPECT_EQ(releasesWhenReturned, 2);
}

// A click whose release cannot come to the program returns at once instead of waiting out the
// helper's 10 s bound for it: one on the window manager's frame, and one on a window that closes
// while another client has the click.
TEST_F(ProgramKeyboardTest, AClickWhoseReleaseCannotComeToTheProgramReturnsWithoutWaitingForIt) {
    // Over the empty desktop: once it is gone, nothing of ours is under the pointer.
    auto* closing = new wxFrame(nullptr, wxID_ANY, "closing", wxPoint(40, 400), wxSize(200, 100));
    closing->Show();
    guitest::WaitShown(closing);
    const struct {
        const char* name;
        wxWindow* window;
        wxPoint at;
        std::function<void()> whenTaken;  // none: no other client takes the click
    } cases[] = {
        {"the title bar", typedInto, wxPoint(200, -10), {}},
        {"a window that closes meanwhile", closing, wxDefaultPosition,
         [closing] { closing->Destroy(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto click = [&c] { return guitest::Click(c.window, c.at); };
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(c.whenTaken ? TakenByAnotherClient(click, c.whenTaken) : click());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s)
            << "waited out the bound for a release that cannot come";
    }
}

// A click on the program's window that the program never reads is a failure that says so, not
// a click silently lost.
TEST_F(ProgramKeyboardTest, AClickOnTheProgramsWindowThatItDoesNotReadFailsTheTestSayingSo) {
    bool clicked = true;
    EXPECT_NONFATAL_FAILURE(
        clicked = TakenByAnotherClient([this] { return guitest::Click(field); }, {}),
        "the program read 0 of the 1 button releases of a click in \"typed into\" within 10 s");
    EXPECT_FALSE(clicked);
}

// A test's frame shown as the first window on the display: the pointer is moved off it before it
// exists on screen, which asks GTK nothing of a window it has not made yet.
class FrameShowingTest : public guitest::FrameTest {};

TEST_F(FrameShowingTest, TheFirstFrameShowsWithoutAGtkCritical) {
    ASSERT_EQ(wxTopLevelWindows.size(), 1u) << "the frame is the only window";
    guitest::GtkCriticals criticals;
    ShowFrame();
    EXPECT_EQ(criticals.Messages(), std::vector<std::string>{});
    EXPECT_TRUE(frame->IsShownOnScreen());
}

}  // namespace
