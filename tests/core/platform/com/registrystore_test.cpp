/*
 * Checks the registry kept in a JSON file: keys are paths separated by backslashes, and values are
 * numbers or strings with a name. Changes are made in memory and written by Save, and a new store
 * on the same file reads them back. Content that is not a registry, and paths with empty keys, are
 * refused with an exception.
 */
#include "platform/com/registrystore.h"

#include <sys/stat.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/tempdir.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

class RegistryStoreTest : public testing::Test {
protected:
    // The folder between does not exist at first, so Save has to make it; the test with the bad
    // files makes it itself.
    std::filesystem::path File() const { return dir_.Path() / "dialcraft" / "registry.json"; }

    testsupport::TempDir dir_;
};

TEST_F(RegistryStoreTest, KeepsKeysAndTypedValuesAcrossSave) {
    const std::string addin = "HKEY_CURRENT_USER\\Software\\Office\\Addins\\Lumbrix.Connect.1";
    {
        // The block ends this store before the next one opens the file, so what is read back can
        // come from the file alone.
        com::RegistryStore registry(File());
        registry.SetValue(addin, "LoadBehavior", std::uint32_t{3});
        registry.SetValue(addin, "FriendlyName", std::string("Dialcraft \u00e9 Addin"));
        // An empty name is a valid one: the key's default value.
        registry.SetValue(addin, "", std::string("default"));
        registry.CreateKey("HKEY_CLASSES_ROOT\\CLSID");
        registry.Save();
    }
    com::RegistryStore reread(File());
    EXPECT_EQ(reread.GetValue(addin, "LoadBehavior"), com::RegistryStore::Value(std::uint32_t{3}));
    EXPECT_EQ(reread.GetValue(addin, "FriendlyName"),
              com::RegistryStore::Value(std::string("Dialcraft \u00e9 Addin")));
    EXPECT_EQ(reread.GetValue(addin, ""), com::RegistryStore::Value(std::string("default")));
    EXPECT_FALSE(reread.GetValue(addin, "Missing"));
    EXPECT_THAT(reread.SubKeys("HKEY_CURRENT_USER\\Software\\Office\\Addins"),
                ElementsAre("Lumbrix.Connect.1"));
    EXPECT_TRUE(reread.KeyExists("HKEY_CLASSES_ROOT\\CLSID"));

    struct stat info {};
    ASSERT_EQ(stat(File().c_str(), &info), 0);
    // Read and write for the owner, nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RegistryStoreTest, DeletesAKeyWithEverythingBelowIt) {
    com::RegistryStore registry(File());
    registry.SetValue("HKEY_CLASSES_ROOT\\CLSID\\{A}\\InprocServer32", "", std::string("x"));
    registry.CreateKey("HKEY_CLASSES_ROOT\\CLSID\\{B}");
    registry.DeleteKey("HKEY_CLASSES_ROOT\\CLSID\\{A}");
    // Deleting a key that does not exist, under a parent that does not exist either, passes
    // without an error.
    registry.DeleteKey("HKEY_CLASSES_ROOT\\CLSID\\{Missing}\\Deeper");
    EXPECT_FALSE(registry.KeyExists("HKEY_CLASSES_ROOT\\CLSID\\{A}\\InprocServer32"));
    EXPECT_THAT(registry.SubKeys("HKEY_CLASSES_ROOT\\CLSID"), ElementsAre("{B}"));
    EXPECT_THAT(registry.SubKeys("HKEY_CLASSES_ROOT\\Nothing"), IsEmpty());
}

TEST_F(RegistryStoreTest, RefusesFilesThatAreNoRegistryWithTheirName) {
    std::filesystem::create_directories(File().parent_path());
    // An object cut short, a list with text after it, sound JSON of the wrong shape, and bytes
    // that are not text.
    for (const char* content :
         {"{", "[1, 2]x", "{\"HKEY_CURRENT_USER\": {\"bogus\": \"1\"}}", "\x01\xff\xfe garbage"}) {
        // The stream is a temporary: it replaces the old content and is closed at the end of the
        // statement, before the store reads the file.
        std::ofstream(File()) << content;
        try {
            com::RegistryStore registry(File());
            ADD_FAILURE() << "accepted: " << content;
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), testing::HasSubstr(File().string())) << content;
        }
    }
}

TEST_F(RegistryStoreTest, RefusesPathsWithEmptyKeys) {
    com::RegistryStore registry(File());
    EXPECT_THROW(registry.CreateKey(""), std::invalid_argument);
    // Unescaped, the path has two backslashes in a row, with an empty key between them.
    EXPECT_THROW(registry.CreateKey("HKEY_CLASSES_ROOT\\\\CLSID"), std::invalid_argument);
}

}  // namespace
