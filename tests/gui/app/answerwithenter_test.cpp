/*
 * Checks when the Enter key answers a ringing call and when it must be left alone. A fake call
 * manager announces calls as created and terminated, the fake calls change state, and each test
 * then looks at the answerer's return value and at how many requests the call received. Ringing
 * arms the answerer; an answer, a Disarm or the user's own typing or clicking disarms it; another
 * call that rings or ends arms it again. Keys go in either directly through OnKey or as wx events
 * through FilterEvent.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <wx/event.h>

#include "app/answerwithenter.h"
#include "support/fakecallchannel.h"
#include "support/fakelocalcallmanager.h"

namespace {

using testsupport::FakeCallChannel;
using State = mdl::ILocalCallChannel::State;

constexpr int kLetterA = 'A';

// A call manager whose calls the test creates, rings and ends, and the answerer over it.
class AnswerWithEnterTest : public ::testing::Test {
protected:
    // Announces the call before it has any state, so the answerer already knows it when the test
    // later sets it to ringing.
    std::shared_ptr<FakeCallChannel> NewCall(const std::wstring& name) {
        auto call = std::make_shared<FakeCallChannel>(name);
        calls.created(call);
        return call;
    }
    // The call reaches its final state first and the manager reports it afterwards; the table test
    // below ends its call in the same order.
    void End(const std::shared_ptr<FakeCallChannel>& call) {
        call->SetState(State::kTerminated);
        calls.terminated(call);
    }

    // Declared before the answerer, which is built over it, so it is constructed first and
    // destroyed last.
    testsupport::FakeLocalCallManager calls;
    // Read through the lambda each time the answerer asks, so a change takes effect without
    // building a new answerer.
    bool enabled = true;
    AnswerWithEnter answerer{calls, [this] { return enabled; }};
};

TEST_F(AnswerWithEnterTest, EnterAnswersTheRingingCallOnce) {
    auto call = NewCall(L"in-1");
    call->SetState(State::kRinging);
    // OnKey ignores the letter without disarming, since Enter still answers on the next line.
    // Disarming by typing is the work of FilterEvent, tested further down.
    EXPECT_FALSE(answerer.OnKey(kLetterA)) << "only Enter answers";
    EXPECT_TRUE(answerer.OnKey(AnswerWithEnter::kEnter));
    EXPECT_EQ(call->requests, 1);
    EXPECT_FALSE(answerer.OnKey(AnswerWithEnter::kEnter)) << "an answer disarms";
    EXPECT_EQ(call->requests, 1);
}

TEST_F(AnswerWithEnterTest, NothingElseAnswers) {
    const struct {
        const char* name;
        bool enabled;
        bool ring;
        bool disarmFirst;
        bool endFirst;
    } cases[] = {
        {"the setting is off", false, true, false, false},
        {"the call does not ring", true, false, false, false},
        {"a key or click came before Enter", true, true, true, false},
        {"the call has ended", true, true, false, true},
    };
    for (const auto& c : cases) {
        // Each case gets its own manager and answerer, so that arming left over from one case
        // cannot decide the next.
        testsupport::FakeLocalCallManager manager;
        AnswerWithEnter local(manager, [&] { return c.enabled; });
        auto call = std::make_shared<FakeCallChannel>(L"in");
        manager.created(call);
        call->SetState(c.ring ? State::kRinging : State::kConnecting);
        // Comes after the ringing, because ringing is what arms; disarming earlier would be undone
        // by it.
        if (c.disarmFirst) local.Disarm();
        if (c.endFirst) {
            call->SetState(State::kTerminated);
            manager.terminated(call);
        }
        EXPECT_FALSE(local.OnKey(AnswerWithEnter::kEnter)) << c.name;
        EXPECT_EQ(call->requests, 0) << c.name;
    }
}

// Both calls are ringing at the end, and the counts show that Enter goes to the newer one and
// leaves the first untouched.
TEST_F(AnswerWithEnterTest, ALaterRingingCallRearmsAndBecomesTheOneAnswered) {
    auto first = NewCall(L"in-1");
    first->SetState(State::kRinging);
    answerer.Disarm();
    EXPECT_FALSE(answerer.OnKey(AnswerWithEnter::kEnter));
    auto second = NewCall(L"in-2");
    second->SetState(State::kRinging);
    EXPECT_TRUE(answerer.OnKey(AnswerWithEnter::kEnter));
    EXPECT_EQ(first->requests, 0);
    EXPECT_EQ(second->requests, 1);
}

TEST_F(AnswerWithEnterTest, ACallEndingRearmsForTheOneStillRinging) {
    auto ringing = NewCall(L"in-1");
    ringing->SetState(State::kRinging);
    // This call never rings, so only its end can arm the answerer again after the Disarm.
    auto other = NewCall(L"out-1");
    answerer.Disarm();
    End(other);
    EXPECT_TRUE(answerer.OnKey(AnswerWithEnter::kEnter));
    EXPECT_EQ(ringing->requests, 1);
}

// What the program's event filter passes on while a call rings, and whether Enter then still
// answers it.
TEST_F(AnswerWithEnterTest, OnlyTypingOrClickingWhileTheSettingIsOnKeepsEnterFromAnswering) {
    struct Event {
        wxEventType type;
        int key;  // for key events
        // The value of the setting while this event passes. With false, even a click or a typed
        // space must not disarm.
        bool enabledAtTheTime;
    };
    const struct {
        const char* name;
        std::vector<Event> events;
        bool answers;
    } cases[] = {
        {"a letter typed", {{wxEVT_KEY_DOWN, 'A', true}}, false},
        {"a click", {{wxEVT_LEFT_DOWN, 0, true}, {wxEVT_LEFT_UP, 0, true}}, false},
        {"back with Alt+Tab: the keys let go reach the program",
         {{wxEVT_KEY_UP, WXK_TAB, true}, {wxEVT_KEY_UP, WXK_ALT, true}},
         true},
        {"Tab and Shift+Tab walk the window",
         {{wxEVT_KEY_DOWN, WXK_TAB, true},
          {wxEVT_KEY_DOWN, WXK_SHIFT, true},
          {wxEVT_KEY_DOWN, WXK_TAB, true}},
         true},
        {"the clicks that turn the setting on",
         {{wxEVT_LEFT_DOWN, 0, false}, {wxEVT_LEFT_UP, 0, false}, {wxEVT_KEY_DOWN, ' ', false}},
         true},
    };
    for (const auto& c : cases) {
        testsupport::FakeLocalCallManager manager;
        bool on = true;
        AnswerWithEnter local(manager, [&] { return on; });
        auto call = std::make_shared<FakeCallChannel>(L"in");
        manager.created(call);
        call->SetState(State::kRinging);
        for (const Event& e : c.events) {
            on = e.enabledAtTheTime;
            if (e.type == wxEVT_KEY_DOWN || e.type == wxEVT_KEY_UP) {
                wxKeyEvent key(e.type);
                // An event constructed from its type alone carries no key, so the code is filled
                // in by hand.
                key.m_keyCode = e.key;
                // Events that disarm are still passed on; the filter watches typing and clicks
                // without taking them from the window.
                EXPECT_EQ(local.FilterEvent(key), wxEventFilter::Event_Skip) << c.name;
            } else {
                wxMouseEvent mouse(e.type);
                EXPECT_EQ(local.FilterEvent(mouse), wxEventFilter::Event_Skip) << c.name;
            }
        }
        // The setting is on for the final Enter in every case, so the outcome depends only on the
        // events before it.
        on = true;
        wxKeyEvent enter(wxEVT_KEY_DOWN);
        enter.m_keyCode = WXK_RETURN;
        // Event_Processed stops the Enter that answered from also reaching the focused control; an
        // Enter that does not answer goes on as usual.
        EXPECT_EQ(local.FilterEvent(enter),
                  c.answers ? wxEventFilter::Event_Processed : wxEventFilter::Event_Skip)
            << c.name;
        EXPECT_EQ(call->requests, c.answers ? 1 : 0) << c.name;
    }
}

}  // namespace
