// The bodies of instant messaging and directory search: is-composing (RFC 3994), disposition
// notifications (RFC 5438) and the server's search filter.
#include <gtest/gtest.h>

#include <string>

#include "core/sip_manager/bodies/receivedbody.h"
#include "sip_manager/bodies/dispositionnotificationcontents.h"
#include "sip_manager/bodies/iscomposingcontents.h"
#include "sip_manager/bodies/searchfiltercontents.h"
#include "sipstack/message/contentsfactorybase.h"

namespace {

using mdl::testing::Encoded;
using mdl::testing::Received;
using mdl::testing::Unread;
using Status = DispositionNotificationContents::Status;

const std::string kXmlDeclaration = "<?xml version=\"1.0\"?>\n";

std::string IsComposing(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<isComposing xmlns=\"urn:ietf:params:xml:ns:im-iscomposing\"\n"
           "    xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n" +
           inner + "</isComposing>\n";
}

TEST(IsComposingContentsTest, ReadsTheRfcExampleFromAReceivedMessage) {
    // RFC 3994 section 7.
    const auto body = Received<IsComposingContents>(
        "application/im-iscomposing+xml",
        IsComposing("  <state>active</state>\n  <contenttype>text/plain</contenttype>\n"
                    "  <refresh>90</refresh>\n"));
    EXPECT_FALSE(body->isParsed());
    EXPECT_TRUE(body->IsActive());
    EXPECT_EQ(body->GetRefresh(), 90);
}

TEST(IsComposingContentsTest, StateAndRefresh) {
    struct Case {
        std::string inner;
        bool active;
        int refresh;
    };
    const Case cases[] = {
        {"<state>active</state>", true, 120},
        {"<state>active</state><refresh>90</refresh>", true, 90},
        {"<state>active</state><refresh> 90 </refresh>", true, 90},
        {"<state>active</state><refresh>30</refresh>", true, 120},
        {"<state>active</state><refresh>59</refresh>", true, 120},
        {"<state>active</state><refresh>60</refresh>", true, 60},
        {"<state>active</state><refresh>soon</refresh>", true, 120},
        {"<state>Active</state>", false, 120},
        {"<state>idle</state><lastactive>2026-12-13T09:00:00Z</lastactive>", false, 120},
        {"<ic:state xmlns:ic=\"urn:ietf:params:xml:ns:im-iscomposing\">active</ic:state>", false,
         120},
        {"<state>idle</state><state>active</state>", true, 120},
        {"<x><state>active</state></x>", false, 120},
    };
    for (const Case& c : cases) {
        auto body = Unread<IsComposingContents>(IsComposing(c.inner));
        EXPECT_EQ(body.IsActive(), c.active) << c.inner;
        EXPECT_EQ(body.GetRefresh(), c.refresh) << c.inner;
    }
    auto otherRoot = Unread<IsComposingContents>("<typing><state>active</state></typing>");
    EXPECT_FALSE(otherRoot.IsActive());
}

TEST(IsComposingContentsTest, BrokenDocumentsKeepWhatWasCompleteAndRaiseNothing) {
    const std::string full = IsComposing("<state>active</state><refresh>90</refresh>");
    const std::string inputs[] = {
        full.substr(0, full.find("<refresh>") + 12),
        "",
        "<isComposing><state>active</state><refresh>90</isComposing>",
        "<!DOCTYPE i [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><isComposing><state>&e;</state>"
        "</isComposing>",
    };
    const bool active[] = {true, false, true, false};
    for (std::size_t i = 0; i < std::size(inputs); ++i) {
        auto body = Unread<IsComposingContents>(inputs[i]);
        EXPECT_NO_THROW(EXPECT_EQ(body.IsActive(), active[i]) << inputs[i]);
        EXPECT_EQ(body.GetRefresh(), 120) << inputs[i];
    }
}

TEST(IsComposingContentsTest, WritesByteForByte) {
    IsComposingContents typing;
    typing.SetState(1);
    typing.SetRefresh(120);
    EXPECT_EQ(Encoded(typing), kXmlDeclaration +
                                   "<isComposing xmlns=\"urn:ietf:params:xml:ns:im-iscomposing\">"
                                   "<state>active</state><refresh>120</refresh></isComposing>");
    IsComposingContents stopped;
    stopped.SetState(0);
    EXPECT_EQ(Encoded(stopped), kXmlDeclaration +
                                    "<isComposing xmlns=\"urn:ietf:params:xml:ns:im-iscomposing\">"
                                    "<state>idle</state></isComposing>");
    IsComposingContents other;
    other.SetState(7);
    EXPECT_FALSE(other.IsActive());
    const auto copy = typing.clone();
    EXPECT_EQ(Encoded(*copy), Encoded(typing));
    const auto back =
        Received<IsComposingContents>("application/im-iscomposing+xml", Encoded(typing));
    EXPECT_TRUE(back->IsActive());
    EXPECT_EQ(back->GetRefresh(), 120);
}

std::string Imdn(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<imdn xmlns=\"urn:ietf:params:xml:ns:imdn\">\n" +
           inner + "</imdn>\n";
}

// RFC 5438 section 7.1's example.
const std::string kRfcIdentity =
    "  <message-id>34jk324j</message-id>\n"
    "  <datetime>2008-04-04T12:16:49-05:00</datetime>\n"
    "  <recipient-uri>im:bob@example.com</recipient-uri>\n"
    "  <original-recipient-uri>im:bob@example.com</original-recipient-uri>\n"
    "  <subject>Weekly report</subject>\n";

struct Statuses {
    int delivery, display, processing;  // -1 absent
};

Statuses StatusesOf(const DispositionNotificationContents& body) {
    Status s;
    return {body.GetDeliveryStatus(s) ? s : -1, body.GetDisplayStatus(s) ? s : -1,
            body.GetProcessingStatus(s) ? s : -1};
}

TEST(DispositionNotificationContentsTest, ReadsTheRfcExampleFromAReceivedMessage) {
    const auto body = Received<DispositionNotificationContents>(
        "message/imdn+xml",
        Imdn(kRfcIdentity + "  <delivery-notification>\n    <status>\n      <delivered/>\n"
                            "    </status>\n  </delivery-notification>\n"));
    Status status;
    EXPECT_FALSE(body->GetDeliveryStatus(status));  // not read yet
    EXPECT_EQ(body->GetMessageId(), L"34jk324j");
    EXPECT_EQ(body->GetSubject(), L"Weekly report");
    EXPECT_TRUE(body->GetDeliveryStatus(status));
    EXPECT_EQ(status, Status::delivered);
}

TEST(DispositionNotificationContentsTest, KeepsTheStatusesEachNotificationAllows) {
    struct Case {
        std::string inner;
        Statuses want;
    };
    const auto notification = [](const char* kind, const char* status) {
        return std::string("<") + kind + "-notification><status><" + status + "/></status></" +
               kind + "-notification>";
    };
    const Case cases[] = {
        {notification("delivery", "failed"), {Status::failed, -1, -1}},
        {notification("delivery", "displayed"), {-1, -1, -1}},
        {notification("display", "failed"), {-1, -1, -1}},
        {notification("display", "forbidden"), {-1, Status::forbidden, -1}},
        {notification("processing", "stored"), {-1, -1, Status::stored}},
        {notification("processing", "processed"), {-1, -1, Status::processed}},
        {notification("processing", "error") + "<subject>late</subject>", {-1, -1, Status::error}},
        {notification("delivery", "delivered") + notification("display", "displayed"),
         {Status::delivered, Status::displayed, -1}},
        {"<delivery-notification><status><delivered/><failed/></status></delivery-notification>",
         {Status::failed, -1, -1}},
        {"<delivery-notification><delivered/></delivery-notification>", {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        auto body = Unread<DispositionNotificationContents>(Imdn(c.inner));
        body.GetMessageId();
        const Statuses got = StatusesOf(body);
        EXPECT_EQ(got.delivery, c.want.delivery);
        EXPECT_EQ(got.display, c.want.display);
        EXPECT_EQ(got.processing, c.want.processing);
    }
    auto after = Unread<DispositionNotificationContents>(
        Imdn("<processing-notification><status><error/></status>"
             "</processing-notification><subject>late</subject>"));
    EXPECT_EQ(after.GetSubject(), L"late");
}

TEST(DispositionNotificationContentsTest, WritesOneNotificationByteForByte) {
    DispositionNotificationContents delivered;
    delivered.SetMessageId(L"abc");
    delivered.SetDeliveryStatus(Status::delivered);
    EXPECT_EQ(Encoded(delivered),
              kXmlDeclaration +
                  "<imdn xmlns=\"urn:ietf:params:xml:ns:imdn\"><message-id>abc</message-id>"
                  "<delivery-notification><status><delivered/></status></delivery-notification>"
                  "</imdn>");

    const auto both = Received<DispositionNotificationContents>(
        "message/imdn+xml",
        Imdn(kRfcIdentity + "<display-notification><status><displayed/></status>"
                            "</display-notification><delivery-notification><status><delivered/>"
                            "</status></delivery-notification>"));
    const DispositionNotificationContents copy(*both);
    const Statuses got = StatusesOf(copy);
    EXPECT_EQ(got.delivery, Status::delivered);
    EXPECT_EQ(got.display, -1);
    EXPECT_EQ(copy.GetSubject(), L"Weekly report");
    // Written as it holds it, not as the received text was.
    const std::string copyText = Encoded(copy);
    EXPECT_NE(copyText.find("<delivery-notification>"), std::string::npos) << copyText;
    EXPECT_EQ(copyText.find("<display-notification>"), std::string::npos) << copyText;

    const auto displayOnly = Received<DispositionNotificationContents>(
        "message/imdn+xml", Imdn("<message-id>m&amp;1</message-id><display-notification><status>"
                                 "<displayed/></status></display-notification>"));
    displayOnly->GetMessageId();
    const DispositionNotificationContents written(*displayOnly);
    const std::string text = Encoded(written);
    EXPECT_NE(text.find("<message-id>m&amp;1</message-id><display-notification>"),
              std::string::npos)
        << text;
    auto back = Received<DispositionNotificationContents>("message/imdn+xml", text);
    EXPECT_EQ(back->GetMessageId(), L"m&1");
    EXPECT_EQ(StatusesOf(*back).display, Status::displayed);
}

TEST(DispositionNotificationContentsTest, BrokenDocumentsRaiseNothing) {
    const std::string full = Imdn(kRfcIdentity);
    for (const std::string& text : {full.substr(0, full.find("<subject>") + 12), std::string(),
                                    std::string("<imdn><message-id>x</imdn>")}) {
        auto body = Unread<DispositionNotificationContents>(text);
        EXPECT_NO_THROW(body.GetSubject()) << text;
    }
    auto cut = Unread<DispositionNotificationContents>(full.substr(0, full.find("<subject>") + 12));
    EXPECT_EQ(cut.GetMessageId(), L"34jk324j");
    EXPECT_EQ(cut.GetSubject(), L"");
}

TEST(SearchFilterContentsTest, WritesByteForByte) {
    EXPECT_NE(sip::ContentsFactoryBase::find(mdl::SearchFilterContents::GetStaticType()), nullptr);
    const std::string ns = "http://www.orlisk.com/orlisk-search";
    mdl::SearchFilterContents empty;
    EXPECT_EQ(Encoded(empty),
              kXmlDeclaration + "<search highlight=\"false\" query=\"\" xmlns=\"" + ns + "\"/>");
    mdl::SearchFilterContents filter;
    filter.SetQuery(L"abc");
    EXPECT_EQ(Encoded(filter),
              kXmlDeclaration + "<search highlight=\"false\" query=\"abc\" xmlns=\"" + ns + "\"/>");
    filter.SetHighlight(true);
    filter.SetQuery(L"Tom & \"Jerry\" <x>");
    EXPECT_EQ(Encoded(filter), kXmlDeclaration +
                                   "<search highlight=\"true\" query=\"Tom &amp; &quot;Jerry&quot; "
                                   "&lt;x&gt;\" xmlns=\"" +
                                   ns + "\"/>");
    EXPECT_EQ(Encoded(*filter.clone()), Encoded(filter));
}

TEST(SearchFilterContentsTest, ReceivedBodyKeepsTheDefaults) {
    const auto body = Received<mdl::SearchFilterContents>(
        "application/searchfilter+xml", "<search query=\"x\" highlight=\"true\"/>");
    mdl::SearchFilterContents copy(*body);
    copy.markChanged();
    EXPECT_NE(Encoded(copy).find("<search highlight=\"false\" query=\"\""), std::string::npos);
}

}  // namespace
