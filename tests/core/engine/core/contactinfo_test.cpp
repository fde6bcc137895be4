#include "engine/core/contactinfo.h"

#include <gtest/gtest.h>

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
