/*
 * Tests the one-call transfer record of AppStateManager and how SecurityManager turns a
 * provisioned text into an encryption level. The transfer tests share a fixture whose three
 * listeners append a word to one list, so a test can compare both the state left behind and the
 * exact sequence of signals. The security tests swap the settings of a fake account and ask for
 * the level anew.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/signals2/signal.hpp>

#include "engine/account/appstatemanager.h"
#include "engine/account/securitymanager.h"
#include "engine/core/icallcontrol.h"
#include "engine/remotesettings/remotesettings.h"
#include "support/fakecallchannel.h"
#include "support/fakeuseraccount.h"
#include "support/memorysettingsmanager.h"

namespace {

using FakeCall = testsupport::FakeCallChannel;

// The connections are declared after the manager and the list, so they are destroyed first and no
// listener can run against a list that is gone.
struct AppStateManagerTest : ::testing::Test {
    mdl::AppStateManager manager;
    std::vector<std::string> heard;
    mdl::IAppStateManager::Connection set =
        manager.ConnectTransferCallSet([this] { heard.push_back("set"); });
    mdl::IAppStateManager::Connection chosen =
        manager.ConnectTransferTargetChosen([this] { heard.push_back("chosen"); });
    mdl::IAppStateManager::Connection cleared =
        manager.ConnectTransferCallCleared([this] { heard.push_back("cleared"); });
};

TEST_F(AppStateManagerTest, OnlyOneCallAtATimeIsBeingTransferred) {
    FakeCall first, second;
    EXPECT_TRUE(manager.SetTransferCall(&first));
    // The refused call raises no signal either: the list checked below still holds one "set".
    EXPECT_FALSE(manager.SetTransferCall(&second));
    EXPECT_EQ(manager.GetTransferCall(), &first);
    EXPECT_EQ(heard, (std::vector<std::string>{"set"}));
}

TEST_F(AppStateManagerTest, ChoosingATargetKeepsTheCallRecorded) {
    FakeCall call;
    manager.SetTransferCall(&call);
    manager.FireTransferTargetChosen();
    EXPECT_EQ(manager.GetTransferCall(), &call);
    EXPECT_EQ(heard, (std::vector<std::string>{"set", "chosen"}));
}

TEST_F(AppStateManagerTest, TheRecordGoesWhenTheCallEnds) {
    FakeCall call, next;
    manager.SetTransferCall(&call);
    call.End();
    EXPECT_EQ(manager.GetTransferCall(), nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"set", "cleared"}));
    // This succeeds only because the record is empty again; a second call is refused while one is
    // held.
    EXPECT_TRUE(manager.SetTransferCall(&next));
    call.End();  // the earlier call's end no longer concerns the new record
    EXPECT_EQ(manager.GetTransferCall(), &next);
}

TEST_F(AppStateManagerTest, ClearingACancelledTransferAllowsANewOne) {
    FakeCall call;
    manager.SetTransferCall(&call);
    manager.ClearTransferCall();
    EXPECT_EQ(manager.GetTransferCall(), nullptr);
    EXPECT_TRUE(manager.SetTransferCall(&call));
    EXPECT_EQ(heard, (std::vector<std::string>{"set", "cleared", "set"}));
}

TEST_F(AppStateManagerTest, APlacedCallIsToldToEachListenerAndLeavesTheTransferAlone) {
    FakeCall call;
    manager.SetTransferCall(&call);
    int placed = 0;
    mdl::IAppStateManager::Connection first = manager.ConnectCallPlaced([&] { ++placed; });
    mdl::IAppStateManager::Connection second = manager.ConnectCallPlaced([&] { ++placed; });
    manager.NotifyCallPlaced();
    EXPECT_EQ(placed, 2);
    second.reset();  // a released connection hears no more
    manager.NotifyCallPlaced();
    // Two listeners made 2, and the one still connected adds 1, which gives 3.
    EXPECT_EQ(placed, 3);
    EXPECT_EQ(manager.GetTransferCall(), &call);
    EXPECT_EQ(heard, (std::vector<std::string>{"set"}));
}

TEST(SecurityManagerTest, TheProvisionedSrtpTextChoosesTheLevel) {
    struct Case {
        std::string srtp;
        int level;
    };
    // Matching is exact, case included: "prefer" gives 1, but "Prefer" falls back to the
    // constructor's second argument. That argument is 7 here, outside the 0 to 2 of the known
    // texts, so a fallback can't be mistaken for a recognised text.
    const std::vector<Case> cases = {
        {"off", 0}, {"prefer", 1}, {"mandatory", 2}, {"Prefer", 7}, {"OFF", 7}, {"", 7}, {"yes", 7},
    };
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account(nullptr, settings);
    mdl::SecurityManager manager(account, 7);
    for (const auto& c : cases) {
        // One manager serves the whole table, so it must read the account's current settings at
        // each call and not keep what it saw when it was built.
        account.SetRemoteSettings(std::make_shared<mdl::RemoteSettings>(
            "<user-info><security-settings><srtp-support>" + c.srtp +
            "</srtp-support></security-settings></user-info>"));
        EXPECT_EQ(manager.GetPreferedRTPEncryptionLevel(), c.level) << "\"" << c.srtp << "\"";
    }
}

TEST(SecurityManagerTest, WithoutAConfigurationTheAccountsLevelIsOff) {
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account(nullptr, settings);
    account.SetRemoteSettings(std::make_shared<mdl::RemoteSettings>());
    EXPECT_EQ(mdl::SecurityManager(account, 0).GetPreferedRTPEncryptionLevel(), 0);
    // None downloaded yet: the default, not a crash.
    account.SetRemoteSettings(nullptr);
    EXPECT_EQ(mdl::SecurityManager(account, 7).GetPreferedRTPEncryptionLevel(), 7);
}

}  // namespace
