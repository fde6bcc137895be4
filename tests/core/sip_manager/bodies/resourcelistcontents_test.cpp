// Resource list meta-information (RFC 4662) as list subscriptions receive it.
#include "sip_manager/bodies/resourcelistcontents.h"

#include <gtest/gtest.h>

#include <string>

#include "core/sip_manager/bodies/receivedbody.h"
#include "sipstack/message/contentsfactorybase.h"

namespace mdl {
namespace {

using testing::ExpectVersionRefused;
using testing::Received;

constexpr std::string_view kRlmiType = "application/rlmi+xml";

std::string List(const std::string& attributes, const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<list xmlns=\"urn:ietf:params:xml:ns:rlmi\" "
           "xmlns:o=\"http://www.orlisk.com/orlisk-rlmi\" "
           "uri=\"sip:adam-friends@pres.example.com\" " +
           attributes + ">\n" + inner + "</list>\n";
}

// RFC 4662 section 5.3's example, in its partial form.
const std::string kRfcResources =
    "  <name xml:lang=\"en\">Buddy List at COM</name>\n"
    "  <resource uri=\"sip:bob@example.com\">\n"
    "    <name> Bob &amp; Smith </name>\n"
    "    <instance id=\"juwigmtboe\" state=\"active\" cid=\"bUZBsM@pres.example.com\"/>\n"
    "  </resource>\n"
    "  <resource uri=\"sip:dave@example.com\">\n"
    "    <name>Dave Jones</name>\n"
    "    <instance id=\"hqzsuxtfyq\" state=\"terminated\" reason=\"rejected\"/>\n"
    "    <instance id=\"x\" state=\"Active\"/>\n"
    "  </resource>\n"
    "  <resource uri=\"sip:bob@example.com\"><name>Robert</name></resource>\n";

TEST(ResourceListContentsTest, IsBuiltFromAReceivedMessageByItsType) {
    EXPECT_NE(sip::ContentsFactoryBase::find(ResourceListContents::GetStaticType()), nullptr);
    const auto body = Received<ResourceListContents>(
        kRlmiType, List("version=\"7\" fullState=\"false\"", kRfcResources));
    EXPECT_FALSE(body->isParsed());
    EXPECT_EQ(body->GetVersion(), 7);
    EXPECT_TRUE(body->IsPartial());
}

TEST(ResourceListContentsTest, ReadsResourcesAndInstances) {
    auto body = Received<ResourceListContents>(
        kRlmiType, List("version=\"7\" fullState=\"false\" cid=\"list@x\" "
                        "o:related=\"sip:adam-dialogs@pres.example.com\"",
                        kRfcResources));
    auto& resources = body->GetResources();
    ASSERT_EQ(resources.size(), 2u);
    const RlmiResource& bob = resources.at(sip::Uri("sip:bob@example.com"));
    std::wstring text;
    EXPECT_TRUE(bob.GetName(text));
    EXPECT_EQ(text, L"Bob&Smith");  // each piece the reader delivers loses its edge spaces
    ASSERT_EQ(bob.GetInstances().size(), 1u);
    const RlmiInstance& instance = bob.GetInstances().at(L"juwigmtboe");
    EXPECT_EQ(instance.GetState(), RlmiInstance::active);
    EXPECT_TRUE(instance.GetCid(text));
    EXPECT_EQ(text, L"bUZBsM@pres.example.com");
    EXPECT_FALSE(instance.GetReason(text));
    const RlmiResource& dave = resources.at(sip::Uri("sip:dave@example.com"));
    ASSERT_EQ(dave.GetInstances().size(), 1u);
    const RlmiInstance& ended = dave.GetInstances().at(L"hqzsuxtfyq");
    EXPECT_EQ(ended.GetState(), RlmiInstance::terminated);
    EXPECT_TRUE(ended.GetReason(text));
    EXPECT_EQ(text, L"rejected");
    sip::Uri related;
    EXPECT_TRUE(body->GetRelatedUri(related));
    EXPECT_EQ(related, sip::Uri("sip:adam-dialogs@pres.example.com"));
    const auto copy = body->clone();
    sip::Uri copied;
    EXPECT_TRUE(dynamic_cast<ResourceListContents&>(*copy).GetRelatedUri(copied));
    EXPECT_EQ(copied, related);
    EXPECT_EQ(copy->getBodyData(), "");  // changed, and never written
}

TEST(ResourceListContentsTest, FullStateValues) {
    const std::pair<const char*, bool> cases[] = {
        {"true", false}, {"1", false}, {"false", true}, {"0", true}};
    for (const auto& [value, partial] : cases) {
        const auto body = Received<ResourceListContents>(
            kRlmiType, List("version=\"1\" fullState=\"" + std::string(value) + "\"", ""));
        EXPECT_EQ(body->IsPartial(), partial) << value;
    }
}

TEST(ResourceListContentsTest, RefusesBrokenDocumentsWithTheirReason) {
    struct Case {
        const char* name;
        std::string text;
        const char* error;  // null: the parser's own text
    };
    const std::string full = List("version=\"7\" fullState=\"true\"", kRfcResources);
    const Case cases[] = {
        {"capital fullState", List("version=\"1\" fullState=\"FALSE\"", ""),
         "Invalid fullState attribute"},
        {"no fullState", List("version=\"1\"", ""), "Invalid fullState attribute"},
        {"version with space", List("version=\" 1\" fullState=\"true\"", ""),
         "Invalid version attribute"},
        {"version too big", List("version=\"4294967296\" fullState=\"true\"", ""),
         "Invalid version attribute"},
        {"bad related", List("version=\"1\" fullState=\"true\" o:related=\"a b\"", ""),
         "Invalid related uri attribute"},
        {"bad resource uri", List("version=\"1\" fullState=\"true\"", "<resource uri=\"\"/>"),
         "Invalid uri attribute"},
        {"bad list uri",
         "<list xmlns=\"urn:ietf:params:xml:ns:rlmi\" version=\"1\" fullState=\"true\"/>",
         "Invalid uri attribute"},
        {"no list", "<resource xmlns=\"urn:ietf:params:xml:ns:rlmi\" uri=\"sip:a@b\"/>",
         "ResourceListContents::parse, invalid resource list document!"},
        {"truncated", full.substr(0, full.size() - 20), nullptr},
        {"binary", std::string("\x00\x01\x02<list", 8), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectVersionRefused<ResourceListContents>(
            c.text, c.error, [](ResourceListContents& body) { body.IsPartial(); });
    }
}

}  // namespace
}  // namespace mdl
