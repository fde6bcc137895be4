/*
 * Runs a pulseaudio daemon as a child process with its files under one temporary folder, and waits
 * until pactl gets an answer from it. Only then is the test's environment pointed at the server,
 * and Stop takes that back before it ends the daemon. Pactl names no server itself, so it depends
 * on that environment.
 */
#include "support/pulseaudioserver.h"

#include <filesystem>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "support/runcommand.h"
#include "support/waituntil.h"

namespace testsupport {

PulseAudioServer::PulseAudioServer(std::chrono::milliseconds startTimeout) {
    namespace fs = std::filesystem;
    const fs::path runtime = dir_.Path() / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    // The daemon is given no socket name and uses its default, "native" in PULSE_RUNTIME_PATH;
    // that variable below must keep naming this same "pulse" folder.
    address_ = "unix:" + (dir_.Path() / "pulse/native").string();
    // -n skips the system's default.pa: only the modules given here exist (no ALSA probing).
    daemon_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        .argv = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr",
                 "--log-level=error", "-L", "module-native-protocol-unix auth-anonymous=1", "-L",
                 std::string("module-null-sink sink_name=") + kSink +
                     " sink_properties=device.description=" + kSinkDescription,
                 "-L", std::string("module-null-source source_name=") + kSource},
        .workingDirectory = dir_.Path(),
        .logFile = dir_.Path() / "pulseaudio.log",
        .environment = {{"HOME", (dir_.Path() / "home").string()},
                        {"XDG_RUNTIME_DIR", runtime.string()},
                        {"XDG_CONFIG_HOME", (dir_.Path() / "config").string()},
                        {"PULSE_RUNTIME_PATH", (dir_.Path() / "pulse").string()},
                        {"PULSE_STATE_PATH", (dir_.Path() / "state").string()}}});
    const bool ready = WaitUntil(
        [this] {
            // Checked before each probe, so a daemon that died is told apart from one that is
            // merely slow.
            if (!daemon_->IsRunning()) daemon_->Fail("exited during start-up");
            return Answers();
        },
        startTimeout);
    if (!ready) daemon_->Fail("did not answer within the start-up time");
    env_.emplace();
    env_->Set("PULSE_SERVER", address_);
    // Clients otherwise create a cookie under the real home, although the server needs none.
    env_->Set("PULSE_COOKIE", (dir_.Path() / "config/pulse/cookie").string());
}

PulseAudioServer::~PulseAudioServer() { Stop(); }

bool PulseAudioServer::Answers() const {
    // The address is passed explicitly because env_ is still empty while the constructor polls.
    return RunCommand(
               {"pactl", "info"},
               {.environment = {{"PULSE_SERVER", address_},
                                {"PULSE_COOKIE", (dir_.Path() / "config/pulse/cookie").string()}}})
        .Succeeded();
}

int PulseAudioServer::Stop() {
    // On a second call, as from the destructor after an explicit Stop, env_ is already empty and
    // this does nothing.
    env_.reset();
    return daemon_->Terminate();
}

std::string Pactl(const std::string& arguments) {
    std::vector<std::string> argv{"pactl"};
    std::istringstream words(arguments);
    // Splits on whitespace without any quoting: "set-sink-volume test_sink 50%" gives four entries
    // with "pactl", and an argument containing a space cannot be passed.
    for (std::string word; words >> word;) argv.push_back(word);
    const CommandResult result = RunCommand(argv);
    // A failure is recorded without ending the function, so the caller still gets whatever was
    // printed, perhaps an empty string.
    EXPECT_TRUE(result.Succeeded()) << "pactl " << arguments << ": " << result.errors;
    std::string output = result.output;
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    return output;
}

}  // namespace testsupport
