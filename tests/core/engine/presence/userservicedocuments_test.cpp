#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/presence/callroutingmanager.h"
#include "engine/presence/diversionmanager.h"
#include "engine/presence/diversionmappingmanager.h"
#include "engine/presence/outboundcallroutingentry.h"

namespace {

using mdl::callrouting::CallRoutingManager;
using mdl::callrouting::OutboundCallRoutingEntry;
using mdl::diversion::DiversionManager;
using mdl::diversion::DiversionMapping;
using mdl::diversion::DiversionMappingManager;

TEST(DiversionDocument, ReadsTheNumberOrTellsItDoesNotRead) {
    struct Case {
        const char* body;
        std::optional<std::wstring> number;
    };
    const Case cases[] = {
        {"<diversion-number>  +4912345 \n</diversion-number>", L"+4912345"},
        {"<diversion-number/>", L""},
        {"<diversion-number><x>1</x></diversion-number>", L""},
        {"<Diversion-Number>+49</Diversion-Number>", L""},
        {"<ns:diversion-number xmlns:ns='urn:x'>+49</ns:diversion-number>", L"+49"},
        {"", std::nullopt},
        {"<diversion-number>+49", std::nullopt},
        {"not xml", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DiversionManager::ParseDiversionDocument(c.body), c.number) << c.body;
    }
}

TEST(DiversionMappingsDocument, ReadsEveryMappingInOrder) {
    const auto mappings = DiversionMappingManager::ParseDiversionMappingsDocument(
        "<diversion-mappings xmlns='http://x/user/calls/3.4'><diversion-mapping "
        "activityId='lunch' phoneNumber='+46'/><other activityId='x'/><diversion-mapping/>"
        "<diversion-mapping activityId='lunch' phoneNumber='+46'><diversion-mapping "
        "activityId='inner'/></diversion-mapping></diversion-mappings>");
    ASSERT_TRUE(mappings);
    EXPECT_EQ(*mappings,
              (std::vector<DiversionMapping>{{L"lunch", L"+46"}, {L"", L""}, {L"lunch", L"+46"}}));
    EXPECT_EQ(DiversionMappingManager::ParseDiversionMappingsDocument("<other/>"),
              std::vector<DiversionMapping>{});
    EXPECT_FALSE(DiversionMappingManager::ParseDiversionMappingsDocument("<diversion-mappings>"));
}

TEST(DiversionMappingsDocument, WritesValuesEscapedQuotesIncludedAndReadsThemBack) {
    const std::vector<DiversionMapping> mappings = {{L"R&D \"lab\" <1>", L"+46 70"}};
    const std::string body = DiversionMappingManager::WriteDiversionMappingsDocument(mappings);
    EXPECT_EQ(body,
              "<diversion-mappings xmlns=\"http://schemas.dialcraft.org/user/calls/3.4\">"
              "<diversion-mapping activityId=\"R&amp;D &quot;lab&quot; &lt;1&gt;\" "
              "phoneNumber=\"+46 70\"/></diversion-mappings>");
    EXPECT_EQ(DiversionMappingManager::ParseDiversionMappingsDocument(body), mappings);
    EXPECT_EQ(DiversionMappingManager::WriteDiversionMappingsDocument({}),
              "<diversion-mappings xmlns=\"http://schemas.dialcraft.org/user/calls/3.4\">"
              "</diversion-mappings>");
}

TEST(OutboundCallRoutingEntryTest, TypesReadExactlyAndWriteTheSetBody) {
    struct Case {
        const wchar_t* text;
        mdl::callrouting::OutboundCallRoutingType type;
        const char* written;
    };
    const Case cases[] = {
        {L"ANONYMOUS", mdl::callrouting::ANONYMOUS, "ANONYMOUS"},
        {L"ACD_LIGHT", mdl::callrouting::ACD_LIGHT, "ACD_LIGHT"},
        {L"PRIVATE_MOBILE", mdl::callrouting::PRIVATE_MOBILE, "PRIVATE_MOBILE"},
        {L"acd", mdl::callrouting::UNKNOWN, ""},
        {L"", mdl::callrouting::UNKNOWN, ""},
    };
    for (const Case& c : cases) {
        OutboundCallRoutingEntry entry;
        entry.SetGroupId(L"17");
        entry.SetTypeFromText(c.text);
        EXPECT_EQ(entry.GetType(), c.type);
        EXPECT_EQ(entry.ToJson(), std::string("{\n    \"groupId\": \"17\",\n    \"type\": \"") +
                                      c.written + "\"\n}\n");
    }
}

TEST(OutboundCallRoutingEntryTest, AnonymousIsGroupZeroOfTypeAnonymousAndEqualityIgnoresCase) {
    struct Case {
        const wchar_t* groupId;
        mdl::callrouting::OutboundCallRoutingType type;
        bool anonymous;
    };
    const Case cases[] = {{L"0", mdl::callrouting::ANONYMOUS, true},
                          {L"00", mdl::callrouting::ANONYMOUS, false},
                          {L"0", mdl::callrouting::ACD, false}};
    for (const Case& c : cases) {
        OutboundCallRoutingEntry entry;
        entry.SetGroupId(c.groupId);
        entry.SetType(c.type);
        EXPECT_EQ(entry.IsAnonymous(), c.anonymous) << c.groupId;
    }
    OutboundCallRoutingEntry a, b;
    a.SetName(L"Office");
    a.SetGroupId(L"g1");
    b.SetName(L"OFFICE");
    b.SetGroupId(L"G1");
    EXPECT_TRUE(a == b);
    b.SetActive(true);
    EXPECT_FALSE(a == b);
    const OutboundCallRoutingEntry copy(b);
    EXPECT_TRUE(copy == b);
}

TEST(CallRoutingDocuments, ALineReadsInFullOrNotAtAll) {
    const auto entries = CallRoutingManager::ParseCallRoutingTargetsJSON(
        R"({"line":[{"groupId":"0","type":"ANONYMOUS","number":"","name":"","active":false},
                    {"groupId":"17","type":"OFFICE_FIXED","number":"+4640","name":"Desk",
                     "active":true}]})");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_TRUE((*entries)[0]->IsAnonymous());
    EXPECT_EQ((*entries)[1]->GetNumber(), L"+4640");
    EXPECT_EQ((*entries)[1]->GetName(), L"Desk");
    EXPECT_TRUE((*entries)[1]->IsActive());
    EXPECT_EQ(CallRoutingManager::ParseCallRoutingTargetsJSON(R"({"line":[]})")->size(), 0u);
    for (const char* bad :
         {R"({"line":[{"groupId":"0","type":"ANONYMOUS","number":"","name":"","active":false},
                      {"groupId":"1","type":"ACD","name":"","active":false}]})",
          R"({"lines":[]})", R"({"line":[{"groupId":"0","type":"ACD","number":"","name":"",
                                       "active":"maybe"}]})",
          "", "{"}) {
        EXPECT_FALSE(CallRoutingManager::ParseCallRoutingTargetsJSON(bad)) << bad;
    }
}

TEST(CallRoutingDocuments, TheCurrentTargetIsMarkedActive) {
    const auto entry = CallRoutingManager::ParseCurrentCallRoutingJSON(
        R"({"name":"Desk","number":"+4640","type":"OFFICE_FIXED","groupId":"17","x":1})");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->GetType(), mdl::callrouting::OFFICE_FIXED);
    EXPECT_EQ(entry->GetGroupId(), L"17");
    EXPECT_TRUE(entry->IsActive());
    EXPECT_FALSE(CallRoutingManager::ParseCurrentCallRoutingJSON(R"({"name":"Desk"})"));
}

}  // namespace
