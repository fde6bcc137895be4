#include "lumbrix/settings.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/exception/get_error_info.hpp>

#include "lumbrix/lumbrixexception.h"
#include "support/tempdir.h"

namespace {

class SettingsTest : public testing::Test {
protected:
    std::filesystem::path File() const { return dir_.Path() / "addinconfig.dat"; }
    std::string Content() const {
        std::ifstream in(File(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void WriteRaw(const std::string& content) {
        std::ofstream(File(), std::ios::binary) << content;
    }

    testsupport::TempDir dir_;
    lumbrix::Settings settings_{File()};
};

struct IntCase {
    const char* stored;
    bool found;
    int value;
};

class SettingsIntTest : public SettingsTest, public testing::WithParamInterface<IntCase> {};

TEST_P(SettingsIntTest, ParsesOnlyWholeDecimalIntegers) {
    WriteRaw(std::string("[bar]\nv=") + GetParam().stored + "\n");
    int value = 0;
    EXPECT_EQ(settings_.GetInt(L"bar", L"v", 77, value), GetParam().found);
    EXPECT_EQ(value, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SettingsIntTest,
    testing::Values(IntCase{"12", true, 12}, IntCase{"-12", true, -12}, IntCase{"+12", true, 12},
                    IntCase{"-2147483648", true, INT32_MIN}, IntCase{"2147483647", true, INT32_MAX},
                    IntCase{"2147483648", false, 77}, IntCase{"-2147483649", false, 77},
                    IntCase{"12abc", false, 77}, IntCase{" 12", false, 77},
                    IntCase{"12 ", false, 77}, IntCase{"+", false, 77}, IntCase{"+-1", false, 77},
                    IntCase{"", false, 77}, IntCase{"0x10", false, 77}));

TEST_F(SettingsTest, TextOutsideAsciiRoundTripsAsUtf8) {
    const std::wstring text = L"Gr\u00fc\u00dfe \u4f60\u597d \U0001F600";
    settings_.SetString(L"stringresources", L"100", text);
    std::wstring read;
    EXPECT_TRUE(settings_.GetString(L"stringresources", L"100", L"", read));
    EXPECT_EQ(read, text);
    EXPECT_EQ(Content(),
              "[stringresources]\n100=Gr\xc3\xbc\xc3\x9f"
              "e \xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80\n");
}

TEST_F(SettingsTest, MissingOrEmptyValuesYieldTheDefault) {
    std::wstring value;
    EXPECT_FALSE(settings_.GetString(L"general", L"applicationname", L"fallback", value));
    EXPECT_EQ(value, L"fallback");
    WriteRaw("[general]\napplicationname=\n");
    value = L"kept";
    EXPECT_FALSE(settings_.GetString(L"general", L"applicationname", value));
    EXPECT_EQ(value, L"kept");
}

TEST_F(SettingsTest, LongValuesReadBackCut) {
    settings_.SetString(L"s", L"k", std::wstring(500, L'x'));
    std::wstring value;
    EXPECT_TRUE(settings_.GetString(L"s", L"k", L"", value));
    EXPECT_EQ(value, std::wstring(399, L'x'));
}

TEST_F(SettingsTest, WritesReplaceKeysInPlaceAndKeepOtherLines) {
    WriteRaw("; comment\n[Commandbar/explorer]\r\nvisible=1\ntop=5\n\n[other]\nvisible=3\n");
    settings_.SetInt(L"commandbar/explorer", L"VISIBLE", 0);
    settings_.SetInt(L"commandbar/explorer", L"left", -40);
    settings_.SetString(L"new", L"k", L"v=w");
    EXPECT_EQ(Content(),
              "; comment\n[Commandbar/explorer]\nVISIBLE=0\ntop=5\nleft=-40\n\n[other]\nvisible=3\n"
              "[new]\nk=v=w\n");
    int visible = -1;
    EXPECT_TRUE(settings_.GetInt(L"other", L"visible", visible));
    EXPECT_EQ(visible, 3);
}

TEST_F(SettingsTest, RefusesTextThatWouldAddKeysOrSections) {
    settings_.SetString(L"s", L"k", L"safe");
    const std::wstring nul(L"a\0b", 3);
    const std::pair<std::wstring, std::wstring> names[] = {
        {L"s", L"k"}, {L"s]\n[x", L"k"}, {L"s", L"k=1"}, {L"s", L"[x]"}, {L"s", L" "}};
    for (const auto& [section, key] : names) {
        for (const std::wstring& value : {std::wstring(L"x\ny=1"), std::wstring(L"x\r[z]"), nul}) {
            try {
                settings_.SetString(section, key, value);
                ADD_FAILURE() << "accepted a line break or NUL";
            } catch (const lumbrix::LumbrixException& error) {
                EXPECT_EQ(lumbrix::MessageOf(error), "Can't WritePrivateProfileString");
            }
        }
    }
    EXPECT_EQ(Content(), "[s]\nk=safe\n");
}

TEST_F(SettingsTest, HostileFilesReadAsDefaultsWithoutHarm) {
    const std::string files[] = {
        std::string("\xff\xfe\x00[s]\x00k=\x80\x81", 12),
        "[s\nk=1\n",
        "k=1\n[s]\n=2\n[s]]\nk\n",
        "[s]\nk=" + std::string(3 << 20, 'a'),
        std::string(1000, '['),
    };
    for (const std::string& content : files) {
        WriteRaw(content);
        std::wstring value;
        settings_.GetString(L"s", L"k", L"d", value);
        EXPECT_LE(value.size(), 399u);
        int number = 0;
        EXPECT_FALSE(settings_.GetInt(L"s", L"k", 5, number));
        EXPECT_EQ(number, 5);
    }
}

TEST_F(SettingsTest, UnwritableFileThrowsWithTheSystemError) {
    lumbrix::Settings settings(dir_.Path() / "missing" / "addinconfig.dat");
    try {
        settings.SetString(L"s", L"k", L"v");
        FAIL() << "no exception";
    } catch (const lumbrix::LumbrixException& error) {
        EXPECT_EQ(lumbrix::MessageOf(error), "Can't WritePrivateProfileString");
        EXPECT_THAT(lumbrix::DiagnosticText(error), testing::HasSubstr("inifile.cpp"));
        EXPECT_EQ(*boost::get_error_info<lumbrix::err_code>(error), ENOENT);
    }
}

}  // namespace
