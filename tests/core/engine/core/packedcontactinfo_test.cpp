#include "engine/core/packedcontactinfo.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Numbers = std::vector<mdl::ContactInfo::PhoneEntry>;

// Every field of a record in one flat list, lists with their sizes, so that two records compare
// field by field and a failure names the field.
std::vector<std::pair<std::string, std::wstring>> Flat(const mdl::ContactInfo& r) {
    std::vector<std::pair<std::string, std::wstring>> out{
        {"fullName", r.fullName},
        {"fileAs", r.fileAs},
        {"givenName", r.givenName},
        {"familyName", r.familyName},
        {"sipAddress", r.sipAddress},
        {"preferredNumber", r.preferredNumber},
        {"company", r.company},
        {"id", r.id},
        {"department", r.department},
        {"title", r.title},
        {"street", r.street},
        {"region", r.region},
        {"locality", r.locality},
        {"postalCode", r.postalCode},
        {"postOfficeBox", r.postOfficeBox},
        {"country", r.country},
        {"email", r.email},
        {"email2", r.email2},
        {"email3", r.email3},
        {"photoAddress", r.photoAddress},
        {"photoType", r.photoType},
        {"lastText", r.lastText},
        {"photoData", std::wstring(r.photoData.begin(), r.photoData.end())}};
    const std::pair<const char*, const Numbers*> lists[] = {
        {"work", &r.workNumbers},        {"home", &r.homeNumbers},
        {"mobile", &r.mobileNumbers},    {"other", &r.otherNumbers},
        {"workFax", &r.workFaxNumbers},  {"homeFax", &r.homeFaxNumbers},
        {"otherFax", &r.otherFaxNumbers}};
    for (const auto& [name, list] : lists) {
        out.emplace_back(name, std::to_wstring(list->size()));
        for (const auto& [number, label] : *list) {
            out.emplace_back(std::string(name) + ".number", number);
            out.emplace_back(std::string(name) + ".label", label);
        }
    }
    out.emplace_back("fields", std::to_wstring(r.fields.size()));
    for (const auto& [id, name, value] : r.fields) {
        out.emplace_back("field.id", id);
        out.emplace_back("field.name", name);
        out.emplace_back("field.value", value);
    }
    return out;
}

// Each field its own text, so that a text unpacked into another field shows.
mdl::ContactInfo EveryField() {
    mdl::ContactInfo r;
    int k = 0;
    for (std::wstring* text :
         {&r.fullName,        &r.fileAs,  &r.givenName, &r.familyName, &r.sipAddress,
          &r.preferredNumber, &r.company, &r.id,        &r.department, &r.title,
          &r.street,          &r.region,  &r.locality,  &r.postalCode, &r.postOfficeBox,
          &r.country,         &r.email,   &r.email2,    &r.email3,     &r.photoAddress,
          &r.photoType,       &r.lastText})
        *text = L"text " + std::to_wstring(++k);
    int n = 0;
    for (Numbers* list : {&r.workNumbers, &r.homeNumbers, &r.mobileNumbers, &r.otherNumbers,
                          &r.workFaxNumbers, &r.homeFaxNumbers, &r.otherFaxNumbers}) {
        *list = {{L"+46 8 " + std::to_wstring(++n), L"label " + std::to_wstring(n)},
                 {L"0" + std::to_wstring(++n), L""}};
    }
    r.fields = {{L"orlisk:field1", L"Room", L"4.12"}, {L"orlisk:field2", L"", L""}};
    r.photoData = std::string("\x89PNG\r\n\x1a\n\0\xff", 10);
    return r;
}

TEST(PackedContactInfo, UnpacksEveryFieldAsItWasPacked) {
    struct Case {
        const char* what;
        mdl::ContactInfo record;
    };
    const auto with = [](auto change) {
        mdl::ContactInfo record;
        change(record);
        return record;
    };
    const std::wstring unusual{L'\0',
                               L'å',
                               L'漢',
                               static_cast<wchar_t>(0x1F600),
                               static_cast<wchar_t>(0xD800),
                               static_cast<wchar_t>(0x7fffffff),
                               static_cast<wchar_t>(-1),
                               L'\x7f',
                               L'\x80'};
    const std::vector<Case> cases{
        {"empty record", {}},
        {"every field", EveryField()},
        {"a search's answer: names, id and two numbers", with([](auto& r) {
             r.fullName = L"Anna Kvarnberg";
             r.fileAs = L"Kvarnberg, Anna";
             r.givenName = L"Anna";
             r.familyName = L"Kvarnberg";
             r.id = L"m00025";
             r.workNumbers = Numbers{{L"+46 8 555 00025", L""}};
             r.mobileNumbers = Numbers{{L"+46 70 555 00025", L""}};
         })},
        {"no name, only later fields", with([](auto& r) {
             r.company = L"Acme";
             r.otherFaxNumbers = Numbers{{L"", L""}};
         })},
        {"empty list entries and custom fields keep their places", with([](auto& r) {
             r.homeNumbers = Numbers{{L"", L""}, {L"", L"x"}, {L"1", L""}};
             r.fields = {{L"", L"", L""}, {L"a", L"", L"b"}};
         })},
        {"characters outside ASCII, surrogates and values beyond Unicode", with([&](auto& r) {
             r.fullName = unusual;
             r.email3 = unusual + unusual;
             r.workNumbers = Numbers{{unusual, unusual}};
             r.fields = {{unusual, unusual, unusual}};
         })},
        {"long texts and picture", with([](auto& r) {
             r.street = std::wstring(200, L'ö');
             r.lastText = std::wstring(20000, L'z');
             r.photoData = std::string(70000, '\0');
         })},
    };
    for (const Case& c : cases) {
        const mdl::PackedContactInfo packed(c.record);
        EXPECT_EQ(Flat(packed.Unpack()), Flat(c.record)) << c.what;
        EXPECT_EQ(packed.GetFullName(), c.record.fullName) << c.what;
        // A copy is whole on its own.
        const mdl::PackedContactInfo copy = packed;
        EXPECT_EQ(Flat(copy.Unpack()), Flat(c.record)) << c.what;
    }
}

}  // namespace
