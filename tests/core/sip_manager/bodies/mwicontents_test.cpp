// Message summaries (RFC 3842) with the server's own message classes.
#include "sip_manager/bodies/mwicontents.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <string>

#include "core/sip_manager/bodies/receivedbody.h"
#include "sip_manager/bodies/mwiparseexception.h"
#include "sipstack/message/contentsfactorybase.h"

namespace mdl {
namespace {

using testing::Received;
using testing::Unread;

constexpr std::string_view kMwiType = "application/simple-message-summary";

// The received text keeps the RFC's trailing message headers after the blank line, so the read
// also has to cope with a summary that is not the end of the body.
TEST(MwiContentsTest, ReadsTheRfcExampleFromAReceivedMessage) {
    // The body type has to be registered with the factory, which is looked up here by the static
    // type before a message is built.
    EXPECT_NE(sip::ContentsFactoryBase::find(MwiContents::GetStaticType()), nullptr);
    // RFC 3842 section 5.2 with the server's classes.
    auto body = Received<MwiContents>(kMwiType,
                                      "Messages-Waiting: yes\r\n"
                                      "Message-Account: sip:alice@vmail.example.com\r\n"
                                      "Voice-Message: 4/8 (1/2)\r\n"
                                      "Missed-Calls-Message: 3/0\r\n"
                                      "Call-Recording-Message: 1/5\r\n"
                                      "\r\n"
                                      "To: <alice@atlanta.example.com>\r\n"
                                      "From: <bob@biloxi.example.com>\r\n"
                                      "Subject: carpool tomorrow?\r\n");
    // Reading is lazy: the body arrives unparsed, and the MessagesWaiting call below is the first
    // one that needs its contents.
    EXPECT_FALSE(body->isParsed());
    EXPECT_TRUE(body->MessagesWaiting());
    MwiCounts counts;
    EXPECT_TRUE(body->GetVoiceMessage(counts));
    EXPECT_EQ(counts, (MwiCounts{4, 8, 1, 2}));
    EXPECT_TRUE(body->GetMissedCallsMessage(counts));
    // The same counts object is reused, so 3/0 must also clear the 1 and 2 left in the last two
    // members by the voice line; a line without a bracketed pair means zero for both.
    EXPECT_EQ(counts, (MwiCounts{3, 0, 0, 0}));
    EXPECT_TRUE(body->GetCallRecordingMessage(counts));
    EXPECT_EQ(counts, (MwiCounts{1, 5, 0, 0}));
    EXPECT_FALSE(body->GetFaxMessage(counts));
    // There is no fax line, so the getter returns false and must leave the numbers of the previous
    // call in place.
    EXPECT_EQ(counts, (MwiCounts{1, 5, 0, 0}));
}

TEST(MwiContentsTest, StatusLines) {
    // Blanks around the value are dropped, but the value must then be exactly "yes" in lower case,
    // while the header name matches in either case. A "yes" after a "no" still sets the flag, and
    // a blank line ends the summary, so headers behind it have no effect.
    const std::pair<const char*, bool> cases[] = {
        {"Messages-Waiting: yes", true},
        {"Messages-Waiting:yes", true},
        {"Messages-Waiting:   yes  ", true},
        {"messages-waiting: yes", true},
        {"Messages-Waiting: YES", false},
        {"Messages-Waiting: yes please", false},
        {"Messages-Waiting: no", false},
        {"Messages-Waiting:", false},
        {"Messages-Waiting: no\r\nMessages-Waiting: yes", true},
        {"", false},
        {"Voice-Message: 1/0", false},
        // Only the header named so sets the flag.
        {"Messages-Waiting: yes\r\nX-Messages-Waiting-Count: 3", true},
        {"Messages-Waiting: yes\r\n\r\nSubject: Messages-Waiting: no", true},
        {"\r\nSubject: Messages-Waiting: yes", false},
    };
    for (const auto& [text, waiting] : cases) {
        auto body = Unread<MwiContents>(text);
        EXPECT_EQ(body.MessagesWaiting(), waiting) << text;
    }
}

TEST(MwiContentsTest, SummaryLines) {
    // Up to four numbers are taken and the rest dropped, so (5/6) is lost; an empty piece as in
    // 2//8 is skipped. When a line is repeated the first one counts, which gives 1/1 and not 5/5
    // or 9/9.
    const std::pair<const char*, MwiCounts> cases[] = {
        {"Voice-Message: 2/8", {2, 8, 0, 0}},
        {"Voice-Message:", {0, 0, 0, 0}},
        {"Voice-Message: 1/2 (3/4) (5/6)", {1, 2, 3, 4}},
        {"Voice-Message: 2//8", {2, 8, 0, 0}},
        {"Voice-Message: -1/+3", {-1, 3, 0, 0}},
        {"  Voice-Message  :  7 / 9 ( 1 / 0 )", {7, 9, 1, 0}},
        {"Voice-Message: 1/1\r\nVoice-Message: 5/5", {1, 1, 0, 0}},
        {"Voice-Message: 1/1\nFax-Message: 2/0\rVoice-Message: 9/9", {1, 1, 0, 0}},
    };
    for (const auto& [text, want] : cases) {
        auto body = Unread<MwiContents>(text);
        MwiCounts counts;
        EXPECT_TRUE(body.GetVoiceMessage(counts)) << text;
        EXPECT_EQ(counts, want) << text;
    }
    // Summary names must match whole and in exact case, unlike the Messages-Waiting name, so
    // neither of these lines is a voice line.
    auto lower = Unread<MwiContents>("voice-message: 1/1\r\nVoice-Messages: 2/2");
    MwiCounts counts;
    EXPECT_FALSE(lower.GetVoiceMessage(counts));
}

TEST(MwiContentsTest, LineEndsAndHeaderBlocks) {
    for (const char* eol : {"\r\n", "\n", "\r"}) {
        const std::string e = eol;
        // "Foo" has no colon and would be an error in the summary; after the blank line it is
        // passed over.
        auto body = Unread<MwiContents>("Messages-Waiting: yes" + e + "Fax-Message: 1/2" + e + e +
                                        "Foo" + e + "Bar: baz" + e + e + "Another" + e);
        EXPECT_TRUE(body.MessagesWaiting());
        MwiCounts counts;
        EXPECT_TRUE(body.GetFaxMessage(counts));
        EXPECT_EQ(counts, (MwiCounts{1, 2, 0, 0}));
    }
}

TEST(MwiContentsTest, BadLinesFailOnceAndKeepWhatWasRead) {
    struct Case {
        const char* text;
        const char* error;  // null: the number conversion fails
    };
    // A line without a usable colon fails with its own message. "Foo: bar" has one and fails
    // later, when "bar" is converted. In 2/ /8 the piece between the slashes is a blank, not
    // empty, so it is converted and fails too.
    const Case cases[] = {
        {"Messages-Waiting yes", "Invalid Message Waiting Line"},
        {"Messages-Waiting yes: no", "Invalid Message Waiting Line"},
        {"Messages-Waiting: yes\r\nMessage-Account sip:a@b", "Invalid Message Account Line"},
        {"Messages-Waiting: yes\r\nFoo", "Invalid Message Summary Line"},
        {"Messages-Waiting: yes\r\nFoo: bar", nullptr},
        {"Messages-Waiting: yes\r\nVoice-Message: 2/ /8", nullptr},
        {"Messages-Waiting: yes\r\nVoice-Message: two/8", nullptr},
        {"Messages-Waiting: yes\r\nVoice-Message: 99999999999/8", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto body = Unread<MwiContents>(c.text);
        if (c.error) {
            try {
                body.MessagesWaiting();
                ADD_FAILURE() << "no error";
            } catch (const MwiParseException& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
        } else {
            EXPECT_THROW(body.MessagesWaiting(), boost::bad_lexical_cast);
        }
        // The second call must not throw again. It answers from what was stored before the bad
        // line: true where the first line was well formed, false for the first two cases.
        EXPECT_EQ(body.MessagesWaiting(),
                  std::string_view(c.text).starts_with("Messages-Waiting:"));
    }
    auto partial = Unread<MwiContents>("Voice-Message: 1/2\r\nFax-Message: x");
    MwiCounts counts;
    EXPECT_THROW(partial.GetFaxMessage(counts), boost::bad_lexical_cast);
    EXPECT_TRUE(partial.GetVoiceMessage(counts));
    EXPECT_EQ(counts, (MwiCounts{1, 2, 0, 0}));
}

TEST(MwiContentsTest, CopiesAndEncoding) {
    auto body = Unread<MwiContents>("Messages-Waiting: yes\r\n");
    MwiContents unread(body);
    EXPECT_EQ(unread.getBodyData(), "Messages-Waiting: yes\r\n");
    EXPECT_TRUE(unread.MessagesWaiting());
    EXPECT_EQ(unread.getBodyData(), "");  // read-only: a changed body writes nothing
    // The source has been read by now and its body data is empty, so the clone can only answer
    // from the copied values, not by reading text again.
    const auto copy = unread.clone();
    EXPECT_TRUE(dynamic_cast<MwiContents&>(*copy).MessagesWaiting());
    // The length is given because a plain literal would end at the NUL: 21 characters, the NUL, 2
    // for the line end and 16 for the voice line make 40. Reading stops at the NUL, otherwise the
    // "x" would throw.
    const std::string nul("Messages-Waiting: yes\0\r\nVoice-Message: x", 40);
    auto cut = Unread<MwiContents>(nul);
    EXPECT_TRUE(cut.MessagesWaiting());
}

}  // namespace
}  // namespace mdl
