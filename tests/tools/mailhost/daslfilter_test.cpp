#include "daslfilter.h"

#include <map>
#include <stdexcept>

#include <gtest/gtest.h>

#include "engine/contacts/outlookfilters.h"

namespace {

using Item = std::map<std::wstring, std::wstring>;

bool Matches(const std::wstring& filter, const Item& item) {
    return mailhost::DaslFilter(filter).Matches([&item](const std::wstring& property) {
        const auto found = item.find(property);
        return found == item.end() ? std::wstring() : found->second;
    });
}

const Item kAnna = {{L"urn:schemas:contacts:givenname", L"Anna"},
                    {L"urn:schemas:contacts:sn", L"Berg"},
                    {L"urn:schemas:contacts:cn", L"Anna Berg"},
                    {L"urn:schemas:contacts:o", L"50% Off_Shop [Lab]"},
                    {L"urn:schemas:contacts:officetelephonenumber", L"+46 8-123 45 67"},
                    {L"http://schemas.microsoft.com/mapi/proptag/0x3a1c001f", L"070 555 10 02"}};

TEST(DaslFilterTest, MatchesTheProgramsNameAndNumberFilters) {
    struct Case {
        const char* name;
        std::wstring filter;
        bool matches;
    };
    const Case cases[] = {
        {"first name", mdl::outlook::BuildNameFilter(L"ann"), true},
        {"case ignored", mdl::outlook::BuildNameFilter(L"ANNA"), true},
        {"first and last name", mdl::outlook::BuildNameFilter(L"anna berg"), true},
        {"last name then first", mdl::outlook::BuildNameFilter(L"berg anna"), true},
        {"other last name", mdl::outlook::BuildNameFilter(L"anna lind"), false},
        {"prefix only", mdl::outlook::BuildNameFilter(L"nna"), false},
        {"an escaped % matches itself", mdl::outlook::BuildNameFilter(L"50%"), true},
        {"an escaped % is no wildcard", mdl::outlook::BuildNameFilter(L"5%"), false},
        {"an escaped _ matches itself", L"(urn:schemas:contacts:o LIKE '50[%] off[_]%')", true},
        {"an escaped _ is no wildcard", L"(urn:schemas:contacts:o LIKE '50[%] off[_]shop[_]%')",
         false},
        {"an escaped bracket", L"(urn:schemas:contacts:o LIKE '%[[]lab]')", true},
        {"a quote in the name", mdl::outlook::BuildNameFilter(L"o'brien"), false},
        {"a number stored with separators", mdl::outlook::BuildNumberFilter(L"08 1234567"), true},
        {"a mobile number stored with blanks", mdl::outlook::BuildNumberFilter(L"0705551002"),
         true},
        {"another number", mdl::outlook::BuildNumberFilter(L"0705551003"), false},
        {"unquoted number property", L"(urn:schemas:contacts:officetelephonenumber LIKE '%45 67')",
         true},
        {"quoted property",
         L"(\"http://schemas.microsoft.com/mapi/proptag/0x3a1c001f\" LIKE '070%')", true},
        {"one-character wildcard", L"(urn:schemas:contacts:sn LIKE 'B_rg')", true},
        {"AND binds before OR",
         L"urn:schemas:contacts:sn LIKE 'x%' AND urn:schemas:contacts:cn LIKE 'x%' OR "
         L"urn:schemas:contacts:givenName LIKE 'anna'",
         true},
        {"a property the item lacks", L"(urn:schemas:contacts:nickname LIKE '%')", true},
        {"a property the item lacks, non-empty pattern",
         L"(urn:schemas:contacts:nickname LIKE 'a%')", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Matches(c.filter, kAnna), c.matches) << c.name;
}

TEST(DaslFilterTest, RefusesTextOutsideTheSubset) {
    for (const wchar_t* filter :
         {L"", L"(", L"(urn:schemas:contacts:sn LIKE 'a%'", L"urn:schemas:contacts:sn = 'a'",
          L"urn:schemas:contacts:sn LIKE 'unterminated", L"urn:schemas:contacts:sn LIKE a",
          L"\"unterminated LIKE 'a'", L"urn:schemas:contacts:sn LIKE 'a' OR",
          L"urn:schemas:contacts:sn LIKE 'a' trailing"}) {
        EXPECT_THROW(mailhost::DaslFilter{filter}, std::invalid_argument) << filter;
    }
}

}  // namespace
