#include "support/keyringsession.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/dbussession.h"
#include "support/runcommand.h"

namespace testsupport {
namespace {

TEST(KeyringSessionTest, StoresAndFindsASecretInTheUnlockedLoginCollection) {
    DbusSession bus;
    pid_t pid = 0;
    {
        KeyringSession keyring(bus);
        pid = keyring.Process().Pid();
        const auto store = RunCommand({"secret-tool", "store", "--label=dialcraft test", "service",
                                       "dialcraft-test", "account", "alice"},
                                      {.input = "s3cret"});
        ASSERT_TRUE(store.Succeeded()) << store.errors;
        const auto lookup =
            RunCommand({"secret-tool", "lookup", "service", "dialcraft-test", "account", "alice"});
        ASSERT_TRUE(lookup.Succeeded()) << lookup.errors;
        EXPECT_EQ(lookup.output, "s3cret");
        EXPECT_TRUE(std::filesystem::exists(keyring.KeyringFolder() / "login.keyring"));
    }
    EXPECT_FALSE(ChildProcess::GroupHasLiveMembers(pid));
}

}  // namespace
}  // namespace testsupport
