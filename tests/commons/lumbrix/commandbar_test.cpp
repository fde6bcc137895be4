#include "lumbrix/commandbar.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commandbar.h"
#include "commons/lumbrix/messageboxes.h"
#include "commons/lumbrix/pumpuntil.h"
#include "lumbrix/commandbarbutton.h"
#include "lumbrix/loadbuttonpicture.h"
#include "lumbrix/modulefolder.h"
#include "platform/com/comerror.h"
#include "platform/com/inprocessobjecttable.h"
#include "platform/com/itemnamemap.h"
#include "support/scriptedappremote.h"
#include "support/tempdir.h"
#include "support/temphome.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using lumbrixtest::PumpUntil;

using lumbrixtest::Shown;
using lumbrixtest::TakeShown;

using Program = testsupport::ScriptedAppRemote;
using Control = com::ComPtr<mailhost::BarControl>;

constexpr const wchar_t* kName = L"Dialcraft+ Developer Build";
const Shown kNotRunning{
    L"Dialcraft+ Developer Build is not running. Please start Dialcraft+ "
    L"Developer Build and try again",
    L"Can't place call"};
const Shown kRefused{L"An error occurred placing the call", L"Can't place call"};

struct Button {
    std::wstring tag, caption, style;
    bool operator==(const Button&) const = default;
};

void PrintTo(const Button& button, std::ostream* out) {
    *out << "(" << testing::PrintToString(button.tag) << ", "
         << testing::PrintToString(button.caption) << ", " << testing::PrintToString(button.style)
         << ")";
}

std::vector<Button> ButtonsOf(const Control& popup) {
    std::vector<Button> buttons;
    for (const auto& child : popup->Children()) {
        buttons.push_back(
            {child->Property(L"Tag"), child->Property(L"Caption"), child->Property(L"Style")});
    }
    return buttons;
}

std::vector<std::uint32_t> PixelsOf(com::IPicture* picture) {
    if (!picture) return {};
    int width = 0, height = 0;
    const std::uint32_t* pixels = nullptr;
    EXPECT_EQ(picture->GetSize(&width, &height), com::S_OK);
    EXPECT_EQ(picture->GetPixels(&pixels), com::S_OK);
    return std::vector<std::uint32_t>(pixels, pixels + width * height);
}

std::vector<std::uint32_t> PixelsOf(const std::string& file) {
    return PixelsOf(lumbrix::LoadButtonPicture(file).Get());
}

lumbrix::ContactRecord Contact(std::wstring fileAs) {
    lumbrix::ContactRecord record;
    record.FileAs = std::move(fileAs);
    return record;
}

// A window's bar in the mail client's own object model with the two pop-ups the call controls
// use, and the program published in this process.
class CommandBarTest : public testing::Test {
protected:
    CommandBarTest() {
        TakeShown();
        program_->SetSignedIn(true);
    }

    void Publish() {
        ASSERT_EQ(table_->Register(com::kAppRemoteItemName,
                                   static_cast<com::IAppRemote*>(program_.Get()), &cookie_),
                  com::S_OK);
    }
    std::unique_ptr<lumbrix::CommandBar> NewBar(std::wstring answerPlaceType = L"") {
        if (!answerPlaceType.empty()) {
            app_.GetUserSettings()->SetString(L"commandbar", L"answer_place_type", answerPlaceType);
        }
        bar_ = com::ComPtr<mailhost::CommandBar>(new mailhost::CommandBar(L"Dialcraft"));
        auto commandBar = std::make_unique<lumbrix::CommandBar>(app_);
        commandBar->Init(bar_.Get(), L"Dialcraft");
        numbers_ = bar_->Controls().at(1);
        places_ = bar_->Controls().at(2);
        return commandBar;
    }
    static com::HRESULT Click(const Control& popup, std::size_t index) {
        return popup->Children().at(index)->Click();
    }

    testsupport::TempHome home_;
    testsupport::TempDir module_;
    std::shared_ptr<com::InProcessObjectTable> table_ =
        std::make_shared<com::InProcessObjectTable>();
    lumbrix::App app_{module_.Path(), table_};
    com::ComPtr<mailhost::CommandBar> bar_;
    Control numbers_;
    Control places_;
    com::ComPtr<Program> program_{new Program};
    std::uint32_t cookie_ = 0;
};

TEST_F(CommandBarTest, InitPutsTheStatusButtonAndTwoPopupsOnAProtectedBar) {
    auto commandBar = NewBar();
    ASSERT_EQ(bar_->Controls().size(), 3u);
    const Control status = bar_->Controls()[0];
    EXPECT_EQ(status->Type(), 1);
    EXPECT_TRUE(status->Temporary());
    EXPECT_EQ(status->Property(L"Style"), L"1");
    EXPECT_EQ(status->Property(L"TooltipText"), std::wstring(L"Click to launch ") + kName);
    EXPECT_EQ(numbers_->Type(), 10);
    EXPECT_EQ(numbers_->Property(L"Visible"), L"1");
    EXPECT_EQ(places_->Type(), 10);
    EXPECT_EQ(places_->Property(L"Visible"), L"0");
    EXPECT_EQ(bar_->Property(L"Protection"), L"1");
    EXPECT_EQ(bar_->Property(L"Visible"), L"1");
}

TEST_F(CommandBarTest, TheStatusPictureFollowsTheSignInAndNumbersShowThePhone) {
    program_->SetSignedIn(false);
    Publish();
    auto commandBar = NewBar();
    const Control status = bar_->Controls()[0];
    const auto offline = PixelsOf("StatusOffline.bmp");
    const auto online = PixelsOf("StatusOnline.bmp");
    const auto statusMask = PixelsOf("StatusOnline_mask.bmp");
    EXPECT_EQ(PixelsOf(status->Picture()), offline);
    EXPECT_EQ(PixelsOf(status->Mask()), statusMask);

    // The picture object changes only when the sign-in does.
    const com::IPicture* shown = status->Picture();
    commandBar->UpdateState(false);
    EXPECT_EQ(status->Picture(), shown);
    program_->SetSignedIn(true);
    commandBar->UpdateState(false);
    EXPECT_EQ(PixelsOf(status->Picture()), online);
    EXPECT_EQ(PixelsOf(status->Mask()), statusMask);
    EXPECT_EQ(bar_->Property(L"Protection"), L"1");
    program_->SetSignedIn(false);
    EXPECT_TRUE(PumpUntil([&] { return PixelsOf(status->Picture()) == offline; }));

    program_->SetPlaces({{L"desk", L"Desk phone", L"sip:desk@lab"}});
    program_->SetSignedIn(true);
    commandBar->UpdateState(false);
    auto anna = Contact(L"Berg, Anna");
    anna.business = {{L"08-1234567", L""}};
    commandBar->SetContact(&anna);
    const Control number = numbers_->Children().at(0);
    EXPECT_EQ(PixelsOf(number->Picture()), PixelsOf("phone_small_n.bmp"));
    EXPECT_EQ(PixelsOf(number->Mask()), PixelsOf("phone_small_n_mask.bmp"));
    EXPECT_EQ(places_->Children().at(0)->Picture(), nullptr);
    EXPECT_EQ(bar_->Property(L"Protection"), L"1");
}

TEST_F(CommandBarTest, TheStatusButtonStartsTheProgramFromTheAddInsFolder) {
    // The add-in's folder is this test program's; a stand-in program there notes its start.
    const auto program = lumbrix::GetModuleFolder() / "dialcraft";
    const auto written = program.string() + ".new";
    std::ofstream(written) << "#!/bin/sh\necho \"$0\" > \"$HOME/started\"\n";
    std::filesystem::permissions(written, std::filesystem::perms::owner_all);
    std::filesystem::rename(written, program);

    auto commandBar = NewBar();
    ASSERT_EQ(bar_->Controls()[0]->Click(), com::S_OK);
    const auto started = home_.Home() / "started";
    EXPECT_TRUE(PumpUntil([&] {
        std::string line;
        std::getline(std::ifstream(started), line);
        return line == program.string();
    }));
    commandBar->Destroy();
    EXPECT_THAT(bar_->Controls(), IsEmpty());
}

TEST_F(CommandBarTest, ThePositionVisibilityAndChoiceComeBackWithTheNextBar) {
    program_->SetPlaces(
        {{L"desk", L"Desk phone", L"sip:desk@lab"}, {L"mobile", L"Mobile", L"sip:mobile@lab"}});
    Publish();
    auto commandBar = NewBar();
    const auto first = bar_;
    for (const auto& [name, value] : {std::pair{L"Position", L"3"},
                                      {L"RowIndex", L"2"},
                                      {L"Top", L"-40"},
                                      {L"Left", L"715"},
                                      {L"Visible", L"0"}}) {
        ASSERT_EQ(first->PutProperty(name, value), com::S_OK);
    }
    ASSERT_EQ(Click(places_, 1), com::S_OK);
    commandBar->Destroy();
    EXPECT_TRUE(first->Deleted());
    EXPECT_THAT(first->Controls(), IsEmpty());

    commandBar = NewBar();
    EXPECT_EQ(bar_->Property(L"Position"), L"3");
    EXPECT_EQ(bar_->Property(L"RowIndex"), L"2");
    EXPECT_EQ(bar_->Property(L"Top"), L"-40");
    EXPECT_EQ(bar_->Property(L"Left"), L"715");
    EXPECT_EQ(bar_->Property(L"Visible"), L"0");
    EXPECT_EQ(commandBar->AnswerPlaceType(), L"mobile");
    EXPECT_EQ(places_->Property(L"Caption"), L"Call with Mobile");
}

TEST_F(CommandBarTest, APositionNeverSavedLeavesTheBarWhereTheMailClientPutIt) {
    auto& settings = *app_.GetUserSettings();
    settings.SetInt(L"commandbar/Dialcraft", L"position", 4);
    settings.SetInt(L"commandbar/Dialcraft", L"position_was_saved", 0);
    auto commandBar = NewBar();
    EXPECT_EQ(bar_->Property(L"Position"), L"1");
    EXPECT_EQ(bar_->Property(L"Visible"), L"1");
}

TEST_F(CommandBarTest, NumberButtonsFollowTheKindsInOrderTaggedFromOne) {
    struct Case {
        const char* name;
        lumbrix::ContactRecord contact;
        std::vector<Button> buttons;
    };
    auto both = Contact(L"Berg, Anna");
    both.business = {{L"08-1234567", L""}};
    both.mobile = {{L"+46 70 123 45 67", L""}};
    auto same = Contact(L"Lind, Per");
    same.business = {{L"08-555 01 01", L""}};
    same.home = {{L"08-555 01 01", L""}};
    auto all = Contact(L"Ek, Eva");
    all.other = {{L"4", L""}};
    all.mobile = {{L"3", L""}};
    all.home = {{L"2", L""}};
    all.business = {{L"1", L""}};
    const std::vector<Case> cases = {
        {"business before mobile",
         both,
         {{L"1", L"08-1234567", L"3"}, {L"2", L"+46 70 123 45 67", L"3"}}},
        {"one number twice", same, {{L"1", L"08-555 01 01", L"3"}, {L"2", L"08-555 01 01", L"3"}}},
        {"every kind",
         all,
         {{L"1", L"1", L"3"}, {L"2", L"2", L"3"}, {L"3", L"3", L"3"}, {L"4", L"4", L"3"}}},
        {"no numbers", Contact(L"Nyström, Ola"), {}},
    };
    Publish();
    auto commandBar = NewBar();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        commandBar->SetContact(&c.contact);
        EXPECT_EQ(ButtonsOf(numbers_), c.buttons);
        EXPECT_EQ(numbers_->Property(L"Caption"), L"Call: \"" + c.contact.FileAs + L"\"");
        EXPECT_EQ(numbers_->Property(L"Enabled"), L"1");
    }
}

TEST_F(CommandBarTest, WithoutANamedContactThePopupAsksForOneAndIsDisabled) {
    Publish();
    auto commandBar = NewBar();
    EXPECT_EQ(numbers_->Property(L"Caption"), L"Call: <select a Contact>");
    EXPECT_EQ(numbers_->Property(L"Enabled"), L"0");

    auto anna = Contact(L"Berg, Anna");
    anna.mobile = {{L"070-1234567", L""}};
    commandBar->SetContact(&anna);
    commandBar->SetContact(&anna);
    EXPECT_EQ(ButtonsOf(numbers_).size(), 1u);

    // A contact without a name clears the contact; its buttons stay behind the disabled pop-up.
    const auto unnamed = Contact(L"");
    commandBar->SetContact(&unnamed);
    EXPECT_EQ(numbers_->Property(L"Caption"), L"Call: <select a Contact>");
    EXPECT_EQ(numbers_->Property(L"Enabled"), L"0");
    EXPECT_EQ(ButtonsOf(numbers_).size(), 1u);
}

TEST_F(CommandBarTest, ANumberButtonCallsItsCaptionAndAFailureIsShown) {
    struct Case {
        const char* name;
        bool published;
        bool signedIn;
        std::wstring number;
        std::vector<Shown> shown;
        std::size_t placed;
    };
    const std::vector<Case> cases = {
        {"signed in", true, true, L"08-1234567", {}, 1},
        {"refused number", true, true, L"", {kRefused}, 0},
        {"signed out", true, false, L"08-1234567", {kNotRunning}, 0},
        {"not running", false, true, L"08-1234567", {kNotRunning}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program_ = com::ComPtr<Program>(new Program);
        program_->SetSignedIn(true);
        if (c.published) Publish();
        auto commandBar = NewBar();
        auto contact = Contact(L"Berg, Anna");
        contact.business = {{c.number, L""}};
        commandBar->SetContact(&contact);
        program_->SetSignedIn(c.signedIn);

        EXPECT_EQ(Click(numbers_, 0), com::S_OK);
        EXPECT_EQ(TakeShown(), c.shown);
        EXPECT_EQ(program_->Placed().size(), c.placed);
        commandBar.reset();
        if (c.published) {
            ASSERT_EQ(table_->Revoke(cookie_), com::S_OK);
        }
    }
}

TEST_F(CommandBarTest, AChosenAnswerPlaceCarriesLaterCallsEvenWhenTheProgramDropsIt) {
    program_->SetPlaces(
        {{L"desk", L"Desk phone", L"sip:desk@lab"}, {L"mobile", L"Mobile", L"sip:mobile@lab"}});
    Publish();
    auto commandBar = NewBar();
    auto anna = Contact(L"Berg, Anna");
    anna.mobile = {{L"070-1234567", L""}};
    commandBar->SetContact(&anna);

    EXPECT_EQ(places_->Property(L"Visible"), L"1");
    EXPECT_EQ(places_->Property(L"Caption"), L"Call with Desk phone");
    EXPECT_THAT(ButtonsOf(places_), ElementsAre(Button{L"desk", L"Call with Desk phone", L"2"},
                                                Button{L"mobile", L"Call with Mobile", L"2"}));
    ASSERT_EQ(Click(numbers_, 0), com::S_OK);

    ASSERT_EQ(Click(places_, 1), com::S_OK);
    EXPECT_EQ(commandBar->AnswerPlaceType(), L"mobile");
    EXPECT_EQ(places_->Property(L"Caption"), L"Call with Mobile");
    ASSERT_EQ(Click(numbers_, 0), com::S_OK);

    program_->SetPlaces({{L"desk", L"Desk phone", L"sip:desk@lab"}});
    commandBar->UpdateState(false);
    EXPECT_EQ(places_->Property(L"Caption"), L"Call with Desk phone");
    ASSERT_EQ(Click(numbers_, 0), com::S_OK);

    const auto placed = program_->Placed();
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[0].answerPlace, L"");
    EXPECT_EQ(placed[1].answerPlace, L"mobile");
    EXPECT_EQ(placed[2].answerPlace, L"mobile");
    for (const auto& call : placed) EXPECT_EQ(call.number, L"070-1234567");
    EXPECT_THAT(TakeShown(), IsEmpty());
}

TEST_F(CommandBarTest, WithoutAnswerPlacesTheirPopupIsHiddenAndSignedOutBothAreDisabled) {
    program_->SetPlaces({{L"desk", L"Desk phone", L"sip:desk@lab"}});
    Publish();
    auto commandBar = NewBar(L"gone");
    EXPECT_EQ(places_->Property(L"Caption"), L"Call with Desk phone");
    EXPECT_EQ(places_->Property(L"Enabled"), L"1");

    program_->SetPlaces({});
    commandBar->UpdateState(false);
    EXPECT_EQ(places_->Property(L"Visible"), L"0");
    EXPECT_THAT(ButtonsOf(places_), IsEmpty());

    auto anna = Contact(L"Berg, Anna");
    anna.mobile = {{L"070-1234567", L""}};
    commandBar->SetContact(&anna);
    program_->SetSignedIn(false);
    commandBar->UpdateState(false);
    EXPECT_EQ(numbers_->Property(L"Enabled"), L"0");
    EXPECT_EQ(places_->Property(L"Enabled"), L"0");
}

TEST_F(CommandBarTest, TheBarFollowsTheProgramOnItsOwnUntilDestroyed) {
    program_->SetPlaces({{L"desk", L"Desk phone", L"sip:desk@lab"}});
    Publish();
    auto commandBar = NewBar();
    auto anna = Contact(L"Berg, Anna");
    anna.mobile = {{L"070-1234567", L""}};
    commandBar->SetContact(&anna);
    ASSERT_EQ(numbers_->Property(L"Enabled"), L"1");

    program_->SetSignedIn(false);
    EXPECT_TRUE(PumpUntil([&] { return numbers_->Property(L"Enabled") == L"0"; }));
    EXPECT_EQ(places_->Property(L"Enabled"), L"0");

    program_->SetSignedIn(true);
    program_->SetPlaces({{L"mobile", L"Mobile", L"sip:mobile@lab"}});
    EXPECT_TRUE(PumpUntil([&] { return places_->Property(L"Caption") == L"Call with Mobile"; }));
    EXPECT_EQ(numbers_->Property(L"Enabled"), L"1");

    // A bar that is gone no longer updates: its timer would reach freed memory.
    commandBar->Destroy();
    commandBar.reset();
    bool pastAnUpdate = false;
    g_timeout_add_seconds(
        6,
        [](gpointer past) {
            *static_cast<bool*>(past) = true;
            return G_SOURCE_REMOVE;
        },
        &pastAnUpdate);
    EXPECT_TRUE(PumpUntil([&] { return pastAnUpdate; }));
}

TEST_F(CommandBarTest, TheBarTakesItsButtonsAlongAndTheyStopListening) {
    program_->SetPlaces({{L"desk", L"Desk phone", L"sip:desk@lab"}});
    Publish();
    auto commandBar = NewBar();
    auto anna = Contact(L"Berg, Anna");
    anna.business = {{L"08-1234567", L""}};
    commandBar->SetContact(&anna);
    const Control number = numbers_->Children().at(0);
    const Control place = places_->Children().at(0);

    commandBar.reset();
    EXPECT_THAT(numbers_->Children(), IsEmpty());
    EXPECT_THAT(places_->Children(), IsEmpty());
    EXPECT_EQ(number->Click(), com::E_FAIL);
    EXPECT_EQ(place->Click(), com::E_FAIL);
    EXPECT_THAT(program_->Placed(), IsEmpty());
}

TEST_F(CommandBarTest, AButtonListensOnceAndOnlyToAButton) {
    const auto commandBar = NewBar();
    com::ICommandBarControls* rawControls = nullptr;
    ASSERT_EQ(numbers_->GetControls(&rawControls), com::S_OK);
    const auto controls = com::ComPtr<com::ICommandBarControls>::Attach(rawControls);
    com::ICommandBarControl* rawButton = nullptr;
    ASSERT_EQ(controls->Add(1, true, &rawButton), com::S_OK);
    const Control button(static_cast<mailhost::BarControl*>(rawButton));
    rawButton->Release();

    com::ComPtr<lumbrix::CommandBarButton> listener(new lumbrix::CommandBarButton);
    std::vector<std::pair<std::wstring, std::wstring>> heard;
    listener->ConnectClick([&](const std::wstring& tag, const std::wstring& caption) {
        heard.emplace_back(tag, caption);
    });
    listener->SetButton(button.Get());
    try {
        listener->SetButton(button.Get());
        ADD_FAILURE() << "a second button was taken";
    } catch (const com::_com_error& error) {
        EXPECT_EQ(error.Error(), com::E_FAIL);
    }
    com::ComPtr<lumbrix::CommandBarButton> other(new lumbrix::CommandBarButton);
    try {
        other->SetButton(numbers_.Get());
        ADD_FAILURE() << "a pop-up was taken as a button";
    } catch (const com::_com_error& error) {
        EXPECT_EQ(error.Error(), com::E_NOINTERFACE);
    }
    uint32_t cookie = 0;
    EXPECT_EQ(button->Advise(listener.Get(), &cookie), com::E_FAIL);

    ASSERT_EQ(button->Click(), com::S_OK);
    ASSERT_EQ(button->PutProperty(L"Tag", L"7"), com::S_OK);
    ASSERT_EQ(button->PutProperty(L"Caption", L"08-1234567"), com::S_OK);
    ASSERT_EQ(button->Click(), com::S_OK);
    EXPECT_THAT(heard, ElementsAre(std::pair<std::wstring, std::wstring>(L"", L""),
                                   std::pair<std::wstring, std::wstring>(L"7", L"08-1234567")));

    listener->Destroy();
    EXPECT_THAT(numbers_->Children(), IsEmpty());
}

}  // namespace
