// The generated contacts folder of the benches and large tests: the same every run, every name
// different, and written as a fixture the mail client reads back whole.
#include "mailstore.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace {

TEST(MailStoreTest, AGeneratedFolderIsTheSameEveryRunAndReadsBackFromItsFile) {
    const mailhost::MailStore store = mailhost::MailStore::Generated(10000);
    ASSERT_EQ(store.Items().size(), 10000u);
    const auto& first = store.Items().front().properties;
    EXPECT_EQ(first.at(L"EntryID"), L"m00000");
    EXPECT_EQ(first.at(L"FullName"), L"Anna Mo");
    EXPECT_EQ(first.at(L"FileAs"), L"Mo, Anna");
    EXPECT_EQ(first.at(L"MobileTelephoneNumber"), L"+46 70 555 00000");
    EXPECT_EQ(store.Items().back().properties.at(L"FullName"), L"Maja Nyåker");

    std::vector<std::wstring> names;
    for (const auto& item : store.Items()) names.push_back(item.properties.at(L"FullName"));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());

    const testsupport::TempDir dir;
    store.Write(dir.Path() / "contacts.json");
    const auto read = mailhost::MailStore::FromFile(dir.Path() / "contacts.json");
    ASSERT_EQ(read.Items().size(), store.Items().size());
    for (std::size_t i = 0; i < store.Items().size(); ++i) {
        EXPECT_TRUE(read.Items()[i].contact);
        ASSERT_EQ(read.Items()[i].properties, store.Items()[i].properties) << i;
    }
}

TEST(MailStoreTest, WritingWhereNoFileCanBeIsAnErrorNamingTheFile) {
    const testsupport::TempDir dir;
    try {
        mailhost::MailStore::Generated(1).Write(dir.Path() / "missing" / "contacts.json");
        FAIL() << "written into a missing folder";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("missing/contacts.json"), std::string::npos)
            << error.what();
    }
}

}  // namespace
