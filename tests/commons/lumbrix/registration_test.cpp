#include "lumbrix/registration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/tempdir.h"

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

namespace {

const std::string kOffice = "HKEY_CURRENT_USER\\Software\\Microsoft\\Office";
const std::string kAddin = kOffice + "\\Outlook\\Addins\\Lumbrix.Connect.1";
const std::string kConnect = "HKEY_CLASSES_ROOT\\CLSID\\{399DD5A6-7262-4D34-9342-1F601E6B4EF2}";

class RegistrationTest : public testing::Test {
protected:
    testsupport::TempDir dir_;
    com::RegistryStore registry_{dir_.Path() / "registry.json"};
};

TEST_F(RegistrationTest, WritesTheAddinAndClassKeys) {
    ASSERT_EQ(lumbrix::RegisterModule(registry_, "/opt/dialcraft/liblumbrix.so"), com::S_OK);
    using Value = com::RegistryStore::Value;
    EXPECT_EQ(registry_.GetValue(kAddin, "LoadBehavior"), Value(std::uint32_t{3}));
    EXPECT_EQ(registry_.GetValue(kAddin, "CommandLineSafe"), Value(std::uint32_t{0}));
    EXPECT_EQ(registry_.GetValue(kAddin, "FriendlyName"),
              Value(std::string("Dialcraft Outlook Addin")));
    EXPECT_EQ(registry_.GetValue(kAddin, "Description"),
              Value(std::string("Dialcraft Outlook Addin")));
    EXPECT_TRUE(registry_.KeyExists(
        kOffice + "\\Common\\Smart Tag\\Recognizers\\{99282437-9DB7-4AFA-BE22-0619927CCBF8}"));
    EXPECT_TRUE(registry_.KeyExists(
        kOffice + "\\Common\\Smart Tag\\Actions\\{C6234B41-B77A-4CA2-BCA9-21A547E14CC1}"));
    EXPECT_EQ(registry_.GetValue(kConnect, ""), Value(std::string("Dialcraft+ Connect Class")));
    EXPECT_EQ(registry_.GetValue(kConnect + "\\InprocServer32", ""),
              Value(std::string("/opt/dialcraft/liblumbrix.so")));
    EXPECT_EQ(registry_.GetValue(kConnect + "\\InprocServer32", "ThreadingModel"),
              Value(std::string("Apartment")));
    EXPECT_EQ(registry_.GetValue(kConnect + "\\TypeLib", ""),
              Value(std::string("{0855988E-4175-4BC6-B609-7290127264DB}")));
    EXPECT_EQ(registry_.GetValue(kConnect + "\\ProgID", ""),
              Value(std::string("Lumbrix.Connect.1")));
    EXPECT_EQ(registry_.GetValue("HKEY_CLASSES_ROOT\\Lumbrix.Recognizer.1\\CLSID", ""),
              Value(std::string("{99282437-9DB7-4AFA-BE22-0619927CCBF8}")));
    EXPECT_EQ(registry_.GetValue("HKEY_CLASSES_ROOT\\Lumbrix.Action.1", ""),
              Value(std::string("Dialcraft+ Action Class")));
}

TEST_F(RegistrationTest, RegisteringTwiceLeavesOneCopyAndReplacesClassKeys) {
    registry_.SetValue(kConnect + "\\Stale", "", std::string("from an older version"));
    ASSERT_EQ(lumbrix::RegisterModule(registry_, "/old/liblumbrix.so"), com::S_OK);
    ASSERT_EQ(lumbrix::RegisterModule(registry_, "/new/liblumbrix.so"), com::S_OK);
    EXPECT_THAT(registry_.SubKeys(kConnect),
                UnorderedElementsAre("InprocServer32", "ProgID", "TypeLib"));
    EXPECT_EQ(registry_.GetValue(kConnect + "\\InprocServer32", ""),
              com::RegistryStore::Value(std::string("/new/liblumbrix.so")));
    EXPECT_THAT(registry_.SubKeys(kOffice + "\\Outlook\\Addins"), ElementsAre("Lumbrix.Connect.1"));
}

TEST_F(RegistrationTest, UnregisteringRemovesOnlyTheModulesKeys) {
    const std::string otherAddin = kOffice + "\\Outlook\\Addins\\Other.Addin";
    const std::string otherClass =
        "HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}";
    registry_.SetValue(otherAddin, "LoadBehavior", std::uint32_t{3});
    registry_.SetValue(otherClass, "", std::string("Other"));
    ASSERT_EQ(lumbrix::RegisterModule(registry_, "/opt/liblumbrix.so"), com::S_OK);
    ASSERT_EQ(lumbrix::UnregisterModule(registry_), com::S_OK);

    EXPECT_THAT(registry_.SubKeys(kOffice + "\\Outlook\\Addins"), ElementsAre("Other.Addin"));
    EXPECT_THAT(registry_.SubKeys("HKEY_CLASSES_ROOT\\CLSID"),
                ElementsAre("{11111111-2222-3333-4444-555555555555}"));
    EXPECT_THAT(registry_.SubKeys("HKEY_CLASSES_ROOT"), ElementsAre("CLSID"));
    // The smart-tag keys go, and with them the parents they alone kept.
    EXPECT_THAT(registry_.SubKeys(kOffice), ElementsAre("Outlook"));
    EXPECT_EQ(lumbrix::UnregisterModule(registry_), com::S_OK);
}

TEST_F(RegistrationTest, UnregisteringAloneLeavesAnEmptyClassesRoot) {
    ASSERT_EQ(lumbrix::RegisterModule(registry_, "/opt/liblumbrix.so"), com::S_OK);
    ASSERT_EQ(lumbrix::UnregisterModule(registry_), com::S_OK);
    EXPECT_FALSE(registry_.KeyExists("HKEY_CURRENT_USER\\Software"));
    EXPECT_TRUE(registry_.KeyExists("HKEY_CLASSES_ROOT\\CLSID"));
    EXPECT_THAT(registry_.SubKeys("HKEY_CLASSES_ROOT\\CLSID"), IsEmpty());
}

}  // namespace
