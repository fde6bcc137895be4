// The call list under the desktop theme the test runs in (GTK_THEME, one CTest entry per theme):
// alice's account signed in to the lab and its registrar, a baresip phone calling her; the
// heading, the status cards and the call's row while it rings and once it is answered. Every
// text shown must keep a contrast of at least 4.5:1 against what is behind it, as its colours
// say and as the screen shows it; a high-contrast theme shows no tinted rows or coloured bands.
// A row sets its background only for a new state's colour.
// Writes theme-<theme>-ringing.png and theme-<theme>-connected.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <boost/make_shared.hpp>

#include "baresipphone.h"
#include "calls/calllistheadingitem.h"
#include "calls/localcalllistitem.h"
#include "engine/calls/localcallchannel.h"
#include "headlessphone.h"
#include "kit/frametest.h"
#include "kit/guienvironment.h"
#include "kit/simplelist.h"
#include "platform/linux/glibeventloop.h"
#include "presence/zirudermanager.h"
#include "presence/ziruderpanel.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/linkbutton.h"
#include "toolkit/palette.h"
#include "toolkit/statictextex.h"

namespace {

using namespace std::chrono_literals;
using State = mdl::ILocalCallChannel::State;

// A text on the screen: its label, whether GTK draws it, its colours as set, and its pixels.
struct ShownText {
    std::string label;
    bool native;
    wxColour foreground;
    wxColour background;
    wxImage pixels;
};

// A call's row that counts how often its background is set: each time restyles every control of
// the row in GTK.
class CountingRow final : public gui::LocalCallListItem {
public:
    using LocalCallListItem::LocalCallListItem;
    bool SetBackgroundColour(const wxColour& colour) override {
        ++colourings;
        return LocalCallListItem::SetBackgroundColour(colour);
    }
    int colourings = 0;
};

class ThemeContrastTest : public guitest::FrameTest {
protected:
    ThemeContrastTest() {
        // baresip takes only SRTP calls.
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "srtpSupport": "mandatory"})");
    }
    void SetUp() override {
        FrameTest::SetUp();
        std::string why;
        ASSERT_TRUE(alice.SignIn(why)) << why << "\n" << registrar.Process().LogTail();
        list = new guitest::SimpleList(panel);
        sizer->Add(list, 1, wxEXPAND);
        sizer->Add(new gui::ZiruDerPanel(cards, panel), 0, wxEXPAND);
        heading = new gui::CallListHeadingItem(list, list, gui::CallListItem::kLocalHeading,
                                               L"Calls on this computer");
        list->AddItem(heading);
        ShowFrame();
    }
    void TearDown() override {
        alice.CallManager().HangupAllCalls();
        alice.Await([&] { return alice.CallManager().GetCallsCount() == 0; }, 10s);
        FrameTest::TearDown();
    }

    // The row of `call` as the call list makes it, selected so that its buttons show.
    template <typename Row = gui::LocalCallListItem>
    Row* AddRow(std::shared_ptr<mdl::ILocalCallChannel> call) {
        auto* row = new Row(
            list, list, std::move(call), false,
            gui::LocalCallListItem::Services{.localCalls = &alice.CallManager(), .cards = cards});
        list->AddItem(row);
        list->SelectItem(row, true);
        panel->Layout();
        // A row selected as it is added makes its call buttons on the loop's next turn.
        guitest::Settle();
        return row;
    }
    wxBitmapButtonEx* FindButton(gui::LocalCallListItem* row, const wxString& toolTip) {
        for (wxWindow* child : row->GetChildren()) {
            auto* button = dynamic_cast<wxBitmapButtonEx*>(child);
            if (button != nullptr && button->IsShownOnScreen() &&
                button->GetToolTipText() == toolTip)
                return button;
        }
        return nullptr;
    }

    // Every text the frame shows, with the colours it is drawn in: a native label its own, the
    // toolkit's texts their foreground on their owner's background.
    std::vector<ShownText> ShownTexts() const {
        std::vector<ShownText> shown;
        std::vector<wxWindow*> windows{frame};
        while (!windows.empty()) {
            wxWindow* window = windows.back();
            windows.pop_back();
            if (!window->IsShownOnScreen()) continue;
            for (wxWindow* child : window->GetChildren()) windows.push_back(child);
            const bool native = dynamic_cast<wxStaticText*>(window) != nullptr;
            const bool own = dynamic_cast<wxStaticTextEx*>(window) != nullptr ||
                             dynamic_cast<gui::LinkButton*>(window) != nullptr;
            const wxString label = window->GetLabel();
            if ((!native && !own) || label.Strip(wxString::both).empty()) continue;
            const wxRect rect = guitest::ScreenRect(window);
            if (rect.width < 4 || rect.height < 4) continue;
            shown.push_back({label.ToStdString(), native, window->GetForegroundColour(),
                             own && dynamic_cast<gui::LinkButton*>(window) == nullptr
                                 ? window->GetParent()->GetBackgroundColour()
                                 : window->GetBackgroundColour(),
                             guitest::ScreenImage(rect)});
        }
        return shown;
    }
    // Each shown text whose contrast, as set or as shown, falls below 4.5:1.
    std::string Unreadable() const {
        std::ostringstream found;
        for (const ShownText& text : ShownTexts()) {
            const double shown = guitest::ShownContrast(text.pixels);
            const double set = gui::Palette::Contrast(text.foreground, text.background);
            if (shown < gui::Palette::kMinContrast)
                found << "\"" << text.label << "\" shows " << shown << ":1\n";
            // GTK draws a label in exactly the colours set on it.
            if (text.native && set < gui::Palette::kMinContrast)
                found << "\"" << text.label << "\" is set to " << set << ":1\n";
        }
        return found.str();
    }
    // A high-contrast theme gets no tints or coloured bands: the row and the heading show the
    // theme's window colour, away from their texts and buttons.
    void ExpectThemeSurfaces(const gui::LocalCallListItem* row) const {
        if (guitest::ThemeName().find("HighContrast") == std::string::npos) return;
        const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
        for (const wxWindow* surface :
             {static_cast<const wxWindow*>(row), static_cast<const wxWindow*>(heading)}) {
            const wxRect rect = guitest::ScreenRect(surface);
            const wxColour shown = guitest::ScreenPixel(
                wxPoint(rect.x + rect.width * 3 / 4, rect.y + rect.height / 2));
            EXPECT_EQ(shown.GetAsString(wxC2S_HTML_SYNTAX), window.GetAsString(wxC2S_HTML_SYNTAX))
                << surface->GetName();
        }
    }
    void Shot(const std::string& state) {
        guitest::AwaitPainted();
        ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(
            guitest::ArtefactFolder() / ("theme-" + guitest::ThemeName() + "-" + state + ".png")));
    }

    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alice{loop, lab, registrar, {}};
    e2e::BaresipPhone bob{registrar, {}};
    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
    guitest::SimpleList* list = nullptr;
    gui::CallListHeadingItem* heading = nullptr;
};

TEST_F(ThemeContrastTest, EveryTextOfARingingAndAnAnsweredCallIsReadable) {
    ASSERT_TRUE(bob.Command("dial", "sip:alice@" + registrar.Domain()));
    ASSERT_TRUE(alice.Await([&] { return alice.Incoming() != nullptr; }, 20s)) << bob.LogTail();
    const auto call = alice.Incoming();
    ASSERT_TRUE(alice.Await([&] { return call->GetState() == State::kRinging; }, 10s));
    gui::LocalCallListItem* row = AddRow(call);
    Shot("ringing");
    EXPECT_FALSE(ShownTexts().empty());
    EXPECT_EQ(Unreadable(), "") << guitest::ThemeName();
    ExpectThemeSurfaces(row);

    ASSERT_NE(FindButton(row, "Answer Call"), nullptr);
    ClickOn(FindButton(row, "Answer Call"));
    ASSERT_TRUE(alice.Await([&] { return call->GetState() == State::kConnected; }, 20s))
        << bob.LogTail();
    Shot("connected");
    EXPECT_EQ(Unreadable(), "") << guitest::ThemeName();
    ExpectThemeSurfaces(row);
}

// A refresh that leaves the call's state as it was leaves the row's colours alone; a new state's
// colour is set once.
TEST_F(ThemeContrastTest, ARowSetsItsBackgroundOnlyWhenTheStatesColourChanges) {
    ASSERT_TRUE(bob.Command("dial", "sip:alice@" + registrar.Domain()));
    ASSERT_TRUE(alice.Await([&] { return alice.Incoming() != nullptr; }, 20s)) << bob.LogTail();
    const auto call = alice.Incoming();
    ASSERT_TRUE(alice.Await([&] { return call->GetState() == State::kRinging; }, 10s));
    auto* row = AddRow<CountingRow>(call);
    const int ringing = row->colourings;
    for (int refresh = 0; refresh < 3; ++refresh) row->OnStateChanged(call);
    EXPECT_EQ(row->colourings, ringing);

    ASSERT_NE(FindButton(row, "Answer Call"), nullptr);
    ClickOn(FindButton(row, "Answer Call"));
    ASSERT_TRUE(alice.Await([&] { return call->GetState() == State::kConnected; }, 20s))
        << bob.LogTail();
    guitest::Settle();
    const int connected = row->colourings;
    // A high-contrast theme gives every state the window's colour: nothing to set then.
    if (gui::Palette::Current().IsHighContrast())
        EXPECT_EQ(connected, ringing);
    else
        EXPECT_GT(connected, ringing);
    for (int refresh = 0; refresh < 3; ++refresh) row->OnStateChanged(call);
    EXPECT_EQ(row->colourings, connected);
}

}  // namespace
