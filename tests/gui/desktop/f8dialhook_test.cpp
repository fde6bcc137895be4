/*
 * Exercises the global F8 key with real X clients: xsel holds the selected text, xdotool presses
 * the key, and the hook's callback collects the addresses in dialled_. Key presses and selections
 * arrive through the event loop, so tests pump events until a condition holds instead of checking
 * at once. The setting switches the hook on and off while it exists, and the tests follow that
 * through IsInstalled().
 */
#include "gui/desktop/f8dialhook.h"

#include <wx/frame.h>
#include <wx/panel.h>

#include <gtest/gtest.h>

#include "engine/core/settingschangeset.h"
#include "kit/guienvironment.h"
#include "support/childprocess.h"
#include "support/memorysettingsmanager.h"
#include "support/runcommand.h"

namespace {

constexpr const wchar_t* kSetting = L"/general/use-F8-key-to-dial";

// Another X client that owns the PRIMARY selection, as a program with selected text does.
std::unique_ptr<testsupport::ChildProcess> SelectInAnotherProgram(const std::string& text) {
    testsupport::ChildProcess::Options options;
    // With --nodetach xsel stays in the foreground and ends when it loses the selection, so
    // IsRunning() on the returned process tells whether it is still the owner. The caller keeps
    // the pointer for as long as the text must stay selected.
    options.argv = {"xsel", "--primary", "--input", "--nodetach"};
    options.input = text;
    auto owner = std::make_unique<testsupport::ChildProcess>(options);
    // Starting the process does not mean that it owns the selection yet, so the text is read back
    // until it matches. EXPECT is used because ASSERT cannot leave a function that returns a
    // value.
    EXPECT_TRUE(guitest::PumpUntil([&] {
        return testsupport::RunCommand({"xsel", "--primary", "--output"}).output == text;
    })) << "xsel did not take the selection";
    return owner;
}

// Further xdotool words go into the same command, so a pause between two keys is not stretched by
// starting a second process.
void PressF8(const std::vector<std::string>& more = {}) {
    std::vector<std::string> argv{"xdotool", "key", "F8"};
    argv.insert(argv.end(), more.begin(), more.end());
    ASSERT_TRUE(testsupport::RunCommand(argv).Succeeded());
}

class F8DialHookTest : public ::testing::Test {
protected:
    void SetF8(bool on) {
        // The change set ends with this method, and callers rely on the new value being in force
        // on their next line.
        mdl::SettingsChangeSet changes(settings_, 1);
        changes.SetBool(kSetting, on);
    }

    std::unique_ptr<gui::F8DialHook> MakeHook() {
        // The callback holds a pointer to the fixture, so the hook must not outlive it; each test
        // keeps its hook in a local variable.
        return std::make_unique<gui::F8DialHook>(
            settings_, [this](const std::wstring& address) { dialled_.push_back(address); });
    }

    testsupport::MemorySettingsManager settings_;
    std::vector<std::wstring> dialled_;
};

TEST_F(F8DialHookTest, F8DialsTheSelectionAndLeavesItAsItWas) {
    SetF8(true);
    const auto hook = MakeHook();
    ASSERT_TRUE(hook->IsInstalled());
    const auto owner = SelectInAnotherProgram("0123");
    PressF8();
    ASSERT_TRUE(guitest::PumpUntil([&] { return !dialled_.empty(); }));
    EXPECT_EQ(dialled_.front(), L"callto:0123");
    EXPECT_EQ(testsupport::RunCommand({"xsel", "--primary", "--output"}).output, "0123");
    // A hook that took the selection over to read it would have made xsel quit.
    EXPECT_TRUE(owner->IsRunning()) << "the selection changed hands";
}

// Two releases 100 ms apart make one dial; a later release, with another selection, the next.
TEST_F(F8DialHookTest, ReleasesCloseTogetherMakeOneDial) {
    SetF8(true);
    const auto hook = MakeHook();
    {
        const auto owner = SelectInAnotherProgram("0123");
        PressF8({"sleep", "0.1", "key", "F8"});
        ASSERT_TRUE(guitest::PumpUntil([&] { return !dialled_.empty(); }));
    }
    const auto owner = SelectInAnotherProgram("0456");
    PressF8();
    ASSERT_TRUE(guitest::PumpUntil([&] { return dialled_.size() >= 2; }));
    // The whole list is compared: had the first two releases dialled twice, the second entry would
    // be 0123 again.
    EXPECT_EQ(dialled_, (std::vector<std::wstring>{L"callto:0123", L"callto:0456"}));
}

TEST_F(F8DialHookTest, NothingSelectedDialsNothing) {
    SetF8(true);
    const auto hook = MakeHook();
    ASSERT_TRUE(testsupport::RunCommand({"xsel", "--primary", "--clear"}).Succeeded());
    PressF8();
    // A dial, if any, would come before the selection asked for afterwards.
    const auto owner = SelectInAnotherProgram("0789");
    PressF8();
    ASSERT_TRUE(guitest::PumpUntil([&] { return !dialled_.empty(); }));
    EXPECT_EQ(dialled_, std::vector<std::wstring>{L"callto:0789"});
}

// Switched off, F8 is the focused window's key again; switched on, the hook takes it.
TEST_F(F8DialHookTest, SwitchedOffF8ReachesTheWindow) {
    SetF8(true);
    const auto hook = MakeHook();
    SetF8(false);
    EXPECT_FALSE(hook->IsInstalled());

    auto* frame = new wxFrame(nullptr, wxID_ANY, "F8 off", wxDefaultPosition, wxSize(320, 200));
    auto* panel = new wxPanel(frame);
    int f8Keys = 0;
    // Skip() passes the key on, so counting it does not change how the window handles it.
    panel->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_F8) ++f8Keys;
        event.Skip();
    });
    frame->Show();
    guitest::WaitShown(frame);
    frame->Raise();
    panel->SetFocus();
    // The X server sends the key to the focused window, so pressing it sooner could miss the
    // panel.
    ASSERT_TRUE(guitest::PumpUntil([&] { return panel->HasFocus(); }));
    PressF8();
    EXPECT_TRUE(guitest::PumpUntil([&] { return f8Keys == 1; }));
    EXPECT_TRUE(dialled_.empty());
    guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "f8-off.png");

    // The same hook object has to take the key back without being built again.
    SetF8(true);
    EXPECT_TRUE(hook->IsInstalled());
    frame->Destroy();
}

}  // namespace
