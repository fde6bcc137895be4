#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include "support/childprocess.h"
#include "support/dbussession.h"
#include "support/runcommand.h"
#include "support/temphome.h"
#include "support/waituntil.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// The stand-in mail client run as its own process on a private session bus, with the built
// add-in library and a private registry.
class MailHostTest : public testing::Test {
protected:
    testsupport::CommandResult Tool(const std::string& option) {
        return testsupport::RunCommand({MAILHOST_PATH, option, LUMBRIX_LIBRARY_PATH});
    }

    // Starts the mail client and answers the add-ins it loaded once it listens on the bus.
    std::vector<std::string> LoadedAddins() {
        testsupport::ChildProcess host(
            {.argv = {MAILHOST_PATH}, .logFile = home_.Home() / "host.log"});
        auto proxy = sdbus::createProxy(*bus_, "org.dialcraft.MailHost", "/org/dialcraft/MailHost");
        std::vector<std::string> libraries;
        const bool answered = testsupport::WaitUntil(
            [&] {
                try {
                    proxy->callMethod("ListAddins")
                        .onInterface("org.dialcraft.MailHost")
                        .storeResultsTo(libraries);
                    return true;
                } catch (const sdbus::Error&) {
                    return false;
                }
            },
            std::chrono::seconds(10));
        EXPECT_TRUE(answered) << host.LogTail();
        EXPECT_EQ(host.Terminate(), 0) << host.LogTail();
        log_ = host.LogTail();
        return libraries;
    }

    testsupport::TempHome home_;
    testsupport::DbusSession session_;
    std::unique_ptr<sdbus::IConnection> bus_ = sdbus::createSessionBusConnection();
    std::string log_;
};

TEST_F(MailHostTest, LoadsTheAddinOnlyWhileRegistered) {
    EXPECT_THAT(LoadedAddins(), IsEmpty());
    ASSERT_TRUE(Tool("--register").Succeeded());
    EXPECT_THAT(LoadedAddins(), ElementsAre(LUMBRIX_LIBRARY_PATH));
    ASSERT_TRUE(Tool("--unregister").Succeeded());
    EXPECT_THAT(LoadedAddins(), IsEmpty());
}

TEST_F(MailHostTest, BrokenRegistryOrLibraryLoadsNothingAndSaysWhy) {
    const auto registry = home_.ConfigHome() / "dialcraft" / "registry.json";
    std::filesystem::create_directories(registry.parent_path());
    std::ofstream(registry) << "{ broken";
    EXPECT_THAT(LoadedAddins(), IsEmpty());
    EXPECT_THAT(log_, HasSubstr("registry is unreadable"));
    const auto failed = Tool("--register");
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_THAT(failed.errors, HasSubstr("DllRegisterServer"));

    std::filesystem::remove(registry);
    const auto missing =
        testsupport::RunCommand({MAILHOST_PATH, "--register", (home_.Home() / "none.so").string()});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_THAT(missing.errors, HasSubstr("none.so"));
}

}  // namespace
