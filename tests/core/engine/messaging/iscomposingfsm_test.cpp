// The is-composing indications of a conversation under virtual time: what the user's typing
// sends, and how the peer's indications show.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/messaging/imchannel.h"
#include "messagingfixture.h"
#include "sip_manager/bodies/iscomposingcontents.h"

namespace messagingtest {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::wstring>;

// Drives one conversation's ImChannel and checks is-composing in both directions. For what the
// user types, a test calls StartComposing, StopComposing or SendText, and indications() then
// drains the loopback transport, answers each page and turns it into a short string with its time.
// For what the peer types, peer() plays a MESSAGE in and the fixture's log shows which events the
// channel reported. The clock moves only when a test advances it, so limits are checked to the
// millisecond.
std::string IsComposing(const std::string& state) {
    // The refresh is fixed at 30 seconds, far below the two minutes the peer test expects, so that
    // test also shows that the announced value does not end the state.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<isComposing xmlns=\"urn:ietf:params:xml:ns:im-iscomposing\"><state>" +
           state + "</state><refresh>30</refresh></isComposing>\n";
}

class IsComposingTest : public MessagingFixture {
protected:
    // A conversation that has carried a text, so that typing is announced.
    mdl::ImChannel& talking() {
        manager->OpenChannel(sip::NameAddr(kBob), nullptr, false);
        mdl::ImChannel& channel = only();
        channel.SendText(L"hi", false);
        // Takes the text off the transport and answers it 200, so that the first indications() of
        // a test does not list it. The log is emptied next for the same reason.
        acceptAll();
        log.Take();
        return channel;
    }
    // The indications sent since the last call, each answered with `code`, as "active 120"
    // or "idle", with the virtual time they left at.
    std::vector<std::string> indications(int code = 200) {
        std::vector<std::string> out;
        // A presence SUBSCRIBE left in the list would have no is-composing body and would be
        // reported as "text".
        dropSubscribes();
        // reply() pumps the loop, so a page that leaves only after this answer lands in the list
        // too and is collected in the same call.
        while (!transport.sent.empty()) {
            auto page = transport.take().parsed();
            const auto* body = dynamic_cast<const IsComposingContents*>(page->getContents());
            if (!body) {
                out.push_back("text");
            } else {
                out.push_back(body->IsActive() ? "active " + std::to_string(body->GetRefresh())
                                               : std::string("idle"));
            }
            // The clock is read when the page is collected, so a test must call indications()
            // before it moves the time on. Whole seconds only: 14999 ms would read as 14.
            out.back() += " @" + std::to_string(loop.Now().count() / 1000);
            reply(*page, code);
        }
        return out;
    }
    // Returns the status the MESSAGE was answered with; what the channel made of it is found in
    // the log.
    int peer(const std::string& state) {
        return receive(kBob, "application/im-iscomposing+xml", IsComposing(state));
    }
};

TEST_F(IsComposingTest, OneKeystrokeSendsActiveThenIdleAfterFifteenSeconds) {
    mdl::ImChannel& channel = talking();
    channel.StartComposing();
    EXPECT_EQ(indications(), std::vector<std::string>{"active 120 @0"});
    // One millisecond short of the limit, so an idle sent too early fails here and a late one
    // fails after the next step.
    advance(14999ms);
    EXPECT_TRUE(indications().empty());
    advance(1ms);
    EXPECT_EQ(indications(), std::vector<std::string>{"idle @15"});
    // Well past the 120 s refresh: once idle has gone out, no further active may follow.
    advance(300s);
    EXPECT_TRUE(indications().empty());
}

TEST_F(IsComposingTest, SteadyTypingRefreshesActiveEveryTwoMinutes) {
    mdl::ImChannel& channel = talking();
    std::vector<std::string> sentSoFar;
    // Keystrokes fall at 0, 10, ... 290 s. The 10 s gaps are shorter than the 15 s idle limit, so
    // no idle may appear between them.
    for (int second = 0; second < 300; second += 10) {
        channel.StartComposing();
        for (auto& one : indications()) sentSoFar.push_back(one);
        advance(10s);
    }
    for (auto& one : indications()) sentSoFar.push_back(one);
    // The last keystroke was at 290 s.
    advance(4s);
    // The loop ended at 300 s, so this is 304 s and must add nothing. The idle is due at 290 + 15
    // = 305 s, one second later.
    for (auto& one : indications()) sentSoFar.push_back(one);
    advance(1s);
    for (auto& one : indications()) sentSoFar.push_back(one);
    EXPECT_EQ(sentSoFar, (std::vector<std::string>{"active 120 @0", "active 120 @120",
                                                   "active 120 @240", "idle @305"}));
}

TEST_F(IsComposingTest, ClearingTheInputAndSendingEndComposing) {
    mdl::ImChannel& channel = talking();
    channel.StartComposing();
    channel.StopComposing();
    // The second call finds composing already ended and must not send another idle.
    channel.StopComposing();
    EXPECT_EQ(indications(), (std::vector<std::string>{"active 120 @0", "idle @0"}));
    channel.StartComposing();
    channel.SendText(L"done", false);
    channel.StartComposing();
    // The text itself ends composing: no idle before it, a fresh active after it.
    EXPECT_EQ(indications(),
              (std::vector<std::string>{"active 120 @0", "text @0", "active 120 @0"}));
}

TEST_F(IsComposingTest, TypingBeforeTheFirstTextAnnouncesNothing) {
    // Opened directly instead of through talking(), so this conversation has carried no text yet.
    manager->OpenChannel(sip::NameAddr(kBob), nullptr, false);
    only().StartComposing();
    EXPECT_TRUE(indications().empty());
}

// 415: the peer takes no indications, for good. 302: none until the next text.
TEST_F(IsComposingTest, RefusedIndicationsStopTheAnnouncements) {
    struct Case {
        int code;
        std::vector<std::string> afterNextText;
    };
    const Case cases[] = {{415, {"text @0"}}, {302, {"text @0", "active 120 @0"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Destroys the previous case's channel: only() expects exactly one, and the new case needs
        // a conversation that has not been refused.
        channels.clear();
        mdl::ImChannel& channel = talking();
        channel.StartComposing();
        EXPECT_EQ(indications(c.code), std::vector<std::string>{"active 120 @0"});
        // After the refusal neither the end of typing nor a new start may send anything.
        channel.StopComposing();
        channel.StartComposing();
        EXPECT_TRUE(indications().empty());
        EXPECT_TRUE(log.Take().empty());  // refusals of indications are never reported
        channel.SendText(L"again", false);
        channel.StartComposing();
        // Everything is answered 200 here, so only the earlier refusal can keep the active from
        // following the text, as it does for 415.
        EXPECT_EQ(indications(), c.afterNextText);
    }
}

TEST_F(IsComposingTest, ThePeerShowsComposingUntilIdleATextOrTwoMinutesWithoutRefresh) {
    manager->OpenChannel(sip::NameAddr(kBob), nullptr, false);
    log.Take();
    // An idle from a peer that was not composing is accepted but changes nothing, so no event is
    // reported.
    EXPECT_EQ(peer("idle"), 200);
    EXPECT_EQ(log.Take(), Events{});
    EXPECT_EQ(peer("active"), 200);
    EXPECT_EQ(log.Take(), Events{L"composing"});
    // Refreshed every minute it holds, whatever refresh the peer announces.
    for (int minute = 0; minute < 5; ++minute) {
        // Each active comes 60 s after the last one, inside the two minutes, and starts them
        // afresh without reporting "composing" again.
        advance(60s);
        EXPECT_EQ(peer("active"), 200);
    }
    EXPECT_EQ(log.Take(), Events{});
    // The last active came at 300 s, so the state holds until 420 s; this stops one millisecond
    // before.
    advance(119999ms);
    EXPECT_EQ(log.Take(), Events{});
    advance(1ms);
    EXPECT_EQ(log.Take(), Events{L"stopped"});

    EXPECT_EQ(peer("active"), 200);
    EXPECT_EQ(peer("idle"), 200);
    EXPECT_EQ(peer("active"), 200);
    // The first text ends the composing, so "stopped" comes before "received typed". The second
    // finds nothing to end and reports only itself.
    EXPECT_EQ(receive(kBob, "text/plain", "typed"), 200);
    EXPECT_EQ(receive(kBob, "text/plain", "more"), 200);
    EXPECT_EQ(log.Take(), (Events{L"composing", L"stopped", L"composing", L"stopped",
                                  L"received typed", L"received more"}));
}

}  // namespace
}  // namespace messagingtest
