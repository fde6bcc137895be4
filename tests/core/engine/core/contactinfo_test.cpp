#include "engine/core/contactinfo.h"

#include <gtest/gtest.h>

#include "engine/core/store/contact.h"

namespace {

using Numbers = std::vector<mdl::ContactInfo::PhoneEntry>;

TEST(ContactInfo, PreferredNumberTakesTheFirstKnownInOrder) {
    struct Case {
        const char* what;
        mdl::ContactInfo record;
        std::wstring expected;
    };
    auto with = [](auto change) {
        mdl::ContactInfo record;
        change(record);
        return record;
    };
    const std::vector<Case> cases{
        {"empty record", {}, L""},
        {"preferred wins", with([](auto& r) {
             r.preferredNumber = L"1";
             r.workNumbers = Numbers{{L"2", L""}};
         }),
         L"1"},
        {"work before mobile", with([](auto& r) {
             r.workNumbers = Numbers{{L"2", L""}};
             r.mobileNumbers = Numbers{{L"070", L""}};
         }),
         L"2"},
        {"first mobile", with([](auto& r) {
             r.mobileNumbers = Numbers{{L"070", L""}, {L"071", L""}};
         }),
         L"070"},
        {"mobile before home", with([](auto& r) {
             r.homeNumbers = Numbers{{L"3", L""}};
             r.mobileNumbers = Numbers{{L"070", L""}};
         }),
         L"070"},
        {"home before other", with([](auto& r) {
             r.otherNumbers = Numbers{{L"4", L""}};
             r.homeNumbers = Numbers{{L"3", L""}};
         }),
         L"3"},
        {"only the SIP address", with([](auto& r) { r.sipAddress = L"a@h"; }), L"a@h"},
        {"faxes never count", with([](auto& r) {
             r.workFaxNumbers = Numbers{{L"5", L""}};
             r.otherFaxNumbers = Numbers{{L"6", L""}};
         }),
         L""},
        {"empty first entry passes its list over", with([](auto& r) {
             r.workNumbers = Numbers{{L"", L""}, {L"123", L""}};
         }),
         L""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.record.GetPreferredNumber(), c.expected) << c.what;
}

}  // namespace

namespace {

TEST(ContactInfo, TakesEverythingTheContactSourceKnows) {
    mdl::store::Contact source;
    source.fullName = L"Carol Cox";
    source.fileAs = L"Cox, Carol";
    source.id = L"entry-17";
    source.title = L"Engineer";
    source.email3 = L"c3@example.com";
    source.photoType = L"image/png";
    source.photoData = "PNG";
    source.workNumbers.Add(L"123", L"");
    source.workNumbers.Add(L"456", L"desk");
    source.workNumbers.Add(L"123", L"again");  // a number is listed once
    source.homeFaxNumbers.Add(L"789", L"");
    const mdl::ContactInfo record(source);
    EXPECT_EQ(record.fullName, L"Carol Cox");
    EXPECT_EQ(record.fileAs, L"Cox, Carol");
    EXPECT_EQ(record.id, L"entry-17");
    EXPECT_EQ(record.title, L"Engineer");
    EXPECT_EQ(record.email3, L"c3@example.com");
    EXPECT_EQ(record.photoType, L"image/png");
    EXPECT_EQ(record.photoData, "PNG");
    ASSERT_EQ(record.workNumbers.size(), 2u);
    EXPECT_EQ(record.workNumbers[1].number, L"456");
    EXPECT_EQ(record.workNumbers[1].label, L"desk");
    ASSERT_EQ(record.homeFaxNumbers.size(), 1u);
    EXPECT_TRUE(record.photoAddress.empty());
    EXPECT_TRUE(record.fields.empty());
    EXPECT_TRUE(record.lastText.empty());
    EXPECT_EQ(record.GetPreferredNumber(), L"123");
}

}  // namespace
