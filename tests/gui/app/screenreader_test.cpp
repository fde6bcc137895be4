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

    // The program signed in to the lab as alice, its window on the screen.
    void StartSignedIn() {
        program = StartProgram();
        ASSERT_NE(testsupport::SignedInWindow(*program, lab), 0u) << program->LogTail();
    }

    // bob (or another lab user) at the lab's registrar, answering at once.
    std::unique_ptr<e2e::BaresipPhone> Bob(const std::string& user = "bob") {
        return std::make_unique<e2e::BaresipPhone>(
            e2e::BaresipPhone::Registrar{
                .domain = lab.Domain(),
                .tcpPort = lab.RegistrarTcpPort(),
                .bindings = [&](const std::string& name) { return lab.RegistrarBindings(name); }},
            e2e::BaresipPhone::Options{.user = user,
                                       .password = user + "-secret",
                                       // Longer than the test may run: it hangs up when it ends.
                                       .toneSeconds = 300,
                                       .sampleRateHz = 8000,
                                       .codecModule = "g711.so",
                                       .srtpMandatory = false,
                                       .dumpAudio = false});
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

    testsupport::DbusSession bus;
    testsupport::XvfbSession display;
    testsupport::LabServerProcess lab{{.registrar = true, .demoUser = "alice"}};
    testsupport::ProgramHome home;
    testsupport::PulseAudioServer sound;
    std::unique_ptr<testsupport::ChildProcess> program;
};

// Every control the user can reach has a name, in every window the program shows (counted once
// the contacts are in), and in every page of Options.
TEST_F(ScreenReaderTest, EveryWindowAndOptionsPageNamesItsControls) {
    ASSERT_NO_FATAL_FAILURE(StartSignedIn());
    Step({"reads", "Bob Baker"});
    std::cout << Step({"count"}).output;
    // The volume reads where it stands in its range.
    const auto volume = Step({"value", "Speaker Volume"});
    EXPECT_NE(volume.output.find(" of 0 to 255"), std::string::npos) << volume.output;
    std::cout << Step({"options"}).output;
}

// Two calls, each read and worked from its own row and buttons; then the status cards and a
// contact row, from the keys.
TEST_F(ScreenReaderTest, CallsCardsAndContactRowsAreWorkedFromTheirRows) {
    const std::unique_ptr<e2e::BaresipPhone> bob = Bob();
    ASSERT_NO_FATAL_FAILURE(StartSignedIn());

    // bob's row reads his name and his presence; its Call button calls him, and he answers.
    Step({"call", "Bob Baker", "Available"});
    EXPECT_TRUE(BobSaw(*bob, "Call established", 1)) << bob->LogTail() << ProgramLog();
    // The connected call's row and buttons have their names too.
    std::cout << Step({"count"}).output;
    EXPECT_TRUE(Shot("screenreader-connected-call.png"));

    // carol calls while bob's call goes on: her call's own button answers, bob's is held.
    const std::unique_ptr<e2e::BaresipPhone> carol = Bob("carol");
    ASSERT_TRUE(carol->Command("dial", "1001"));
    Step({"press", "Answer Call"});
    EXPECT_TRUE(BobSaw(*carol, "Call established", 1)) << carol->LogTail() << ProgramLog();
    std::cout << Step({"count"}).output;
    // Each call's row shows the focus, and Right goes along its controls, the move choice among
    // them, and Left back; Down goes to the next call's row. Rows name the callers as alice's
    // contact list does: bob is in it, carol is not.
    Step({"tabto", "Bob Baker"});
    EXPECT_TRUE(Shot("screenreader-call-row-focus.png"));
    // The held call's row shows its controls once Space makes it the current one.
    Step({"select"});
    std::cout << Step({"along"}).output;
    EXPECT_EQ(Step({"keys", "Down", "1"}).output.rfind("list item 'carol@", 0), 0u);
    Step({"select"});
    std::cout << Step({"along"}).output;
    const auto choice = Step({"keys", "Right", "1"});
    EXPECT_EQ(choice.output, "combo box 'Move this call to'\n");
    const auto button = Step({"keys", "Right", "1"});
    EXPECT_EQ(button.output.rfind("push button", 0), 0u) << button.output;
    EXPECT_TRUE(Shot("screenreader-second-call-button-focus.png"));
    // Tab leaves the calls from a row's button for the next stop, and Shift+Tab comes back at
    // the current row, carol's, not at the first.
    const auto out = Step({"keys", "Tab", "1"});
    EXPECT_EQ(out.output, "push button 'Call Using Dialcraft'\n");
    const auto in = Step({"keys", "shift+Tab", "1"});
    EXPECT_EQ(in.output.rfind("list item 'carol@", 0), 0u) << in.output;
    Step({"press", "Hang up Call"});
    EXPECT_TRUE(BobSaw(*carol, "session closed", 1)) << carol->LogTail();
    Step({"tabto", "Bob Baker"});
    Step({"select"});
    Step({"press", "Hang up Call"});
    EXPECT_TRUE(BobSaw(*bob, "session closed", 1)) << bob->LogTail();

    // bob calls back; the call's own buttons answer and end it. The end of the last call turns
    // the window back to the contacts, and leaves the focus on the control Tab took it to beside
    // the calls: Tab goes on from there.
    ASSERT_TRUE(bob->Command("dial", "1001"));
    Step({"press", "Answer Call"});
    EXPECT_TRUE(BobSaw(*bob, "Call established", 2)) << bob->LogTail();
    Step({"tabto", "Bob Baker"});
    EXPECT_EQ(Step({"keys", "Tab", "1"}).output, "push button 'Call Using Dialcraft'\n");
    Step({"press", "Hang up Call"});
    EXPECT_TRUE(BobSaw(*bob, "session closed", 2)) << bob->LogTail();
    Step({"gone", "Hang up Call"});
    Step({"reads", "Bob Baker, Available"});
    EXPECT_EQ(Step({"keys", "Tab", "1"}).output, "push button 'Mute Microphone'\n");

    // The status cards are one stop after the tool bar; Right goes to a card's link, Down and Up
    // from card to card.
    Step({"tabto", "Alice Archer"});
    const auto cards = [&](const char* key) {
        const auto result = Step({"keys", key, "1"});
        std::cout << result.output;
        return result.output;
    };
    EXPECT_EQ(cards("Right"), "link 'Available'\n");
    // The note is edited in a field of its own, which holds the focus.
    EXPECT_EQ(cards("Right"), "text 'Edit note, leave field to save it'\n");
    // Down leaves the field, back on its card, and goes on to the next card.
    EXPECT_EQ(cards("Down").rfind("notification 'Alice Archer", 0), 0u);
    EXPECT_EQ(cards("Down"), "notification 'Do not use for emergency calls!'\n");
    EXPECT_TRUE(Shot("screenreader-card-focus.png"));
    EXPECT_EQ(cards("Up").rfind("notification 'Alice Archer", 0), 0u);

    // A contact row is one stop, its focus shown; Right goes along its controls to its chat and
    // call buttons, and Left comes back.
    Step({"tabto", "Bob Baker, Available, In the lab all day"});
    EXPECT_TRUE(Shot("screenreader-row-focus.png"));
    const auto along = Step({"keys", "Right", "3"});
    std::cout << along.output;
    EXPECT_NE(along.output.find("push button 'Start chat'"), std::string::npos) << along.output;
    EXPECT_NE(along.output.find("push button 'Call bob@"), std::string::npos) << along.output;
    EXPECT_TRUE(Shot("screenreader-row-button-focus.png"));
    const auto back = Step({"keys", "Left", "2"});
    EXPECT_NE(back.output.find("label 'Bob Baker'"), std::string::npos) << back.output;
}

// Tab and Shift+Tab walk the window and come round, the focus moving at every press, through
// the tool bar too: Tab enters it at its first enabled tool, Shift+Tab at its last enabled one
// (My home, Schedule Meet and Call routing have no address in the lab). Shift+Tab goes back the
// way Tab came. The focused tool shows it.
TEST_F(ScreenReaderTest, TabAndShiftTabWalkTheWindowRoundThroughTheToolBar) {
    ASSERT_NO_FATAL_FAILURE(StartSignedIn());
    Step({"reads", "Bob Baker"});
    std::cout << Step({"tab", "40", "Open Inbox"}).output;
    std::cout << Step({"backtab", "40", "Add contact"}).output;
    std::cout << Step({"roundtrip", "20"}).output;
    Step({"tabto", "Open Inbox"});
    EXPECT_TRUE(Shot("screenreader-toolbar-focus.png"));
}

// The registrar going during a call ends the call; the window says the call was lost and why,
// after its row has gone.
TEST_F(ScreenReaderTest, ACallLostWithTheRegistrarSaysSoAfterItsRowHasGone) {
    const std::unique_ptr<e2e::BaresipPhone> bob = Bob();
    ASSERT_NO_FATAL_FAILURE(StartSignedIn());
    Step({"call", "Bob Baker", "Available"});
    ASSERT_TRUE(BobSaw(*bob, "Call established", 1)) << bob->LogTail() << ProgramLog();

    ASSERT_EQ(kill(-lab.RegistrarPid(), SIGKILL), 0);
    Step({"gone", "Hang up Call"});
    Step({"reads", "The call was lost: the connection to the server was lost"});
    EXPECT_TRUE(Shot("screenreader-lost-call.png"));
}

}  // namespace
