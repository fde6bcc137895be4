// The program under the desktop theme the test runs in (GTK_THEME, one CTest entry per theme),
// signed in to the lab as alice: its main window, a call from bob ringing and the call answered.
// themecontrast.py measures on the screen each text the accessibility bus reports; each must keep
// a contrast of at least 4.5:1, and in a high-contrast theme stand on the window's own colour.
// Writes theme-<theme>-main.png, theme-<theme>-main-ringing.png and
// theme-<theme>-main-connected.png.
#include <algorithm>
#include <chrono>
#include <cstdlib>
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

std::string Theme() {
    const char* theme = std::getenv("GTK_THEME");
    return theme != nullptr && *theme != '\0' ? theme : "Adwaita";
}

class ProgramThemeTest : public ::testing::Test {
protected:
    std::map<std::string, std::string> Environment() const {
        auto environment = home.Environment(bus.Address());
        environment["GTK_THEME"] = Theme();
        // The texts are found over the accessibility bus.
        environment["NO_AT_BRIDGE"] = "0";
        return environment;
    }

    std::unique_ptr<testsupport::ChildProcess> StartProgram() {
        return std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = {DIALCRAFT_BINARY, "--lab", lab.ReadyFile().string(), "--nosplash"},
            .logFile = home.Path() / "dialcraft.out",
            .environment = Environment()});
    }

    // Runs `script` with `arguments`; its output, or a failure with what it reported.
    testsupport::CommandResult Run(const char* script, std::vector<std::string> arguments) {
        // The Debian interpreter, which has the accessibility bus client.
        arguments.insert(arguments.begin(), {"/usr/bin/python3", script});
        auto result = testsupport::RunCommand(
            arguments, {.environment = Environment(), .timeout = testsupport::kScriptTimeout * 2});
        EXPECT_TRUE(result.Succeeded()) << Theme() << " " << arguments[2] << ":\n"
                                        << result.output << result.errors;
        return result;
    }
    // Every text shown keeps its contrast; in a high-contrast theme every one stands on the
    // window's colour, none on a band or a tint. The measures go to the test's output.
    void ExpectReadable() {
        std::vector<std::string> arguments{"4.5"};
        if (Theme().find("HighContrast") != std::string::npos) arguments.push_back("plain");
        std::cout << Run(THEMECONTRAST_SCRIPT, arguments).output;
    }

    std::unique_ptr<e2e::BaresipPhone> Bob() {
        return std::make_unique<e2e::BaresipPhone>(
            e2e::BaresipPhone::Registrar{
                .domain = lab.Domain(),
                .tcpPort = lab.RegistrarTcpPort(),
                .bindings = [&](const std::string& user) { return lab.RegistrarBindings(user); }},
            e2e::BaresipPhone::Options{
                .codecModule = "g711.so", .srtpMandatory = false, .dumpAudio = false});
    }
    bool BobSaw(const e2e::BaresipPhone& bob, const std::string& what) {
        return testsupport::WaitUntil(
            [&] { return bob.LogTail(400).find(what) != std::string::npos; }, 30s);
    }

    bool Shot(const std::string& state) {
        std::string theme = Theme();
        std::replace(theme.begin(), theme.end(), ':', '-');
        const std::filesystem::path artefacts(DIALCRAFT_GUI_ARTEFACTS);
        std::filesystem::create_directories(artefacts);
        return display.Screenshot(artefacts / ("theme-" + theme + "-" + state + ".png"));
    }

    testsupport::DbusSession bus;
    testsupport::XvfbSession display;
    testsupport::LabServerProcess lab{{.registrar = true, .demoUser = "alice"}};
    testsupport::ProgramHome home;
};

TEST_F(ProgramThemeTest, TheMainWindowAndACallAreReadable) {
    testsupport::PulseAudioServer sound;
    const std::unique_ptr<e2e::BaresipPhone> bob = Bob();
    auto program = StartProgram();
    ASSERT_NE(testsupport::SignedInWindow(*program, lab), 0u) << program->LogTail();
    Run(SCREENREADER_SCRIPT, {"reads", "Bob Baker"});
    EXPECT_TRUE(Shot("main"));
    ExpectReadable();

    ASSERT_TRUE(bob->Command("dial", "1001"));
    Run(SCREENREADER_SCRIPT, {"reads", "Answer Call"});
    EXPECT_TRUE(Shot("main-ringing"));
    ExpectReadable();

    Run(SCREENREADER_SCRIPT, {"press", "Answer Call"});
    EXPECT_TRUE(BobSaw(*bob, "Call established")) << bob->LogTail();
    Run(SCREENREADER_SCRIPT, {"reads", "Hang up Call"});
    EXPECT_TRUE(Shot("main-connected"));
    ExpectReadable();
    Run(SCREENREADER_SCRIPT, {"press", "Hang up Call"});
    EXPECT_TRUE(BobSaw(*bob, "session closed")) << bob->LogTail();
}

}  // namespace
