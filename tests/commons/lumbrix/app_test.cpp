#include "lumbrix/app.h"

#include <fstream>

#include <boost/exception/get_error_info.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumbrix/lumbrixexception.h"
#include "platform/com/comerror.h"
#include "platform/com/inprocessobjecttable.h"
#include "platform/com/itemnamemap.h"
#include "platform/com/taskallocator.h"
#include "support/scopedenv.h"
#include "support/scriptedappremote.h"
#include "support/tempdir.h"
#include "support/temphome.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

class AppTest : public testing::Test {
protected:
    std::unique_ptr<lumbrix::App> NewApp() {
        return std::make_unique<lumbrix::App>(module_.Path(), table_);
    }
    void WriteAppSettings(const std::string& content) {
        std::ofstream(module_.Path() / "appsettings.dat") << content;
    }
    std::filesystem::path UserFile(const std::string& name) const {
        return home_.DataHome() / name / "addinconfig.dat";
    }
    void Publish(const wchar_t* itemName, com::IUnknown* object) {
        std::uint32_t cookie = 0;
        ASSERT_EQ(table_->Register(itemName, object, &cookie), com::S_OK);
    }

    testsupport::TempHome home_;
    testsupport::TempDir module_;
    std::shared_ptr<com::InProcessObjectTable> table_ =
        std::make_shared<com::InProcessObjectTable>();
};

TEST_F(AppTest, WithoutAppSettingsUsesTheDefaultNameAndBuiltInTexts) {
    auto app = NewApp();
    EXPECT_EQ(app->GetApplicationName(), L"Dialcraft+ Developer Build");
    EXPECT_EQ(app->GetUserSettings()->Path(), UserFile("Dialcraft+ Developer Build"));
    EXPECT_EQ(app->GetText(106), L"%1% is not running. Please start %1% and try again");
    EXPECT_EQ(app->GetText(101), L"Call: \"%1%\"");
    EXPECT_EQ(app->GetText(108), L"    using ");
    EXPECT_EQ(app->GetText(99), L"<Unknown string>");
    EXPECT_FALSE(std::filesystem::exists(UserFile("Dialcraft+ Developer Build")));
}

TEST_F(AppTest, ReadsTheProgramNameAndAnEmptyNameCountsAsMissing) {
    WriteAppSettings("[general]\napplicationname=Dialcraft\nvendorname=Orlisk\n");
    EXPECT_EQ(NewApp()->GetApplicationName(), L"Dialcraft");
    EXPECT_TRUE(std::filesystem::is_directory(UserFile("Dialcraft").parent_path()));
    WriteAppSettings("[general]\napplicationname=\n");
    EXPECT_EQ(NewApp()->GetApplicationName(), L"Dialcraft+ Developer Build");
}

TEST_F(AppTest, RefusesANameThatWouldLeaveTheDataFolder) {
    for (const char* name : {"..", "../../elsewhere", "a/b", "."}) {
        WriteAppSettings(std::string("[general]\napplicationname=") + name + "\n");
        try {
            NewApp();
            ADD_FAILURE() << "accepted " << name;
        } catch (const lumbrix::LumbrixException& error) {
            EXPECT_EQ(lumbrix::MessageOf(error), "Can't CreateDirectory");
        }
    }
}

TEST_F(AppTest, UnusableDataFolderFailsConstructionWithCreateDirectory) {
    // A file where the data folder should be stops even root from making the sub-folder.
    const auto blocker = module_.Path() / "not-a-folder";
    std::ofstream(blocker) << "x";
    testsupport::ScopedEnv env;
    env.Set("XDG_DATA_HOME", blocker.string());
    try {
        NewApp();
        FAIL() << "no exception";
    } catch (const lumbrix::LumbrixException& error) {
        EXPECT_THAT(lumbrix::DiagnosticText(error), testing::HasSubstr("Can't CreateDirectory"));
        EXPECT_EQ(*boost::get_error_info<lumbrix::err_code>(error), ENOTDIR);
    }
}

TEST_F(AppTest, UpdatedTextsAreSavedAndSurviveARestart) {
    {
        auto app = NewApp();
        EXPECT_FALSE(app->UpdateTexts({{106, app->GetText(106)}}));
        EXPECT_FALSE(std::filesystem::exists(UserFile("Dialcraft+ Developer Build")));
        EXPECT_TRUE(app->UpdateTexts({{106, L"%1% schl\u00e4ft \U0001F634"}, {120, L"new"}}));
        EXPECT_FALSE(app->UpdateTexts({{106, L"%1% schl\u00e4ft \U0001F634"}}));
    }
    std::ifstream file(UserFile("Dialcraft+ Developer Build"));
    const std::string content((std::istreambuf_iterator<char>(file)), {});
    EXPECT_THAT(content, testing::HasSubstr("106=%1% schl\xc3\xa4"
                                            "ft \xf0\x9f\x98\xb4\n"));
    EXPECT_THAT(content, testing::HasSubstr("100=Click to launch %1%\n"));
    auto restarted = NewApp();
    EXPECT_EQ(restarted->GetText(106), L"%1% schl\u00e4ft \U0001F634");
    // Only the built-in ids are loaded from the cache.
    EXPECT_EQ(restarted->GetText(120), L"<Unknown string>");
}

TEST_F(AppTest, TextsThatCannotBeSavedRaiseTheSettingsError) {
    auto app = NewApp();
    EXPECT_THROW(app->UpdateTexts({{100, L"line\nbreak"}}), lumbrix::LumbrixException);
}

TEST_F(AppTest, FindsTheProgramOnlyUnderItsExactName) {
    auto app = NewApp();
    auto found = app->FindAppRemote();
    EXPECT_FALSE(found.remote);
    EXPECT_FALSE(found.signedIn);

    com::ComPtr<testsupport::ScriptedAppRemote> program(new testsupport::ScriptedAppRemote());
    Publish(L"OrliskDialcraft-{4D2A4A16-C36E-42C4-8B2E-332ECD75DC35}",
            static_cast<com::IAppRemote*>(program.Get()));
    EXPECT_FALSE(app->FindAppRemote().remote);

    Publish(com::kAppRemoteItemName, static_cast<com::IAppRemote*>(program.Get()));
    found = app->FindAppRemote();
    EXPECT_TRUE(found.remote);
    EXPECT_FALSE(found.signedIn);
    program->SetSignedIn(true);
    EXPECT_TRUE(app->FindAppRemote().signedIn);
}

TEST_F(AppTest, FetchesTextsAndPlacesAndFreesWhatItReceived) {
    com::TaskAllocatorAudit audit;
    auto app = NewApp();
    com::ComPtr<testsupport::ScriptedAppRemote> program(new testsupport::ScriptedAppRemote());
    program->SetSignedIn(true);
    program->SetTexts({{100, L"Start %1%"}, {104, L"Failed"}});
    program->SetPlaces({{L"soft", L"PC", L"sip:a@b"}});
    Publish(com::kAppRemoteItemName, static_cast<com::IAppRemote*>(program.Get()));

    const auto found = app->FindAppRemote();
    ASSERT_TRUE(found.signedIn);
    EXPECT_TRUE(app->FetchTexts(found.remote));
    EXPECT_FALSE(app->FetchTexts(found.remote));
    EXPECT_EQ(app->GetText(100), L"Start %1%");
    EXPECT_THAT(app->FetchAnswerPlaces(found.remote),
                ElementsAre(lumbrix::AnswerPlace{L"soft", L"PC", L"sip:a@b"}));

    program->SetSignedIn(false);
    try {
        app->FetchAnswerPlaces(found.remote);
        FAIL() << "no exception";
    } catch (const com::_com_error& error) {
        EXPECT_EQ(error.Error(), com::E_FAIL);
    }
    EXPECT_THAT(audit.Faults(), IsEmpty());
}

TEST_F(AppTest, ProgramWithoutTextsKeepsTheCurrentOnes) {
    auto app = NewApp();
    com::ComPtr<testsupport::ScriptedAppRemoteWithoutTexts> program(
        new testsupport::ScriptedAppRemoteWithoutTexts());
    Publish(com::kAppRemoteItemName, static_cast<com::IAppRemote*>(program.Get()));
    EXPECT_FALSE(app->FetchTexts(app->FindAppRemote().remote));
    EXPECT_EQ(app->GetText(105), L"Can't place call");
}

}  // namespace
