#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/contacts/outlookfilters.h"

namespace {

using namespace mdl::outlook;

std::wstring NameClause(const std::wstring& property, const std::wstring& pattern) {
    return L"(" + property + L" LIKE '" + pattern + L"%')";
}

TEST(OutlookNameFilter, OneTermIsLookedForInEveryNameProperty) {
    EXPECT_EQ(BuildNameFilter(L"anna"),
              L"((urn:schemas:contacts:givenName LIKE 'anna%') OR (urn:schemas:contacts:cn LIKE "
              L"'anna%') OR (urn:schemas:contacts:sn LIKE 'anna%') OR "
              L"(urn:schemas:contacts:fullname LIKE 'anna%') OR (urn:schemas:contacts:nickname "
              L"LIKE 'anna%') OR (urn:schemas:contacts:o LIKE 'anna%') OR "
              L"(urn:schemas:contacts:fileasid LIKE 'anna%'))");
}

TEST(OutlookNameFilter, TwoWordsPairTheFirstWithTheRestInAnotherProperty) {
    const std::wstring filter = BuildNameFilter(L"anna maria  berg");
    EXPECT_EQ(filter.substr(0, filter.find(L") OR (") + 1),
              L"((urn:schemas:contacts:givenName LIKE 'anna%' AND (urn:schemas:contacts:cn LIKE "
              L"'maria berg%' OR urn:schemas:contacts:sn LIKE 'maria berg%' OR "
              L"urn:schemas:contacts:fullname LIKE 'maria berg%' OR urn:schemas:contacts:nickname "
              L"LIKE 'maria berg%' OR urn:schemas:contacts:o LIKE 'maria berg%' OR "
              L"urn:schemas:contacts:fileasid LIKE 'maria berg%'))");
}

// What is typed stays literal text: it can neither end the quoted pattern nor widen it.
TEST(OutlookNameFilter, TypedTextIsLiteral) {
    struct Case {
        std::wstring text;
        std::wstring pattern;
    };
    const Case cases[] = {
        {L"o'brien", L"o''brien"},
        {L"  anna  ", L"  anna  "},
        {L"50%_off[1]", L"50[%][_]off[[]1]"},
        {L"x')OR(1=1", L"x'')OR(1=1"},
    };
    for (const Case& c : cases) {
        const std::wstring filter = BuildNameFilter(c.text);
        EXPECT_EQ(filter.rfind(L"(" + NameClause(L"urn:schemas:contacts:givenName", c.pattern), 0),
                  0u)
            << filter;
        EXPECT_NE(filter.find(NameClause(L"urn:schemas:contacts:fileasid", c.pattern)),
                  std::wstring::npos)
            << filter;
    }
}

TEST(OutlookNumberFilter, LooksForTheLastSevenDialCharactersInEveryNumberProperty) {
    // Anything may stand between them: a stored number is written as its owner wrote it.
    EXPECT_EQ(
        BuildNumberFilter(L"+49 (30) 123-4567"),
        L"(urn:schemas:contacts:officetelephonenumber LIKE '%1%2%3%4%5%6%7' OR "
        L"\"urn:schemas:contacts:office2telephonenumber\" LIKE '%1%2%3%4%5%6%7' OR "
        L"\"http://schemas.microsoft.com/mapi/proptag/0x3a1a001f\" LIKE '%1%2%3%4%5%6%7' OR "
        L"\"http://schemas.microsoft.com/mapi/proptag/0x3a1c001f\" LIKE '%1%2%3%4%5%6%7' OR "
        L"\"urn:schemas:contacts:homePhone\" LIKE '%1%2%3%4%5%6%7' OR "
        L"\"urn:schemas:contacts:homephone2\" "
        L"LIKE '%1%2%3%4%5%6%7' OR \"urn:schemas:contacts:othermobile\" LIKE '%1%2%3%4%5%6%7' OR "
        L"\"urn:schemas:contacts:callbackphone\" LIKE '%1%2%3%4%5%6%7' OR "
        L"\"urn:schemas:contacts:otherTelephone\" LIKE '%1%2%3%4%5%6%7' OR "
        L"\"urn:schemas:contacts:organizationmainphone\" LIKE '%1%2%3%4%5%6%7')");
}

TEST(OutlookNumberFilter, UsesOnlyTheNumbersDialCharacters) {
    struct Case {
        std::wstring number;
        std::wstring pattern;  // empty: no filter at all
    };
    const Case cases[] = {
        {L"12345", L"'%1%2%3%4%5'"},
        {L"+4930123456789", L"'%3%4%5%6%7%8%9'"},
        {L"1' OR '1'='1", L"'%1%O%R%1%1'"},
        {L"%_", L""},
        {L"", L""},
    };
    for (const Case& c : cases) {
        const std::wstring filter = BuildNumberFilter(c.number);
        if (c.pattern.empty()) {
            EXPECT_EQ(filter, L"");
            continue;
        }
        EXPECT_EQ(
            filter.rfind(L"(urn:schemas:contacts:officetelephonenumber LIKE " + c.pattern + L" OR ",
                         0),
            0u)
            << filter;
    }
}

TEST(OutlookNumberMatch, ShortNumbersMatchWholeLongOnesByTheirLastFive) {
    struct Case {
        std::wstring number;
        std::wstring stored;
        bool matches;
    };
    const Case cases[] = {
        {L"12345", L"1-23 45", true},
        {L"12345", L"012345", false},
        {L"0301234567", L"+49 30 1234567", true},
        {L"0301234567", L"999 99934567", true},
        {L"0301234567", L"1234567", false},
        {L"0301234567", L"+49 30 1234568", false},
        {L"", L"12345", false},
        {L"12345", L"", false},
        {L"+46 70-123 45 67", L"+46 (0)70 1234567", true},
        {L"+46 70-123 45 67", L"0701234567", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumberMatches(c.number, c.stored), c.matches) << c.number << L" / " << c.stored;
    }
}

TEST(OutlookContacts, FieldsAndNumbersArriveAsARecord) {
    mdl::OutlookContact in;
    in.EntryId = L"e1";
    in.FullName = L"Anna Berg";
    in.FirstName = L"Anna";
    in.LastName = L"Berg";
    in.MobileTelephoneNumber = L"+46 70 1234567";
    in.Home2TelephoneNumber = L"+46 8 7654321";
    in.PrimaryTelephoneNumber = L"+46 8 1111111";
    in.MailingAddressState = L"Uppland";
    in.Email3Address = L"anna@example.com";
    const mdl::store::Contact out = ToContact(in);
    EXPECT_EQ(out.id, L"e1");
    EXPECT_EQ(out.givenName, L"Anna");
    EXPECT_EQ(out.familyName, L"Berg");
    EXPECT_EQ(out.preferredNumber, L"+46 8 1111111");
    EXPECT_EQ(out.region, L"Uppland");
    EXPECT_EQ(out.email3, L"anna@example.com");
    ASSERT_EQ(out.mobileNumbers.Entries().size(), 1u);
    EXPECT_EQ(out.mobileNumbers.Entries()[0].first, L"+46 70 1234567");
    ASSERT_EQ(out.homeNumbers.Entries().size(), 1u) << "an empty value is kept";
    EXPECT_EQ(out.homeNumbers.Entries()[0].first, L"");
    EXPECT_TRUE(out.homeFaxNumbers.Entries().empty());

    // Only a number the record carries makes it a match: the second one matched the mail
    // client's filter through its second home number, which the record leaves out.
    mdl::OutlookContact other = in;
    other.EntryId = L"e2";
    other.MobileTelephoneNumber.clear();
    other.PrimaryTelephoneNumber.clear();
    const auto kept = FilterContactsByNumber(L"+46701234567", {out, ToContact(other)});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id, L"e1");
    EXPECT_TRUE(FilterContactsByNumber(L"087654321", {ToContact(other)}).empty());
}

}  // namespace
