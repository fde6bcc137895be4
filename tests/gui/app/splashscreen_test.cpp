/*
 * Shows a real splash screen for three seconds and checks its window style and children, its place
 * above a window raised later, and its removal without any call from the test. The start time is
 * taken before the splash is created, so the last check measures its whole life.
 */
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/image.h>

#include "app/splashscreen.h"
#include "kit/guienvironment.h"

namespace {

using namespace std::chrono_literals;

// Looks the pointer up in wxWidgets' list of top-level windows without dereferencing it, so it may
// be asked about a window that has already deleted itself.
bool Exists(wxWindow* window) { return wxTopLevelWindows.Find(window) != nullptr; }

int CountChildren(wxWindow* window, const wxString& name) {
    int count = 0;
    for (wxWindow* child : window->GetChildren()) count += child->GetName() == name ? 1 : 0;
    return count;
}

TEST(SplashScreen, ShowsTheLogotypesAboveOtherWindowsThenGoesByItself) {
    const auto start = std::chrono::steady_clock::now();
    auto* splash = new SplashScreen(3000);
    guitest::WaitShown(splash);
    EXPECT_EQ(splash->GetName(), "SplashScreen");
    EXPECT_TRUE(splash->HasFlag(wxSTAY_ON_TOP));
    EXPECT_TRUE(splash->HasFlag(wxFRAME_TOOL_WINDOW)) << "no task bar entry";
    EXPECT_FALSE(splash->HasFlag(wxCAPTION));
    EXPECT_TRUE(splash->GetTitle().empty());
    EXPECT_EQ(CountChildren(splash, "staticBitmap"), 2);
    EXPECT_EQ(CountChildren(splash, "staticText"), 1);

    // A window raised later stays below it: the splash's white stays where both overlap.
    const wxRect area = guitest::ScreenRect(splash);
    // Starts 20 pixels up and left and is 40 larger each way, so it surrounds the splash on all
    // sides. Were it on top, the pixel read below would be red.
    auto* other = new wxFrame(nullptr, wxID_ANY, "other", area.GetTopLeft() - wxPoint(20, 20),
                              area.GetSize() + wxSize(40, 40));
    other->SetBackgroundColour(*wxRED);
    other->Show();
    other->Raise();
    guitest::WaitShown(other);
    guitest::AwaitPainted();
    const wxPoint corner = area.GetTopLeft() + wxPoint(8, 12);
    EXPECT_EQ(guitest::ScreenPixel(corner), *wxWHITE);

    const std::filesystem::path shot = guitest::ArtefactFolder() / "splash.png";
    // Written under a name holding the process id and then renamed within the same folder, so
    // splash.png appears complete even if several runs share the folder.
    const std::filesystem::path partial =
        guitest::ArtefactFolder() / ("splash-" + std::to_string(getpid()) + ".png");
    ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(partial));
    std::filesystem::rename(partial, shot);

    EXPECT_TRUE(guitest::PumpUntil([&] { return !Exists(splash); }, 6s));
    // The lower bound leaves 100 ms of tolerance below the 3000 asked for; the 6 seconds above
    // bound the wait from the other side.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2900ms) << "gone before its time";
    other->Destroy();
    // Destroying a top-level window is deferred to the event loop, so this pumps until none is
    // left for the next test.
    guitest::PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
}

}  // namespace
