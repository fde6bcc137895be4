// The About window on screen: one at a time, the copyright notice as the installation's setting
// says, closed by a left-button release or by another window taking the focus, and nothing else.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/settings/appsettings.h"
#include "kit/frametest.h"
#include "support/tempdir.h"
#include "toolkit/palette.h"
#include "toolkit/statictext.h"
#include "views/aboutdialog.h"

namespace {

using guitest::Pump;
using guitest::PumpUntil;
using std::chrono::milliseconds;

class AboutDialogTest : public guitest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        ShowFrame();
    }
    void TearDown() override {
        if (gui::AboutDialog* open = gui::AboutDialog::GetOpen()) open->Destroy();
        PumpUntil([] { return gui::AboutDialog::GetOpen() == nullptr; });
        FrameTest::TearDown();
    }

    // Opens the window with the copyright setting of an installation file holding `line`.
    gui::AboutDialog* Open(const std::string& line) {
        std::filesystem::create_directories(dir.Path() / "config");
        std::ofstream(dir.Path() / "config" / "appsettings.dat") << "[general]\n" << line << "\n";
        AppSettings settings({dir.Path() / "none.dat", dir.Path() / "config" / "appsettings.dat"});
        gui::AboutDialog* before = gui::AboutDialog::GetOpen();
        gui::AboutDialog::ShowAbout(
            frame, {L"Dialcraft", L"1.2.3", L"1.2.3-engine", settings.HideCopyrightInAboutBox()});
        gui::AboutDialog* about = gui::AboutDialog::GetOpen();
        // A window that was open already may be closing: only a new one is waited for. Opened
        // by a user's click, it would come up on top with the focus; openbox gives neither to a
        // window that appears without one, so it is asked for here.
        if (about != nullptr && about != before) {
            guitest::WaitShown(about);
            about->Raise();
            PumpUntil([about] { return about->IsActive(); }, milliseconds(3000));
        }
        return about;
    }
    static std::wstring Texts(wxWindow* window) {
        std::wstring texts;
        for (wxWindow* child : window->GetChildren()) {
            if (auto* text = dynamic_cast<orlisk::StaticText*>(child))
                texts += text->GetLabel().ToStdWstring() + L"|";
        }
        return texts;
    }

    testsupport::TempDir dir;
};

TEST_F(AboutDialogTest, ShowsTheVersionsAndTheCopyrightUnlessTheInstallationHidesIt) {
    const struct {
        const char* line;
        bool copyright;
    } cases[] = {
        {"hideCopyrightInAboutBox=true", false},
        {"hideCopyrightInAboutBox=True", true},
        {"hideCopyrightInAboutBox=1", true},
        {"", true},
    };
    int heightWithout = 0;
    for (const auto& c : cases) {
        gui::AboutDialog* about = Open(c.line);
        ASSERT_NE(about, nullptr) << c.line;
        const std::wstring texts = Texts(about);
        EXPECT_EQ(about->GetTitle(), "About Dialcraft");
        EXPECT_NE(texts.find(L"Application version: 1.2.3 [1.2.3-engine]"), std::wstring::npos)
            << c.line;
        EXPECT_EQ(texts.find(L"Copyright") != std::wstring::npos, c.copyright) << c.line;
        for (wxWindow* child : about->GetChildren()) {
            if (dynamic_cast<orlisk::StaticText*>(child) == nullptr) continue;
            EXPECT_GE(
                gui::Palette::Contrast(child->GetForegroundColour(), about->GetBackgroundColour()),
                gui::Palette::kMinContrast)
                << child->GetLabel();
        }
        if (!c.copyright) {
            heightWithout = about->GetSize().y;
        } else {
            EXPECT_GT(about->GetSize().y, heightWithout) << c.line;
            guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "about.png");
        }
        about->Destroy();
        ASSERT_TRUE(PumpUntil([] { return gui::AboutDialog::GetOpen() == nullptr; }));
        PumpUntil([this] { return frame->IsActive(); }, milliseconds(3000));
    }
}

TEST_F(AboutDialogTest, OnlyOneWindowOpensEvenWhileTheFirstIsClosing) {
    gui::AboutDialog* about = Open("");
    ASSERT_NE(about, nullptr);
    about->Move(about->GetPosition() + wxPoint(30, 20));
    const wxPoint moved = about->GetPosition();
    EXPECT_EQ(Open(""), about);
    EXPECT_EQ(about->GetPosition(), moved) << "the open window stays where it is";

    about->Destroy();
    EXPECT_EQ(Open(""), about) << "still closing: nothing new opens";
    ASSERT_TRUE(PumpUntil([] { return gui::AboutDialog::GetOpen() == nullptr; }));
    // The window manager hands the focus back first; a window opened meanwhile would lose it.
    PumpUntil([this] { return frame->IsActive(); }, milliseconds(3000));
    EXPECT_NE(Open(""), nullptr) << "after it is gone, the command opens it again";
}

TEST_F(AboutDialogTest, ALeftReleaseEscapeOrTheLossOfTheFocusCloseItAndNothingElseDoes) {
    gui::AboutDialog* about = nullptr;
    // Over the version text (which hands its mouse events on) and over the logo.
    for (const wxPoint offset : {wxPoint(-1, -1), wxPoint(20, 20)}) {
        about = Open("");
        ASSERT_NE(about, nullptr);
        // A top-level window knows where it asked to be; GTK may not report its origin yet.
        const wxRect onScreen(about->GetPosition(), about->GetSize());
        sim.MouseMove(offset.x < 0 ? onScreen.GetPosition() + onScreen.GetSize() / 2
                                   : onScreen.GetPosition() + offset);
        ASSERT_TRUE(guitest::AwaitInputRead(about));
        sim.MouseClick(wxMOUSE_BTN_RIGHT);
        sim.MouseClick(wxMOUSE_BTN_MIDDLE);
        sim.MouseDown(wxMOUSE_BTN_LEFT);
        ASSERT_TRUE(guitest::AwaitInputRead(about));
        EXPECT_EQ(gui::AboutDialog::GetOpen(), about) << "only a release closes it";
        sim.MouseUp(wxMOUSE_BTN_LEFT);
        EXPECT_TRUE(PumpUntil([] { return gui::AboutDialog::GetOpen() == nullptr; }))
            << "released at " << offset.x << "," << offset.y;
        PumpUntil([this] { return frame->IsActive(); }, milliseconds(3000));
    }
    // Escape, with nothing in the window that takes the focus, as its only key; a key with a
    // modifier is no Escape.
    about = Open("");
    ASSERT_NE(about, nullptr);
    sim.Char(WXK_ESCAPE, wxMOD_SHIFT);
    guitest::Settle();
    EXPECT_EQ(gui::AboutDialog::GetOpen(), about);
    sim.Char(WXK_ESCAPE);
    EXPECT_TRUE(PumpUntil([] { return gui::AboutDialog::GetOpen() == nullptr; }));
    PumpUntil([this] { return frame->IsActive(); }, milliseconds(3000));

    about = Open("");
    ASSERT_NE(about, nullptr);

    // A click into the main window takes the focus away from it.
    ASSERT_TRUE(about->IsActive());
    ClickOn(panel, wxPoint(panel->GetSize().x - 20, panel->GetSize().y - 20));
    EXPECT_TRUE(PumpUntil([] { return gui::AboutDialog::GetOpen() == nullptr; }));
}

}  // namespace
