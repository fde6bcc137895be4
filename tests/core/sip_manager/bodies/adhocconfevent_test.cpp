// Conference event documents (RFC 4575) as the ad-hoc conference logic reads them.
#include "sip_manager/bodies/adhocconfevent.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/sip_manager/bodies/receivedbody.h"
#include "sipstack/message/contentsfactorybase.h"
#include "xml/parseexception.h"

namespace mdl {
namespace {

using testing::ExpectVersionRefused;
using testing::Received;
using testing::Unread;

constexpr std::string_view kConferenceType = "application/conference-info+xml";

// Wraps the inner elements in a conference-info root. The second argument replaces all the root
// attributes and not just some: a caller who passes only an entity gets a document without state
// and version. The prefix v is bound to the vendor namespace, which the recording state needs.
std::string ConferenceDocument(const std::string& inner, const std::string& root =
                                                             "entity=\"sip:conf-42@example.com\" "
                                                             "state=\"full\" version=\"3\"") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<conference-info xmlns=\"urn:ietf:params:xml:ns:conference-info\" "
           "xmlns:v=\"http://www.orlisk.com/conference-info\" " +
           root + ">\n" + inner + "</conference-info>\n";
}

// RFC 4575 section 6's example, cut to what the program reads plus the vendor element.
const std::string kRfcInner =
    "  <conference-description><subject>Agenda: status</subject>"
    "<maximum-user-count>10</maximum-user-count></conference-description>\n"
    "  <conference-state><user-count>3</user-count><active>true</active>"
    "<v:recording-state>on</v:recording-state></conference-state>\n"
    "  <users>\n"
    "    <user entity=\"sip:bob@example.com\" state=\"full\"><display-text>Bob Hoskins"
    "</display-text>\n"
    "      <endpoint entity=\"sip:bob@pc33.example.com\"><display-text>Bob's Laptop"
    "</display-text><status>disconnected</status>\n"
    "        <call-info><sip><display-text>full info</display-text><call-id>hsjh8980vhsb78"
    "</call-id><from-tag>vav738dvbs</from-tag><to-tag>8954jgjg8432</to-tag></sip></call-info>\n"
    "      </endpoint>\n"
    "      <endpoint entity=\"sip:bob@phone.example.com\"><status>connected</status></endpoint>\n"
    "    </user>\n"
    "    <user entity=\"sip:alice@example.com\"><display-text>Alice</display-text></user>\n"
    "    <user entity=\"sip:bob@example.com\"><display-text>Second Bob</display-text></user>\n"
    "    <user><display-text>Nobody</display-text></user>\n"
    "  </users>\n";

TEST(AdHocConfEventTest, ReadsTheRfcExampleFromAReceivedMessage) {
    EXPECT_NE(sip::ContentsFactoryBase::find(AdHocConfEvent::GetStaticType()), nullptr);
    const auto event = Received<AdHocConfEvent>(kConferenceType, ConferenceDocument(kRfcInner));
    // Receiving the message does not parse the body yet; the getters below make that happen.
    EXPECT_FALSE(event->isParsed());
    EXPECT_EQ(event->GetEntity(), sip::Uri("sip:conf-42@example.com"));
    EXPECT_EQ(event->GetVersion(), 3);
    EXPECT_EQ(event->GetMaximumUserCount(), 10);
    EXPECT_EQ(event->GetUserCount(), 3);
    EXPECT_EQ(event->GetRecordingState(), L"on");
    const auto& users = event->GetUsers();
    // The document has four user elements but three users come out. Bob's entity appears twice and
    // the first one is kept, as the display text below shows.
    ASSERT_EQ(users.size(), 3u);
    // The display text and endpoints of the search key are left empty and Bob is still found, so
    // the lookup goes by the entity alone.
    const auto bob = users.find(AdHocConfParticipant{L"", L"sip:bob@example.com", {}});
    ASSERT_NE(bob, users.end());
    EXPECT_EQ(bob->displayText, L"Bob Hoskins");
    ASSERT_EQ(bob->endpoints.size(), 2u);
    // The order of the fields differs from the document: after entity and status come the to tag,
    // the from tag and the call id, while the XML has the call id first. Swapping the tags would
    // mix up the two sides of the call.
    EXPECT_EQ(bob->endpoints[0],
              (AdHocConfEndpoint{L"sip:bob@pc33.example.com", L"disconnected", L"8954jgjg8432",
                                 L"vav738dvbs", L"hsjh8980vhsb78"}));
    EXPECT_EQ(bob->endpoints[1].status, L"connected");
    // The empty entity sorts before the sip addresses, which puts this user at the front.
    EXPECT_EQ(users.begin()->entity, L"");  // a user without entity
    EXPECT_EQ(users.begin()->displayText, L"Nobody");
}

// One document and the checks to run on the event read from it. The name is used to label a
// failure.
struct Case {
    const char* name;
    std::string text;
    std::function<void(const AdHocConfEvent&)> check;
};

TEST(AdHocConfEventTest, EachCase) {
    // Puts the text into an otherwise minimal document. Words or nothing in place of a number are
    // expected to read as 0 and not to throw.
    const auto count = [](const char* text) {
        return ConferenceDocument("<conference-state><user-count>" + std::string(text) +
                                  "</user-count></conference-state>");
    };
    const Case cases[] = {
        {"count 3", count("3"), [](const auto& e) { EXPECT_EQ(e.GetUserCount(), 3); }},
        {"count in words", count("three"), [](const auto& e) { EXPECT_EQ(e.GetUserCount(), 0); }},
        {"empty count", count(""), [](const auto& e) { EXPECT_EQ(e.GetUserCount(), 0); }},
        {"recording state outside the vendor namespace",
         ConferenceDocument(
             "<conference-state><recording-state>on</recording-state></conference-state>"),
         [](const auto& e) { EXPECT_EQ(e.GetRecordingState(), L""); }},
        {"no version", ConferenceDocument("", "entity=\"sip:c@example.com\""),
         [](const auto& e) { EXPECT_EQ(e.GetVersion(), 0); }},
        {"version in words",
         ConferenceDocument(kRfcInner, "entity=\"sip:c@example.com\" version=\"x\""),
         [](const auto& e) {
             // A version that is not a number reads as 0 without spoiling the rest: the three
             // users are still there.
             EXPECT_EQ(e.GetVersion(), 0);
             EXPECT_EQ(e.GetUsers().size(), 3u);
         }},
        {"other root",
         "<conference xmlns=\"urn:ietf:params:xml:ns:conference-info\"><users>"
         "<user entity=\"sip:a@b\"/></users></conference>",
         [](const auto& e) {
             // An unknown root element is no error. The event stays at its defaults, even though
             // the document has a user in the right namespace.
             EXPECT_EQ(e.GetEntity(), sip::Uri());
             EXPECT_TRUE(e.GetUsers().empty());
             EXPECT_EQ(e.GetUserCount(), 0);
         }},
        {"partial notification",
         ConferenceDocument(
             "<users><user entity=\"sip:carol@example.com\" state=\"deleted\"/></users>",
             "entity=\"sip:c@example.com\" state=\"partial\" version=\"4\""),
         [](const auto& e) { EXPECT_EQ(e.GetUsers().size(), 1u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new event for each row, so nothing read from one document carries over to the next.
        auto event = Unread<AdHocConfEvent>(c.text);
        c.check(event);
    }
}

TEST(AdHocConfEventTest, RefusesBrokenDocuments) {
    const std::string full = ConferenceDocument(kRfcInner);
    // A missing entity is refused, unlike a missing version, which reads as 0. The same goes for
    // an address with a space in it, a document cut off halfway, an empty text and one that
    // declares an external entity.
    const std::pair<std::string, const char*> cases[] = {
        {ConferenceDocument("", "version=\"1\""), "Invalid uri"},
        {ConferenceDocument("", "entity=\"sip:a b\""), "Invalid uri"},
        {full.substr(0, full.size() / 2), nullptr},
        {"", nullptr},
        {"<!DOCTYPE c [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + ConferenceDocument("&e;"),
         nullptr},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        ExpectVersionRefused<AdHocConfEvent>(text, error,
                                             [](AdHocConfEvent& event) { event.GetUsers(); });
    }
}

TEST(AdHocConfEventTest, CopyReadsTheSourceFirst) {
    // Copying an event that has not been read parses the source first, so a broken text already
    // throws in the copy constructor and not at the first getter of the copy.
    auto broken = Unread<AdHocConfEvent>("<conference-info");
    EXPECT_THROW(AdHocConfEvent{broken}, XMLSAX::ParseException);
    const auto received = Received<AdHocConfEvent>(kConferenceType, ConferenceDocument(kRfcInner));
    const auto copy = received->clone();
    // The clone comes back through a more general type. The cast to a reference throws if the copy
    // were not an AdHocConfEvent.
    const auto& event = dynamic_cast<const AdHocConfEvent&>(*copy);
    EXPECT_EQ(event.GetUsers().size(), 3u);
    EXPECT_EQ(event.GetRecordingState(), L"on");
    // The copy carries the values that were read but not the text they came from, so its body data
    // is empty, just like that of a default event.
    EXPECT_EQ(copy->getBodyData(), "");
    EXPECT_EQ(AdHocConfEvent().getBodyData(), "");
}

}  // namespace
}  // namespace mdl
