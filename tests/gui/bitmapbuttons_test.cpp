/*
 * Puts three kinds of bitmap button into a real frame and works them with the pointer and the
 * keyboard. The state images are told apart by size or colour, clicks and menu choices are
 * collected by handlers into counters and vectors, and a MenuDriver chooses from the popup menus.
 * Most tests add their controls to the fixture's panel and sizer before ShowFrame and send input
 * only afterwards. Painting and focus changes arrive through the event loop, so their checks pump
 * or settle first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include <wx/button.h>

#include "kit/frametest.h"
#include "kit/menudriver.h"
#include "kit/zipwriter.h"
#include "orliskutils/textconversion.h"
#include "support/tempdir.h"
#include "toolkit/bitmapbutton.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/bitmapdropdownbutton.h"
#include "toolkit/palette.h"
#include "toolkit/resourceloader2.h"

namespace {

using guitest::FrameTest;
using guitest::GuiEnvironment;
using guitest::MenuDriver;
using guitest::PumpUntil;

const wxBitmap& Image(const wchar_t* name) {
    return gui::GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

class BitmapButtonExTest : public FrameTest {};

TEST_F(BitmapButtonExTest, LoadsFiveStateImagesByBaseNameAndToleratesOnlyAMissingDisabledOne) {
    auto* button = new wxBitmapButtonEx(panel, wxID_ANY, Image(L"transfer_n.png"));
    button->LoadStateBitmaps(L"favorite");
    // The constructor's image is 28 by 24, so this size shows that the label was replaced along
    // with the other states.
    EXPECT_EQ(button->GetBitmapLabel().GetSize(), wxSize(24, 24));
    for (const wxBitmap& state : {button->GetBitmapCurrent(), button->GetBitmapPressed(),
                                  button->GetBitmapFocus(), button->GetBitmapDisabled()})
        EXPECT_TRUE(state.IsOk());
    // An unknown base name is an error, unlike a set that lacks just its disabled image.
    EXPECT_THROW(button->LoadStateBitmaps(L"no-such"), std::invalid_argument);

    // A set without its disabled image, from an archive of our own.
    const auto unpacked = std::filesystem::path(
        orlisk::ToNarrowString(GuiEnvironment::Get().Services().loader->GetTempResourcePath()));
    // Reads from the folder into which the running loader unpacked its resources, in binary so
    // that the image bytes stay as they are.
    const auto read = [&](const char* file) {
        std::ifstream in(unpacked / file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    guitest::ZipWriter zip;
    // All four states are copies of one 20 by 20 image; what matters is which names exist, and
    // that size shows below that the new archive was used.
    for (const char* state : {"_n", "_o", "_p", "_f"})
        zip.AddFile(std::string("partial") + state + ".png", read("ziruder_close_n.png"));
    // Declared before the loader, so both folders outlive it: after the second swap, partial owns
    // the test's loader and is destroyed first.
    testsupport::TempDir base, resources;
    zip.Save(resources.Path() / "res.bin");
    std::unique_ptr<gui::IResourceLoader2> partial =
        std::make_unique<gui::ResourceLoader2>(orlisk::Utf8ToWideString(base.Path().string()),
                                               orlisk::Utf8ToWideString(resources.Path().string()));
    // Puts the test's loader into the shared services while partial keeps the real one alive for
    // the swap back.
    GuiEnvironment::Get().Services().loader.swap(partial);
    // An exception is caught and reported here instead of ending the test, so the swap back below
    // is still reached.
    EXPECT_NO_THROW(button->LoadStateBitmaps(L"partial"));
    EXPECT_EQ(button->GetBitmapLabel().GetSize(), wxSize(20, 20));
    // Later tests load from the same services; without this they would look in an archive whose
    // folder is deleted when this test ends.
    GuiEnvironment::Get().Services().loader.swap(partial);
}

// Sizes identify the images: transfer is 28 by 24, favorite 24 by 24 and ziruder_close 20 by 20.
TEST_F(BitmapButtonExTest, ShowsItsDefaultImagesWhileDefaultAndItsOwnImageAfterwards) {
    auto* button = new wxBitmapButtonEx(panel, wxID_ANY, Image(L"transfer_n.png"));
    button->SetDefault(true);  // no default image set: the normal one stays
    EXPECT_EQ(button->GetBitmapLabel().GetSize(), wxSize(28, 24));
    button->SetDefaultBitmap(Image(L"favorite_n.png"));
    button->SetDefaultHoverBitmap(Image(L"favorite_o.png"));
    EXPECT_EQ(button->GetBitmapLabel().GetSize(), wxSize(24, 24));
    EXPECT_EQ(button->GetBitmapCurrent().GetSize(), wxSize(24, 24));
    button->LoadStateBitmaps(L"ziruder_close");  // straight to the toolkit
    EXPECT_EQ(button->GetBitmapLabel().GetSize(), wxSize(20, 20));
    // Leaving the default state brings back the image given to the constructor, not the one
    // LoadStateBitmaps put in place meanwhile.
    button->SetDefault(false);
    EXPECT_EQ(button->GetBitmapLabel().GetSize(), wxSize(28, 24));  // the constructor's image
}

TEST_F(BitmapButtonExTest, AButtonThatRefusesFocusIsSkippedByTabButStillClicks) {
    auto* first = new wxButton(panel, wxID_ANY, "first");
    auto* button = new wxBitmapButtonEx(panel, wxID_ANY, Image(L"favorite_n.png"));
    auto* last = new wxButton(panel, wxID_ANY, "last");
    // The casts give the braced list a single element type, which the loop needs to deduce it from
    // three different pointers.
    for (wxWindow* w : {static_cast<wxWindow*>(first), static_cast<wxWindow*>(button),
                        static_cast<wxWindow*>(last)})
        sizer->Add(w, 0, wxALL, 4);
    int clicks = 0;
    button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; });
    ShowFrame();
    button->SetAcceptsFocus(false);  // after the frame is up
    guitest::Settle();
    first->SetFocus();
    Key(WXK_TAB);
    // Tab follows creation order, so without the refusal the focus would have stopped at the
    // button in between.
    EXPECT_EQ(wxWindow::FindFocus(), last);
    ClickOn(button);
    EXPECT_EQ(clicks, 1);
}

// The best contrast against `background` of the pixels `focused` shows unlike `unfocused`: how a
// button's focus mark stands out.
double MarkContrast(const wxImage& unfocused, const wxImage& focused, const wxColour& background) {
    // 1 is the lowest contrast ratio, that of a colour against itself. It is also the result for
    // an invalid image, for sizes that differ and for pictures without a changed pixel, so all of
    // these count as no visible mark.
    double best = 1;
    if (!unfocused.IsOk() || !focused.IsOk() || unfocused.GetSize() != focused.GetSize())
        return best;
    for (int y = 0; y < focused.GetHeight(); ++y)
        for (int x = 0; x < focused.GetWidth(); ++x) {
            const wxColour shown(focused.GetRed(x, y), focused.GetGreen(x, y),
                                 focused.GetBlue(x, y));
            // Pixels that did not change belong to the image or the surface and are skipped;
            // otherwise a dark icon could pass for a focus mark.
            if (shown !=
                wxColour(unfocused.GetRed(x, y), unfocused.GetGreen(x, y), unfocused.GetBlue(x, y)))
                best = std::max(best, gui::Palette::Contrast(shown, background));
        }
    return best;
}

// A focused button's ring stands out from the button's background (3:1) in the theme, on the
// window and on the tints of a call's, a contact's and a failure's surfaces. Writes
// focus-rings-<theme>.png.
TEST_F(BitmapButtonExTest, TheFocusRingStandsOutFromEachSurfaceInTheTheme) {
    // The key selects the surface in the current palette, and light is the colour handed over with
    // it for the lookup.
    struct Surface {
        const wchar_t* key;
        wxColour light;
    };
    const Surface surfaces[] = {
        {L"localcalllistitem-normal-background", *wxWHITE},
        {L"contactlistitem-bg", wxColour(247, 247, 247)},
        {L"localcalllistitem-connected-background", wxColour(234, 255, 234)},
        {L"info-background-fail", wxColour(255, 204, 204)}};
    // Holds the focus while the unfocused pictures are taken, so none of them already contains a
    // ring.
    auto* before = new wxButton(panel, wxID_ANY, "before");
    sizer->Add(before, 0, wxALL, 4);
    std::vector<wxBitmapButtonEx*> buttons;
    for (const Surface& surface : surfaces) {
        // One panel for each surface, so every button is drawn on its own tint and the contrast is
        // measured against that.
        auto* tint = new wxPanel(panel);
        tint->SetBackgroundColour(gui::Palette::Current().Surface(surface.key, surface.light));
        auto* button = new wxBitmapButtonEx(tint, wxID_ANY, Image(L"refresh_n.png"),
                                            wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
        button->LoadStateBitmaps(L"refresh");
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(button, 0, wxALL, 8);
        tint->SetSizer(row);
        sizer->Add(tint, 0, wxEXPAND);
        buttons.push_back(button);
    }
    ShowFrame();
    Focus(before);
    std::vector<wxImage> unfocused;
    for (const wxBitmapButtonEx* button : buttons) {
        wxImage shown;
        // Repeats the picture until its commonest colour is the button's background, which means
        // the button has been painted. The lambda writes to shown, so the picture that met the
        // condition is the one kept.
        EXPECT_TRUE(PumpUntil([&] {
            shown = guitest::ScreenPixelsOf(button);
            return guitest::CommonestColour(shown) == button->GetBackgroundColour();
        }));
        unfocused.push_back(shown);
    }
    for (size_t i = 0; i < buttons.size(); ++i) {
        Focus(buttons[i]);
        const wxColour background = buttons[i]->GetBackgroundColour();
        double contrast = 1;
        // The ring may be painted some time after the focus moves, so the contrast is measured
        // again until it suffices. The result of the wait is not needed: contrast keeps the last
        // measurement, and the check below reports it with the surface's name.
        PumpUntil([&] {
            contrast = MarkContrast(unfocused[i], guitest::ScreenPixelsOf(buttons[i]), background);
            return contrast >= gui::Palette::kMinMarkContrast;
        });
        EXPECT_GE(contrast, gui::Palette::kMinMarkContrast)
            << orlisk::ToNarrowString(surfaces[i].key) << " "
            << background.GetAsString(wxC2S_HTML_SYNTAX);
    }
    EXPECT_TRUE(GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                 ("focus-rings-" + guitest::ThemeName() + ".png")));
}

class BitmapButtonTest : public FrameTest {};

TEST_F(BitmapButtonTest, FiresClickedOrDropsDownItsEntriesAndKeepsTheClickFromItsParent) {
    auto* button = new gui::BitmapButton(panel, Image(L"favorite_n.png"));
    sizer->Add(button, 0, wxALL, 4);
    int clicks = 0, parentClicks = 0;
    std::vector<std::pair<int, std::wstring>> selections;
    button->ConnectClicked([&] { ++clicks; });
    button->ConnectMenuItemSelected(
        [&](int number, const std::wstring& text) { selections.emplace_back(number, text); });
    // Button events normally travel up to the parent, so a handler on the panel would count any
    // click the button let through.
    panel->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++parentClicks; });
    ShowFrame();
    EXPECT_EQ(button->GetName(), "button");
    ClickOn(button);
    EXPECT_EQ(clicks, 1);

    std::vector<gui::MenuContent> entries = {
        {.text = L"Sa&ve"}, {.separator = true}, {.text = L"Other"}};
    // From here on a click opens the menu instead of firing the clicked handler, so clicks stays
    // at 1 below.
    button->ConnectMenuContentRequest([&] { return entries; });
    // Created before the click, so it is ready when the menu opens.
    MenuDriver driver(button, 2);
    ClickOn(button);
    ASSERT_TRUE(PumpUntil([&] { return !selections.empty(); }));
    // The separator is one of the three items but takes neither an id nor a number: the ids run
    // 6384, 6385 across it, and "Other" is item 2 in the menu yet is reported as number 1.
    ASSERT_EQ(driver.Items().size(), 3u);
    EXPECT_EQ(driver.Items()[0].id, 6384);
    EXPECT_EQ(driver.Items()[0].label, "Sa&ve");  // "&" marks a mnemonic here
    EXPECT_EQ(driver.Items()[2].id, 6385);
    EXPECT_EQ(selections[0], std::make_pair(1, std::wstring(L"Other")));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(parentClicks, 0);
}

class DropdownButtonTest : public FrameTest {
protected:
    // Builds the dropdown button between two plain buttons, in the order in which Tab is to visit
    // them, and records its events. The handlers sit on the panel, so they also show that the
    // events reach the parent.
    wxBitmapDropdownButton* Add(const std::vector<gui::MenuContent>& entries) {
        before = new wxButton(panel, wxID_ANY, "before");
        sizer->Add(before, 0, wxALL, 4);
        auto* control = new wxBitmapDropdownButton(panel, 4711, Image(L"transfer_n.png"),
                                                   Image(L"dropdown_arrow_n.png"), entries);
        control->SetBitmapsHover(Image(L"transfer_o.png"), Image(L"dropdown_arrow_o.png"));
        sizer->Add(control, 0, wxALL, 4);
        after = new wxButton(panel, wxID_ANY, "after");
        sizer->Add(after, 0, wxALL, 4);
        panel->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { buttonIds.push_back(e.GetId()); });
        panel->Bind(wxEVT_BITMAP_DROPDOWN_CLICKED,
                    [this](wxBitmapDropdownCommandEvent& e) { arrowIds.push_back(e.GetId()); });
        panel->Bind(wxEVT_BITMAP_DROPDOWN_MENU,
                    [this](wxBitmapDropdownMenuEvent& e) { values.push_back(e.GetValue()); });
        return control;
    }

    wxButton* before = nullptr;
    wxButton* after = nullptr;
    std::vector<int> buttonIds, arrowIds, values;
};

TEST_F(DropdownButtonTest, MainPartClicksAsTheWholeControlAndAnArrowWithoutEntriesSaysSo) {
    wxBitmapDropdownButton* control = Add({});
    ShowFrame();
    ClickOn(control->GetMainPart());
    // The main part is a window of its own, but its click carries the id given to the whole
    // control.
    EXPECT_EQ(buttonIds, std::vector<int>{4711});
    ClickOn(control->GetArrowPart());
    ClickOn(control->GetArrowPart());
    // With no entries there is no menu to open, so every arrow click is reported as an event, and
    // none of them counts as a click on the main part.
    EXPECT_EQ(arrowIds, (std::vector<int>{4711, 4711}));
    EXPECT_EQ(buttonIds.size(), 1u);
}

TEST_F(DropdownButtonTest, AChosenEntryReportsItsOwnerValue) {
    wxBitmapDropdownButton* control = Add(
        {{.text = L"A", .ownerValue = 7}, {.separator = true}, {.text = L"B", .ownerValue = 9}});
    ShowFrame();
    MenuDriver driver(control, 2);
    ClickOn(control->GetArrowPart());
    ASSERT_TRUE(PumpUntil([&] { return !values.empty(); }));
    // The event carries the ownerValue given with the entry, here 9 for "B", rather than its
    // position or menu id.
    EXPECT_EQ(values, std::vector<int>{9});
    EXPECT_EQ(driver.Items()[0].id, 6343);
    // An arrow that opens a menu does not also report a click.
    EXPECT_TRUE(arrowIds.empty());
}

TEST_F(DropdownButtonTest, TabWalksThroughBothPartsEachWay) {
    wxBitmapDropdownButton* control = Add({});
    ShowFrame();
    before->SetFocus();
    // Lets the focus arrive before the first Tab, which moves on from wherever the focus is.
    guitest::Settle();
    const std::vector<wxWindow*> forward = {control->GetMainPart(), control->GetArrowPart(), after};
    for (wxWindow* expected : forward) {
        Key(WXK_TAB);
        EXPECT_EQ(wxWindow::FindFocus(), expected);
    }
    const std::vector<wxWindow*> backward = {control->GetArrowPart(), control->GetMainPart(),
                                             before};
    for (wxWindow* expected : backward) {
        Key(WXK_TAB, wxMOD_SHIFT);
        EXPECT_EQ(wxWindow::FindFocus(), expected);
    }
}

TEST_F(DropdownButtonTest, ThePointerOverEitherPartHighlightsBoth) {
    wxBitmapDropdownButton* control = Add({});
    ShowFrame();
    const wxColour hover(0x2f, 0x80, 0xed);  // the face of the pointer-over images
    // Waits up to two seconds for the colour, since the repaint follows the pointer's move through
    // the event loop.
    const auto lit = [&](wxWindow* part) {
        return PumpUntil([&] { return guitest::ShowsColour(part, hover); },
                         std::chrono::seconds(2));
    };
    // Makes sure the colour is absent at first; otherwise finding it later would prove nothing.
    EXPECT_FALSE(guitest::ShowsColour(control->GetArrowPart(), hover));
    MoveTo(control->GetMainPart());
    EXPECT_TRUE(lit(control->GetMainPart()));
    EXPECT_TRUE(lit(control->GetArrowPart()));
    // Passing from one part to the other leaves the first, yet that part has to stay highlighted
    // too.
    MoveTo(control->GetArrowPart());
    EXPECT_TRUE(lit(control->GetMainPart()));
    EXPECT_TRUE(lit(control->GetArrowPart()));
    MoveTo(before);
    // Both parts must have lost the colour at the same moment, so one that stays lit fails the
    // test.
    EXPECT_TRUE(PumpUntil(
        [&] {
            return !guitest::ShowsColour(control->GetMainPart(), hover) &&
                   !guitest::ShowsColour(control->GetArrowPart(), hover);
        },
        std::chrono::seconds(2)));
}

}  // namespace
