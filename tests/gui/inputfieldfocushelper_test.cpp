#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <boost/signals2/signal.hpp>

#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "kit/guienvironment.h"
#include "support/fakecallchannel.h"
#include "toolkit/inputfieldfocushelper.h"

namespace {

using TestCall = testsupport::FakeCallChannel;

class TestCallManager : public mdl::ILocalCallManager {
public:
    boost::signals2::connection ConnectCallCreated(CallSlot slot) override {
        return created.connect(slot);
    }
    boost::signals2::connection ConnectCallTerminated(CallSlot slot) override {
        return terminated.connect(slot);
    }
    // The focus helper never holds calls.
    unsigned int GetNonHoldedCallsCount() override { return 0; }
    void HoldCalls(const std::wstring&) override {}
    boost::signals2::connection ConnectHoldResult(std::function<void(bool)>) override { return {}; }
    mdl::ISessionFactory& GetSessionFactory() override {
        throw std::logic_error("the focus helper makes no SIP sessions");
    }
    std::shared_ptr<TestCall> Create(const std::wstring& id) {
        auto call = std::make_shared<TestCall>(id);
        created(call);
        return call;
    }
    boost::signals2::signal<void(const std::shared_ptr<mdl::ILocalCallChannel>&)> created;
    boost::signals2::signal<void(const std::shared_ptr<mdl::ILocalCallChannel>&)> terminated;
};

constexpr auto kRinging = mdl::ILocalCallChannel::kRinging;
constexpr auto kHeld = mdl::ILocalCallChannel::kOnHold;

class InputFieldFocusHelperTest : public testing::Test {
protected:
    void SetUp() override {
        guitest::GuiEnvironment::Get().Services().localCallManager = &manager;
        helper = std::make_unique<gui::InputFieldFocusHelper>();
        helper->Connect([this] { ++signalled; });
    }
    void TearDown() override {
        helper.reset();
        guitest::GuiEnvironment::Get().Services().localCallManager = nullptr;
    }

    TestCallManager manager;
    std::unique_ptr<gui::InputFieldFocusHelper> helper;
    int signalled = 0;
};

TEST_F(InputFieldFocusHelperTest, SignalsOnceWhenACallFirstConnects) {
    auto call = manager.Create(L"c1");
    EXPECT_EQ(helper->PendingCount(), 1u);
    call->SetState(kRinging);
    EXPECT_EQ(signalled, 0);
    call->SetState(mdl::ILocalCallChannel::kConnected);
    EXPECT_EQ(signalled, 1);
    EXPECT_EQ(helper->PendingCount(), 0u);
    EXPECT_EQ(call->StateListeners(), 0u);  // the holder let go of the call
    // Hold, resume, connected again: nothing more.
    call->SetState(kHeld);
    call->SetState(mdl::ILocalCallChannel::kConnected);
    EXPECT_EQ(signalled, 1);
    // Its end finds nothing left to remove.
    manager.terminated(call);
    EXPECT_EQ(helper->PendingCount(), 0u);
}

TEST_F(InputFieldFocusHelperTest, ACallEndingUnconnectedIsNeverSignalledAndLeavesNothing) {
    auto rejected = manager.Create(L"c1");
    auto failed = manager.Create(L"c2");
    rejected->SetState(kRinging);
    manager.terminated(rejected);
    manager.terminated(failed);
    EXPECT_EQ(signalled, 0);
    EXPECT_EQ(helper->PendingCount(), 0u);
    EXPECT_EQ(rejected->StateListeners(), 0u);
}

TEST_F(InputFieldFocusHelperTest, TwoCallsWithOneIdLoseTheFirstPendingHolder) {
    auto first = manager.Create(L"same");
    auto second = manager.Create(L"same");
    manager.terminated(second);  // removes the first holder with that id: the first call's
    EXPECT_EQ(helper->PendingCount(), 1u);
    EXPECT_EQ(first->StateListeners(), 0u);
    EXPECT_EQ(second->StateListeners(), 1u);
    second->SetState(mdl::ILocalCallChannel::kConnected);
    EXPECT_EQ(signalled, 1);
}

TEST_F(InputFieldFocusHelperTest, FollowsOnlyCallsCreatedWhileItLives) {
    helper.reset();
    auto before = manager.Create(L"c0");
    helper = std::make_unique<gui::InputFieldFocusHelper>();
    helper->Connect([this] { ++signalled; });
    before->SetState(mdl::ILocalCallChannel::kConnected);
    EXPECT_EQ(signalled, 0);
    auto during = manager.Create(L"c1");
    helper.reset();  // lets go of the manager and the call
    EXPECT_EQ(manager.created.num_slots(), 0u);
    EXPECT_EQ(during->StateListeners(), 0u);
    during->SetState(mdl::ILocalCallChannel::kConnected);
    EXPECT_EQ(signalled, 0);
}

TEST(InputFieldFocusHelperWithoutAccount, FollowsNothing) {
    gui::InputFieldFocusHelper helper(nullptr);
    EXPECT_EQ(helper.PendingCount(), 0u);
}

}  // namespace
