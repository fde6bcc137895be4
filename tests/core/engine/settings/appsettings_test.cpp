#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/settings/appsettings.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct AppSettingsTest : ::testing::Test {
    testsupport::TempDir dir;
    fs::path installation = dir.Path() / "share/dialcraft/appsettings.dat";
    fs::path user = dir.Path() / "config/dialcraft/appsettings.dat";

    AppSettings Make() { return AppSettings({installation, user}); }
};

TEST_F(AppSettingsTest, WithoutFilesEveryGetterGivesItsDefault) {
    AppSettings settings = Make();
    EXPECT_EQ(settings.GetApplicationName(), L"Dialcraft+");
    EXPECT_EQ(settings.GetAsciiApplicationName(), L"Dialcraft+");
    EXPECT_EQ(settings.GetVendorName(), L"Orlisk");
    EXPECT_EQ(settings.GetConfigurationAddress(), L"");
    EXPECT_TRUE(settings.GetStrongEncryption());
    EXPECT_TRUE(settings.GetDefaultEnableCallControl());
    EXPECT_FALSE(settings.UseActivation());
    EXPECT_FALSE(settings.GetDefaultAnswerWithEnter());
    EXPECT_EQ(settings.GetValue(L"general/anything", L"d"), L"d");
    EXPECT_EQ(settings.GetLogFolder().filename(), "logs");
}

TEST_F(AppSettingsTest, TheUsersFileOverridesTheInstallationsAndTakesTheWrites) {
    WriteFile(installation,
              "[general]\napplicationname=Dialcraft Pro\nvendorname=Lab\n"
              "[configuration]\naddress=https://install.example\n");
    WriteFile(user, "[general]\nvendorname=Mine\n");
    const std::string before = ReadFile(installation);
    {
        AppSettings settings = Make();
        EXPECT_EQ(settings.GetApplicationName(), L"Dialcraft Pro");
        EXPECT_EQ(settings.GetVendorName(), L"Mine");
        EXPECT_TRUE(settings.SetConfigurationAddress(L"https://mine.example"));
        EXPECT_EQ(settings.GetConfigurationAddress(), L"https://mine.example");
    }
    EXPECT_EQ(ReadFile(installation), before) << "the installation's file is never written";
    EXPECT_NE(ReadFile(user).find("address=https://mine.example"), std::string::npos);
    EXPECT_EQ(Make().GetConfigurationAddress(), L"https://mine.example");
}

// As root, permission bits stop nothing: the user's folder is a regular file instead.
TEST_F(AppSettingsTest, AWriteThatCannotReachTheFileIsReportedAndLastsForTheRun) {
    WriteFile(dir.Path() / "config", "not a folder");
    AppSettings settings({installation, dir.Path() / "config/appsettings.dat"});
    EXPECT_FALSE(settings.SetDefaultSkin(L"dark"));
    EXPECT_EQ(settings.GetDefaultSkin(), L"dark");
}

TEST_F(AppSettingsTest, SwitchesAreOnOnlyForTheExactText) {
    struct Case {
        std::string file;
        bool strong, callControl, answerWithEnter;
    };
    const std::vector<Case> cases = {
        {"[configuration]\nstrongencryption=False\n", true, true, false},
        {"[configuration]\nstrongencryption=false\n", false, true, false},
        {"[general]\nenable-call-control=1\n", true, false, false},
        {"[general]\nenable-call-control=true\n", true, true, false},
        {"[defaults]\nanswer-with-enter=TRUE\n", true, true, false},
        {"[defaults]\nanswer-with-enter=true\n", true, true, true},
    };
    for (const auto& c : cases) {
        WriteFile(installation, c.file);
        AppSettings settings = Make();
        EXPECT_EQ(settings.GetStrongEncryption(), c.strong) << c.file;
        EXPECT_EQ(settings.GetDefaultEnableCallControl(), c.callControl) << c.file;
        EXPECT_EQ(settings.GetDefaultAnswerWithEnter(), c.answerWithEnter) << c.file;
    }
}

TEST_F(AppSettingsTest, OverridesForTheRunWinAndAreAnnounced) {
    WriteFile(installation,
              "[general]\napplicationname=FromFile\nasciiappname=fromfile\nuseActivation=true\n");
    AppSettings settings = Make();
    std::vector<std::wstring> heard;
    auto connection =
        settings.ConnectChanged([&](const std::wstring& key) { heard.push_back(key); });
    settings.SetApplicationNameOverride(L"Run");
    EXPECT_EQ(settings.GetApplicationName(), L"Run");
    EXPECT_EQ(settings.GetAsciiApplicationName(), L"Run");
    settings.SetUseActivation(L"yes");
    EXPECT_TRUE(settings.UseActivation()) << "an override other than true/false is ignored";
    settings.SetUseActivation(L"false");
    EXPECT_FALSE(settings.UseActivation());
    EXPECT_FALSE(settings.IsActivationHostFromCommandLine());
    settings.SetActivationHost(L"cmdline.example");
    EXPECT_TRUE(settings.IsActivationHostFromCommandLine());
    EXPECT_EQ(settings.GetActivationHost(), L"cmdline.example");
    EXPECT_EQ(heard, (std::vector<std::wstring>{L"general/useActivation", L"general/useActivation",
                                                L"general/activationHost"}));
}

TEST_F(AppSettingsTest, AHostInTheFileIsNotFromTheCommandLine) {
    WriteFile(installation, "[general]\nactivationHost=file.example\n");
    AppSettings settings = Make();
    settings.SetActivationHost(L"cmdline.example");
    EXPECT_FALSE(settings.IsActivationHostFromCommandLine());
    EXPECT_EQ(settings.GetActivationHost(), L"cmdline.example");
}

TEST_F(AppSettingsTest, ColoursAreThreeNumbersUpTo255) {
    using C = AppSettings::Colour;
    const C fallback{9, 9, 9};
    struct Case {
        std::string value;
        C expected;
    };
    const std::vector<Case> cases = {
        {"255,0,0", {255, 0, 0}}, {"255, 0, 0", fallback}, {"300,1,2,3", {1, 2, 3}},
        {"1,2", fallback},        {"1,2,3,", fallback},    {"10,\"20\",30", {10, 20, 30}},
        {"a,b,c", fallback},      {"-1,4,5,6", {4, 5, 6}},
    };
    std::string file = "[colours]\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        file += "c" + std::to_string(i) + "=" + cases[i].value + "\n";
    }
    WriteFile(installation, file);
    AppSettings settings = Make();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(settings.GetColour(L"c" + std::to_wstring(i), fallback), cases[i].expected)
            << cases[i].value;
    }
    EXPECT_EQ(settings.GetColour(L"absent", fallback), fallback);
}

}  // namespace
