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

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include "kit/frametest.h"
#include "kit/gtkcriticals.h"
#include "kit/guienvironment.h"
#include "kit/menudriver.h"
#include "support/childprocess.h"
#include "support/programwindows.h"

// Last: the X headers define macros (None, Status) that the headers above use as names.
#include <gdk/gdkx.h>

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
// comes next (a focus given, a key) does not happen before the click.
TEST_F(ProgramKeyboardTest, AClickTheWindowManagerHoldsIsReadWhenTheClickReturns) {
    auto* button = new wxButton(typedInto, wxID_ANY, "Held", wxPoint(0, 100));
    int clicks = 0;
    button->Bind(wxEVT_BUTTON, [&clicks](wxCommandEvent&) { ++clicks; });
    testsupport::ChildProcess* manager = guitest::GuiEnvironment::Get().WindowManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(guitest::MovePointer(button));
    const pid_t pid = manager->Pid();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // The window manager comes back a moment later, as a busy machine lets it.
    std::thread resume([pid] {
        std::this_thread::sleep_for(1s);
        ::kill(pid, SIGCONT);
    });
    const bool clicked = guitest::Click(button);
    const int clicksWhenReturned = clicks;
    wxWindow* focusWhenReturned = wxWindow::FindFocus();
    resume.join();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(clicksWhenReturned, 1);
    EXPECT_EQ(focusWhenReturned, button);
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
