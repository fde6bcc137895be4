#include <signal.h>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "baresipphone.h"
#include "support/childprocess.h"
#include "support/dbussession.h"
#include "support/labserverprocess.h"
#include "support/programhome.h"
#include "support/programwindows.h"
#include "support/pulseaudioserver.h"
#include "support/runcommand.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"
#include "support/waituntil.h"
#include "support/xvfbsession.h"

namespace {

using namespace std::chrono_literals;

// The program as a screen reader user runs it: signed in to the lab as alice, its controls read
// over the accessibility bus (at-spi2, activated on the test's own session bus) by
// screenreader.py, which finds each of them by role and name only.
class ScreenReaderTest : public ::testing::Test {
protected:
    std::map<std::string, std::string> Environment() const {
        auto environment = home.Environment(bus.Address());
        // The test kit keeps GTK off the accessibility bus; here it is what is tested.
        environment["NO_AT_BRIDGE"] = "0";
        return environment;
    }

    std::unique_ptr<testsupport::ChildProcess> StartProgram() {
        return std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = {DIALCRAFT_BINARY, "--lab", lab.ReadyFile().string(), "--nosplash"},
            .logFile = home.Path() / "dialcraft.out",
            .environment = Environment()});
    }

    // One step of the script; its output, or a failure naming what the script missed.
    testsupport::CommandResult Step(std::vector<std::string> arguments) {
        // The Debian interpreter, which has the accessibility bus client.
        arguments.insert(arguments.begin(), {"/usr/bin/python3", SCREENREADER_SCRIPT});
        auto result = testsupport::RunCommand(
            arguments, {.environment = Environment(), .timeout = testsupport::kScriptTimeout * 2});
        EXPECT_TRUE(result.Succeeded()) << arguments[2] << ":\n" << result.output << result.errors;
        return result;
    }

    // bob at the lab's registrar, answering at once.
    std::unique_ptr<e2e::BaresipPhone> Bob() {
        return std::make_unique<e2e::BaresipPhone>(
            e2e::BaresipPhone::Registrar{
                .domain = lab.Domain(),
                .tcpPort = lab.RegistrarTcpPort(),
                .bindings = [&](const std::string& user) { return lab.RegistrarBindings(user); }},
            e2e::BaresipPhone::Options{
                .codecModule = "g711.so", .srtpMandatory = false, .dumpAudio = false});
    }

    // How many of bob's calls have ended, and been established, so far.
    static int Count(const std::string& text, const std::string& what) {
        int count = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }
    bool BobSaw(const e2e::BaresipPhone& bob, const std::string& what, int times) {
        return testsupport::WaitUntil([&] { return Count(bob.LogTail(400), what) >= times; }, 30s);
    }

    bool Shot(const std::string& name) {
        const std::filesystem::path artefacts(DIALCRAFT_GUI_ARTEFACTS);
        std::filesystem::create_directories(artefacts);
        return display.Screenshot(artefacts / name);
    }

    std::string ProgramLog() const { return testsupport::ProgramLog(home.Path() / "state"); }

    // The accessibility bus's launcher, which this test's bus daemon starts, puts its socket in
    // the runtime folder, else in ~/.cache/at-spi, where the launchers of tests running beside
    // it (browser pages start one too) share one path and the first to end removes the socket.
    struct OwnRuntimeFolder {
        OwnRuntimeFolder() { env.Set("XDG_RUNTIME_DIR", folder.Path().string()); }
        testsupport::TempDir folder;
        testsupport::ScopedEnv env;
    } runtime;
    testsupport::DbusSession bus;
    testsupport::XvfbSession display;
    testsupport::LabServerProcess lab{{.registrar = true, .demoUser = "alice"}};
    testsupport::ProgramHome home;
};

TEST_F(ScreenReaderTest, ADayReadByRoleAndName) {
    testsupport::PulseAudioServer sound;
    const std::unique_ptr<e2e::BaresipPhone> bob = Bob();
    auto program = StartProgram();
    ASSERT_NE(testsupport::SignedInWindow(*program, lab), 0u) << program->LogTail();

    // Every control the user can reach has a name, in every window the program shows.
    const auto counted = Step({"count"});
    std::cout << counted.output;

    // bob's row reads his name and his presence; its Call button calls him, and he answers.
    Step({"call", "Bob Baker", "Available"});
    EXPECT_TRUE(BobSaw(*bob, "Call established", 1)) << bob->LogTail() << ProgramLog();
    // The connected call's row and buttons have their names too.
    std::cout << Step({"count"}).output;
    EXPECT_TRUE(Shot("screenreader-connected-call.png"));
    Step({"press", "Hang up Call"});
    EXPECT_TRUE(BobSaw(*bob, "session closed", 1)) << bob->LogTail();

    // bob calls back; the call's own buttons answer and end it.
    ASSERT_TRUE(bob->Command("dial", "1001"));
    Step({"press", "Answer Call"});
    EXPECT_TRUE(BobSaw(*bob, "Call established", 2)) << bob->LogTail();
    Step({"press", "Hang up Call"});
    EXPECT_TRUE(BobSaw(*bob, "session closed", 2)) << bob->LogTail();

    // Tab walks the window and comes round, the focus moving at every press.
    std::cout << Step({"tab", "12"}).output;
}

// The registrar going during a call ends the call; the window says the call was lost and why,
// after its row has gone.
TEST_F(ScreenReaderTest, ACallLostWithTheRegistrarSaysSoAfterItsRowHasGone) {
    testsupport::PulseAudioServer sound;
    const std::unique_ptr<e2e::BaresipPhone> bob = Bob();
    auto program = StartProgram();
    ASSERT_NE(testsupport::SignedInWindow(*program, lab), 0u) << program->LogTail();
    Step({"call", "Bob Baker", "Available"});
    ASSERT_TRUE(BobSaw(*bob, "Call established", 1)) << bob->LogTail() << ProgramLog();

    ASSERT_EQ(kill(-lab.RegistrarPid(), SIGKILL), 0);
    Step({"gone", "Hang up Call"});
    Step({"reads", "The call was lost: the connection to the server was lost"});
    EXPECT_TRUE(Shot("screenreader-lost-call.png"));
}

}  // namespace
