#include <memory>

#include <gtest/gtest.h>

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
    std::shared_ptr<FakeCallChannel> NewCall(const std::wstring& name) {
        auto call = std::make_shared<FakeCallChannel>(name);
        calls.created(call);
        return call;
    }
    void End(const std::shared_ptr<FakeCallChannel>& call) {
        call->SetState(State::kTerminated);
        calls.terminated(call);
    }

    testsupport::FakeLocalCallManager calls;
    bool enabled = true;
    AnswerWithEnter answerer{calls, [this] { return enabled; }};
};

TEST_F(AnswerWithEnterTest, EnterAnswersTheRingingCallOnce) {
    auto call = NewCall(L"in-1");
    call->SetState(State::kRinging);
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
        testsupport::FakeLocalCallManager manager;
        AnswerWithEnter local(manager, [&] { return c.enabled; });
        auto call = std::make_shared<FakeCallChannel>(L"in");
        manager.created(call);
        call->SetState(c.ring ? State::kRinging : State::kConnecting);
        if (c.disarmFirst) local.Disarm();
        if (c.endFirst) {
            call->SetState(State::kTerminated);
            manager.terminated(call);
        }
        EXPECT_FALSE(local.OnKey(AnswerWithEnter::kEnter)) << c.name;
        EXPECT_EQ(call->requests, 0) << c.name;
    }
}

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
    auto other = NewCall(L"out-1");
    answerer.Disarm();
    End(other);
    EXPECT_TRUE(answerer.OnKey(AnswerWithEnter::kEnter));
    EXPECT_EQ(ringing->requests, 1);
}

}  // namespace
