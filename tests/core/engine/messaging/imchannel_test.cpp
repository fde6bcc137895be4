// Conversations over MESSAGE: what a channel sends, how it reads what its peer sends, its
// delivery notices and its second attempts, against raw SIP peers played by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/core/individualcontact.h"
#include "engine/messaging/imchannel.h"
#include "messagingfixture.h"
#include "orliskutils/textconversion.h"
#include "sip_manager/bodies/customsipheaders.h"
#include "sip_manager/bodies/dispositionnotificationcontents.h"

namespace messagingtest {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::wstring>;

// `status` becomes the name of an empty element, so "failed" ends up as
// <status><failed/></status>. Neither argument is escaped: both have to be plain XML text already,
// as the ids made of a tag and a number are.
std::string Imdn(const std::string& id, const std::string& status) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<imdn xmlns=\"urn:ietf:params:xml:ns:imdn\"><message-id>" +
           id + "</message-id><delivery-notification><status><" + status +
           "/></status></delivery-notification></imdn>\n";
}

// Gives "" both for a page without the header and for one whose header holds no value, so a test
// can compare the result directly. If there are several values, the first one counts.
std::string MessageIdOf(const sip::SipMessage& page) {
    return page.exists(mdl::h_MessageId) && !page.header(mdl::h_MessageId).empty()
               ? page.header(mdl::h_MessageId).front().value()
               : "";
}

// Reads the conversation the page is addressed to. An empty result means that the sender named
// none; the To header itself is taken for granted.
std::string ToTagOf(const sip::SipMessage& page) {
    const sip::NameAddr& to = page.header(sip::h_To);
    return to.exists(mdl::p_conversationPartyTag) ? to.param(mdl::p_conversationPartyTag) : "";
}

class ImChannelTest : public MessagingFixture {
protected:
    // A conversation the user opened with bob.
    mdl::ImChannel& open() {
        // The channel is fetched through only() instead of the return value, so a test that opens
        // a second one has to empty `channels` first, as the retry test does for each of its
        // cases.
        manager->OpenChannel(sip::NameAddr(kBob), nullptr, false);
        return only();
    }
    std::string tag(const mdl::ImChannel& channel) {
        return orlisk::ToNarrowString(channel.GetConversationTag());
    }
    // Bob's text answering `channel`, with Reply-To naming his own conversation "bobtag".
    int bobReplies(const mdl::ImChannel& channel, const std::string& text,
                   const std::string& extra = "Message-Id: b-1\r\n") {
        // The tag on To leads the text to `channel`, while Reply-To teaches the channel where its
        // next pages go. The default `extra` also makes the channel owe a notice, which leaves on
        // the next 10 ms tick; tests take it before they look for other pages. An `extra` passed
        // in replaces the Message-Id and must end in CRLF.
        return receive(
            kBob, "text/plain", text,
            "Reply-To: <sip:bob@example.com;gr=urn:uuid:b1>;conversation-party-tag=bobtag\r\n" +
                extra,
            "<sip:alice@example.com>;conversation-party-tag=" + tag(channel));
    }
};

TEST_F(ImChannelTest, TextsCarryNumberedIdsTheTagAndUtf8) {
    mdl::ImChannel& channel = open();
    const std::string conversation = tag(channel);
    EXPECT_EQ(conversation.size(), 36u);
    // Six characters become 11 bytes of UTF-8: one each for g, r and the space, two each for the
    // umlaut and the sharp s, four for the emoji.
    channel.SendText(L"gr\u00fc\u00df \U0001F600", false);
    channel.SendText(L"two", false);
    const auto pages = acceptAll();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]->header(sip::h_RequestLine).uri().toString(), "sip:bob@example.com");
    EXPECT_EQ(pages[0]->header(sip::h_ContentType).subType(), "plain");
    EXPECT_EQ(pages[0]->getBody(), "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80");
    // Numbers start at 1 in each conversation, and the tag in front keeps ids of different
    // conversations apart.
    EXPECT_EQ(MessageIdOf(*pages[0]), conversation + "-1");
    EXPECT_EQ(MessageIdOf(*pages[1]), conversation + "-2");
    // Reply-To tells bob which conversation to name in his answer. To stays untagged because he
    // has not named one of his own yet.
    EXPECT_EQ(pages[0]->header(sip::h_ReplyTo).param(mdl::p_conversationPartyTag), conversation);
    EXPECT_EQ(ToTagOf(*pages[0]), "");
    EXPECT_EQ(log.Take(), (Events{L"accepted", L"accepted"}));
}

TEST_F(ImChannelTest, TextThatCannotBeSentIsRefusedAndNothingGoesOut) {
    struct Case {
        std::wstring text;
        std::wstring failure;
    };
    // Besides the empty text, these are a lone surrogate and the value just above the last code
    // point, 0x10FFFF. Neither has a UTF-8 form. The code -1 marks a failure that came without a
    // SIP answer.
    const Case cases[] = {
        {L"", L"failed -1 The message is empty"},
        {std::wstring(L"a") + wchar_t(0xD800) + L"b",
         L"failed -1 The message holds characters that cannot be sent"},
        {std::wstring(1, wchar_t(0x110000)),
         L"failed -1 The message holds characters that cannot be sent"},
    };
    mdl::ImChannel& channel = open();
    for (const Case& c : cases) {
        channel.SendText(c.text, false);
        EXPECT_TRUE(nothingSent());
        EXPECT_EQ(log.Take(), Events{c.failure});
    }
    // Refused texts use up no number: after three of them the first text that does go out is still
    // "-1".
    channel.SendText(L"ok", false);
    EXPECT_EQ(MessageIdOf(*sent()), tag(channel) + "-1");
}

TEST_F(ImChannelTest, ATextFromAStrangerOpensAChannelAndIsAcknowledgedDelivered) {
    // The reply address differs from the sender's identity, so the notice's target below shows
    // which of the two was used.
    EXPECT_EQ(receive("\"Bob\" " + kBob, "text/plain", "hi \xe2\x82\xac",
                      "Message-Id: b-7\r\nSubject: plans\r\n"
                      "Reply-To: <sip:bob@192.0.2.20:5070>;conversation-party-tag=bobtag\r\n"),
              200);
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(created, std::vector<bool>{true});
    EXPECT_EQ(log.Take(), Events{L"received hi \u20ac"});
    EXPECT_TRUE(nothingSent());  // the notice waits for its tick
    advance(10ms);
    const auto notice = sent();
    EXPECT_EQ(notice->header(sip::h_RequestLine).uri().toString(), "sip:bob@192.0.2.20:5070");
    EXPECT_EQ(ToTagOf(*notice), "bobtag");
    // The notice carries no id of its own, so it asks for no notice in return.
    EXPECT_EQ(MessageIdOf(*notice), "");
    sip::SipMessage copy(*notice);
    const auto* body = dynamic_cast<const DispositionNotificationContents*>(copy.getContents());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetMessageId(), L"b-7");
    EXPECT_EQ(body->GetSubject(), L"plans");
    DispositionNotificationContents::Status status;
    ASSERT_TRUE(body->GetDeliveryStatus(status));
    EXPECT_EQ(status, DispositionNotificationContents::delivered);
}

// Without Reply-To the peer has no reply address: the next pages go to its identity untagged.
// Without Message-Id no notice is owed; without a body there is no text to show.
TEST_F(ImChannelTest, ReplyAddressNoticesAndEmptyTextsFollowWhatTheTextCarries) {
    mdl::ImChannel& channel = open();
    EXPECT_EQ(bobReplies(channel, "first"), 200);
    advance(10ms);
    EXPECT_EQ(ToTagOf(*sent()), "bobtag");
    // This text lacks both headers: it wipes out the address and "bobtag" learned from the first
    // one, and it leaves no notice due.
    EXPECT_EQ(receive(kBob, "text/plain", "second"), 200);
    EXPECT_EQ(receive(kBob, "", ""), 200);
    // A hundred ticks' worth of time, so a notice that was merely late would show up too.
    advance(1s);
    EXPECT_TRUE(nothingSent());
    channel.SendText(L"back", false);
    const auto page = sent();
    // The plain identity, without the gr parameter of the earlier Reply-To, shows that the old
    // address is forgotten.
    EXPECT_EQ(page->header(sip::h_RequestLine).uri().toString(), "sip:bob@example.com");
    EXPECT_EQ(ToTagOf(*page), "");
    EXPECT_EQ(log.Take(), (Events{L"received first", L"received second"}));
}

TEST_F(ImChannelTest, NoticesLeaveOnePerTickOldestFirstAndAFloodKeepsTheNewest) {
    mdl::ImChannel& channel = open();
    // Twenty more than the queue holds. The clock stands still while they arrive, so none leaves
    // early and the oldest, b-1 to b-20, are pushed out.
    const int flood = static_cast<int>(mdl::ImChannel::kMaxPendingNotifications) + 20;
    for (int i = 1; i <= flood; ++i) {
        ASSERT_EQ(bobReplies(channel, "t", "Message-Id: b-" + std::to_string(i) + "\r\n"), 200);
    }
    advance(10ms);
    dropSubscribes();
    // One tick releases a single notice, however many wait. It stays in `sent` and is collected in
    // the first round of the loop below.
    EXPECT_EQ(transport.sent.size(), 1u);
    std::vector<std::wstring> ids;
    // More rounds than the queue needs to drain, so a notice kept beyond the limit would be
    // counted as well.
    for (int tick = 0; tick < flood + 5; ++tick) {
        dropSubscribes();
        while (!transport.sent.empty()) {
            auto notice = transport.take().parsed();
            ids.push_back(
                dynamic_cast<const DispositionNotificationContents*>(notice->getContents())
                    ->GetMessageId());
        }
        advance(10ms);
    }
    ASSERT_EQ(ids.size(), mdl::ImChannel::kMaxPendingNotifications);
    EXPECT_EQ(ids.front(), L"b-21");
    EXPECT_EQ(ids.back(), L"b-" + std::to_wstring(flood));
}

// Only a delivery notice about a pending text counts; it settles that text for good.
TEST_F(ImChannelTest, NoticesForOwnTextsReportOnlyFailures) {
    struct Case {
        std::string status;
        bool pendingId;
        Events reported;
        Events thenFailed;  // after a second notice "failed" for the same text
    };
    // Each case sends a text of its own on the same channel. After "delivered" a later "failed" is
    // ignored, since the text is settled; after "displayed" it is still reported, since the text
    // is still pending.
    const Case cases[] = {
        {"delivered", true, {}, {}},
        {"failed", true, {L"failed -1 Sending failed"}, {}},
        {"forbidden", true, {L"failed -1 Operation forbidden"}, {}},
        {"error", true, {L"failed -1 Encountered an error"}, {}},
        // Not a delivery status: nothing changes.
        {"displayed", true, {}, {L"failed -1 Sending failed"}},
        {"failed", false, {}, {}},
    };
    mdl::ImChannel& channel = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        channel.SendText(L"mine", false);
        const std::string id = MessageIdOf(*acceptAll().front());
        log.Take();
        // The added "x" makes an id that belongs to no text, and the second notice below repeats
        // it, so that case stays silent twice.
        const std::string about = c.pendingId ? id : id + "x";
        EXPECT_EQ(receive(kBob, "message/imdn+xml", Imdn(about, c.status)), 200);
        EXPECT_EQ(log.Take(), c.reported);
        EXPECT_EQ(receive(kBob, "message/imdn+xml", Imdn(about, "failed")), 200);
        EXPECT_EQ(log.Take(), c.thenFailed);
    }
}

// A text toward the peer's reply address gets one more try after 302, 408 or 480: to the
// redirect's Contact, else to the peer's identity. The try's own failure is reported. Other
// failures, and texts never sent toward a reply address, are reported at once.
TEST_F(ImChannelTest, FailedTextsAreSentAgainOnceOrReported) {
    struct Case {
        bool knownReplyAddress;
        int code;
        std::string contact;
        std::string retryTo;  // empty: no second try
        Events reported;
    };
    // 404, 405, 408 and 480 have wordings of their own. The others show the code and the reason
    // phrase after the leading code, which is why 302 appears twice.
    const Case cases[] = {
        {true, 480, "", "sip:bob@example.com", {L"failed 480 User unavailable"}},
        {true, 408, "", "sip:bob@example.com", {L"failed 408 Request timed out"}},
        {true,
         302,
         "Contact: <sip:bob@example.com;x=redirected>\r\n",
         "sip:bob@example.com;x=redirected",
         {L"failed 302 302 Reason 302"}},
        {true, 404, "", "", {L"failed 404 Unknown user"}},
        {true, 405, "", "", {L"failed 405 The recipient does not support receiving messages"}},
        {true, 500, "", "", {L"failed 500 500 Reason 500"}},
        {false, 480, "", "", {L"failed 480 User unavailable"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.knownReplyAddress ? " known" : " unknown"));
        // A fresh channel knows no reply address and numbers its texts from 1, so nothing learned
        // in one case leaks into the next.
        channels.clear();
        mdl::ImChannel& channel = open();
        if (c.knownReplyAddress) {
            // Teaches the channel bob's reply address. The notice owed for this text is let out
            // and accepted here, or sent() below would pick it up instead of the text.
            bobReplies(channel, "hello");
            advance(10ms);
            acceptAll();
        }
        log.Take();
        channel.SendText(L"are you there", false);
        const auto first = sent();
        reply(*first, c.code, c.contact);
        if (c.retryTo.empty()) {
            EXPECT_TRUE(nothingSent());
            EXPECT_EQ(log.Take(), c.reported);
            continue;
        }
        // The first refusal is held back while the second try is under way.
        EXPECT_EQ(log.Take(), Events{});
        const auto second = sent();
        EXPECT_EQ(second->header(sip::h_RequestLine).uri().toString(), c.retryTo);
        EXPECT_EQ(second->getBody(), "are you there");
        // The second try is a new page with the next number: "-1" was refused, "-2" carries the
        // same text.
        EXPECT_EQ(MessageIdOf(*second), tag(channel) + "-2");
        // The same refusal again, with the same Contact for the redirect, must end the matter
        // instead of starting a third try.
        reply(*second, c.code, c.contact);
        EXPECT_TRUE(nothingSent());
        EXPECT_EQ(log.Take(), c.reported);
    }
}

TEST_F(ImChannelTest, DestroyingAChannelReportsClosedFirst) {
    mdl::ImChannel& channel = open();
    std::vector<mdl::IImChannel*> closed;
    // The handler runs during destruction, so the signal has to fire before the channel's members
    // are torn down.
    channel.ConnectClosed([&](mdl::IImChannel* which) {
        closed.push_back(which);
        // Still whole: its contact and tag are there.
        EXPECT_NE(which->GetContact(), nullptr);
    });
    channels.clear();
    // The object is gone by now and `channel` serves only for its address. The single entry also
    // shows that the signal fired once.
    EXPECT_EQ(closed, std::vector<mdl::IImChannel*>{&channel});
}

}  // namespace
}  // namespace messagingtest
