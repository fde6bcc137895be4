#include <locale.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/exitsequence.h"
#include "baresipphone.h"
#include "orliskutils/base64.h"
#include "support/childprocess.h"
#include "support/dbussession.h"
#include "support/freeport.h"
#include "support/kamailioserver.h"
#include "support/keyringsession.h"
#include "support/labserverprocess.h"
#include "support/programhome.h"
#include "support/programwindows.h"
#include "support/pulseaudioserver.h"
#include "support/runcommand.h"
#include "support/sippserver.h"
#include "support/statusnotifierhost.h"
#include "support/tempdir.h"
#include "support/waituntil.h"
#include "support/xvfbsession.h"

// Last: the key names.
#include <X11/keysym.h>

using testsupport::Key;
using testsupport::KeysFor;
using testsupport::PressKeys;
using testsupport::SignedInWindow;
using testsupport::ViewableWindow;
using testsupport::WindowShown;

namespace {

using namespace std::chrono_literals;

// How long the program may take to end after SIGTERM: the exit's bound and a little for the
// process to go.
constexpr auto kExitLimit = ExitSequence::kStopBound + 3s;

// The program as a user runs it, under its own display and session bus, with its XDG folders in
// a private home, against the lab server with its registrar and the demo user alice.
class DialcraftProcessTest : public ::testing::Test {
protected:
    // `more` adds to the environment or replaces variables of it.
    std::unique_ptr<testsupport::ChildProcess> Start(
        std::vector<std::string> arguments, const std::string& name,
        const std::map<std::string, std::string>& more = {}) {
        arguments.insert(arguments.begin(), DIALCRAFT_BINARY);
        std::map<std::string, std::string> environment = Environment();
        for (const auto& [variable, value] : more) environment[variable] = value;
        return std::make_unique<testsupport::ChildProcess>(
            testsupport::ChildProcess::Options{.argv = arguments,
                                               .logFile = home.Path() / (name + ".out"),
                                               .environment = environment});
    }

    // The tests read the program's trace lines, which its log files leave out unless asked for:
    // asked here too, so that a run outside CTest reads the same log.
    std::map<std::string, std::string> Environment() const {
        auto environment = home.Environment(bus.Address());
        environment["DIALCRAFT_LOG_LEVEL"] = "trace";
        return environment;
    }

    // A signed-in instance: --lab, no windows.
    std::unique_ptr<testsupport::ChildProcess> StartSignedIn(const std::string& name,
                                                             std::vector<std::string> more = {}) {
        std::vector<std::string> arguments = {"--lab", lab.ReadyFile().string(), "--nogui",
                                              "--nosplash"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        auto program = Start(arguments, name);
        if (!testsupport::WaitUntil(
                [&] { return !program->IsRunning() || !lab.RegistrarBindings("alice").empty(); },
                30s) ||
            !program->IsRunning()) {
            program->Fail("dialcraft did not register alice");
        }
        return program;
    }

    // bob (extension 1002) at the lab's registrar, answering at once; his audio needs a sound
    // server.
    std::unique_ptr<e2e::BaresipPhone> Bob() {
        return std::make_unique<e2e::BaresipPhone>(
            e2e::BaresipPhone::Registrar{
                .domain = lab.Domain(),
                .tcpPort = lab.RegistrarTcpPort(),
                .bindings = [&](const std::string& user) { return lab.RegistrarBindings(user); }},
            e2e::BaresipPhone::Options{
                .codecModule = "g711.so", .srtpMandatory = false, .dumpAudio = false});
    }
    // SIPp answering one call as `user` (who has the password "<user>-secret"): bound at the
    // lab's registrar, so calls to the user or the user's extension reach it. It ends with exit
    // code 0 once the caller acknowledged its answer.
    std::unique_ptr<testsupport::ChildProcess> SippAnswerer(const std::string& user) {
        return SippAt(user, std::string(SIPP_SCENARIO_DIR) + "/invite_answer_uas.xml",
                      {"-key", "callee", user});
    }
    // SIPp refusing one call to `user` with `status` `reason` after a short ring, bound at the
    // lab's registrar like SippAnswerer; it ends with exit code 0 once the caller acknowledged.
    std::unique_ptr<testsupport::ChildProcess> SippRefuser(const std::string& user,
                                                           const std::string& status,
                                                           const std::string& reason) {
        const auto scenario = sippDir.Path() / ("refuse-" + user + "-" + status + ".xml");
        testsupport::WriteFilledScenario(
            std::string(SIPP_SCENARIO_DIR) + "/invite_refused_uas.xml",
            {{"STATUS", status}, {"REASON", reason}, {"RING_MS", "300"}}, scenario);
        return SippAt(user, scenario, {});
    }
    // SIPp playing `scenario` once, bound at the lab's registrar as `user`.
    std::unique_ptr<testsupport::ChildProcess> SippAt(const std::string& user,
                                                      const std::filesystem::path& scenario,
                                                      std::vector<std::string> arguments) {
        // One port per user through the test: a later SIPp's registration replaces the binding
        // of an earlier one instead of adding a second the registrar would fork to.
        auto [known, added] = contactPorts.try_emplace(user, 0);
        if (added) known->second = testsupport::FreeLoopbackPort();
        const std::uint16_t port = known->second;
        arguments.insert(arguments.end(), {"-timeout", "120s"});
        auto answerer = testsupport::StartSippServer(scenario, sippDir.Path(), port, arguments);
        testsupport::RegisterSippAtLab(lab, user, port);
        return answerer;
    }

    // `seconds` of what the private sound server's default sink plays, recorded from its
    // monitor as raw 48 kHz mono samples. Counted in samples, not by the clock: on a busy machine
    // parec may take seconds to connect, and a recording cut by time would hold little or nothing.
    std::filesystem::path RecordSink(const std::string& name, int seconds) const {
        const auto recorded = home.Path() / (name + ".raw");
        const std::uintmax_t bytes = 48000u * 2u * static_cast<std::uintmax_t>(seconds);
        const auto record = testsupport::RunCommand(
            {"sh", "-c",
             "timeout " + std::to_string(seconds + 30) +
                 " parec -d test_sink.monitor --raw --rate=48000 --channels=1 --format=s16le"
                 " | head -c " +
                 std::to_string(bytes) + " > " + recorded.string()},
            {.environment = Environment(), .timeout = std::chrono::seconds(seconds + 40)});
        EXPECT_TRUE(record.Succeeded()) << record.errors;
        std::error_code error;
        EXPECT_EQ(std::filesystem::file_size(recorded, error), bytes)
            << "the sink's monitor gave less than " << seconds << " s " << error.message();
        return recorded;
    }
    // The RMS amplitude of a RecordSink recording within the band `filter` ("400-480" Hz);
    // -1 when sox measured nothing (it reads an empty recording's level as NaN).
    static double BandLevel(const std::filesystem::path& recorded, const std::string& filter) {
        const auto stat =
            testsupport::RunCommand({"sox", "-t", "raw", "-r", "48000", "-e", "signed", "-b", "16",
                                     "-c", "1", recorded.string(), "-n", "sinc", filter, "stat"},
                                    {.timeout = 20s});
        const auto at = stat.errors.find("RMS     amplitude:");
        if (at == std::string::npos) return -1.0;
        const double level = std::stod(stat.errors.substr(at + 18));
        return std::isfinite(level) ? level : -1.0;
    }

    // A lab file for `--lab` in the private home, readable by its owner alone, naming alice's
    // configuration server and registrar apart: the tests stop or renew one of them alone.
    std::filesystem::path SplitLabFile(const std::string& name, std::uint16_t httpsPort,
                                       const std::filesystem::path& caFile,
                                       std::uint16_t registrarTlsPort) const {
        const auto labFile = home.Path() / name;
        std::ofstream(labFile)
            << R"({"httpsPort": )" << httpsPort << R"(, "caFile": ")" << caFile.string()
            << R"(", "registrar": {"tlsPort": )" << registrarTlsPort
            << R"(}, "demoUser": {"userId": "alice", "password": "alice-secret"}})";
        std::filesystem::permissions(
            labFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        return labFile;
    }

    // One of the program's settings files in the private home, its folder made.
    std::filesystem::path SettingsFile(const std::string& name) const {
        const auto folder = home.Path() / "config" / "dialcraft";
        std::filesystem::create_directories(folder);
        return folder / name;
    }

    // Writes the screen to the artefacts folder as `name`; whether it could.
    bool Shot(const std::string& name) {
        const std::filesystem::path artefacts(DIALCRAFT_GUI_ARTEFACTS);
        std::filesystem::create_directories(artefacts);
        return display.Screenshot(artefacts / name);
    }

    // Everything the program logged so far, all instances together.
    std::string ProgramLog() const { return testsupport::ProgramLog(home.Path() / "state"); }

    static int Count(const std::string& text, const std::string& what) {
        int count = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }

    testsupport::DbusSession bus;
    testsupport::XvfbSession display;
    testsupport::LabServerProcess lab{{.registrar = true, .demoUser = "alice"}};
    testsupport::ProgramHome home;
    testsupport::TempDir sippDir;
    // The loopback port each user's SIPp listens on.
    std::map<std::string, std::uint16_t> contactPorts;
};

TEST_F(DialcraftProcessTest, SignsInToTheLabAndUnregistersAndEndsOnSigterm) {
    auto program = StartSignedIn("first");
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    const auto code = program->Wait(kExitLimit);
    ASSERT_TRUE(code) << program->LogTail();
    EXPECT_EQ(*code, 0) << program->LogTail();
    EXPECT_TRUE(lab.RegistrarBindings("alice").empty()) << "no un-REGISTER";
    EXPECT_NE(ProgramLog().find("Exit: the account has stopped; leaving the loop"),
              std::string::npos);
}

TEST_F(DialcraftProcessTest, ShowsTheSplashUnlessStartedInTheBackgroundOrWithoutIt) {
    const struct {
        std::vector<std::string> arguments;
        int splashes;  // shown so far
    } cases[] = {{{"--background"}, 0}, {{"--nosplash"}, 0}, {{}, 1}};
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--lab", lab.ReadyFile().string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        auto program = Start(arguments, "splash");
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return !lab.RegistrarBindings("alice").empty() || !program->IsRunning(); }, 30s));
        EXPECT_EQ(Count(ProgramLog(), "Showing the splash window"), c.splashes)
            << (c.arguments.empty() ? "" : c.arguments.front());
        kill(program->Pid(), SIGTERM);
        ASSERT_TRUE(program->Wait(kExitLimit)) << program->LogTail() << ProgramLog();
        std::filesystem::remove_all(home.Path() / "state" / "dialcraft" / "logs");
    }
}

std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(DialcraftProcessTest, ServerAddressesFromTheCommandLineAreStoredOrRefused) {
    const struct {
        std::vector<std::string> arguments;
        bool succeeds;
        std::string file;      // below the config folder
        std::string contains;  // what the file holds afterwards; empty: the file is absent
    } cases[] = {
        // Stores the installation's address and ends without starting anything else.
        {{"--configserver", "https://config.example"},
         true,
         "dialcraft/appsettings.dat",
         "address=https://config.example"},
        // Only an https address is taken; nothing is stored.
        {{"--server", "http://plain.example", "--nogui"}, false, "dialcraft/config.dat", ""},
        // A new server is stored and asks for a new sign-in; without credentials the start ends.
        {{"--server", "https://server.example", "--nogui"},
         false,
         "dialcraft/config.dat",
         "https://server.example"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(home.Path() / "config" / "dialcraft");
        auto program = Start(c.arguments, "server");
        const auto code = program->Wait(30s);
        ASSERT_TRUE(code) << c.arguments.front();
        EXPECT_EQ(*code == 0, c.succeeds) << c.arguments.front() << " " << *code;
        const std::string text = ReadText(home.Path() / "config" / c.file);
        if (c.contains.empty())
            EXPECT_EQ(text.find("plain.example"), std::string::npos) << text;
        else
            EXPECT_NE(text.find(c.contains), std::string::npos) << c.file << ":\n" << text;
    }
    EXPECT_NE(ProgramLog().find("The server address must begin with https://"), std::string::npos);
}

TEST_F(DialcraftProcessTest, ShowsTheMainWindowAfterSignInAndLeavesThroughItsExitKey) {
    const std::string help = "https://help.example/dialcraft?topic=start&lang=en";
    std::ofstream(SettingsFile("appsettings.dat")) << "[general]\nhelpurl=" << help << "\n";
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "main-window");
    const unsigned long window = SignedInWindow(*program, lab);
    ASSERT_NE(window, 0u) << program->LogTail();
    const auto properties =
        testsupport::RunCommand({"xprop", "-id", std::to_string(window), "WM_CLASS", "WM_NAME"});
    EXPECT_NE(properties.output.find("\"Dialcraft+\""), std::string::npos) << properties.output;
    // The card strip shows the user's own photo: the program fetches the user's own card and
    // its picture from the lab.
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            for (const auto& entry : lab.JournalEntriesUnder("/dialcraft/photo/"))
                if (entry.path == "/dialcraft/photo/alice.png") return true;
            return false;
        },
        20s))
        << program->LogTail();
    // The window's first frames take a moment after it is mapped.
    EXPECT_TRUE(testsupport::AwaitStillPicture(window));
    EXPECT_TRUE(Shot("standard-view-signed-in.png"));

    // F1 is Help: the provisioned help address opens in the browser.
    PressKeys(window, {{XK_F1}});
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return ReadText(home.BrowsedFile()) == help + "\n"; }, 10s))
        << ReadText(home.BrowsedFile());

    // Alt+X is the File menu's Exit: the account un-REGISTERs and the program ends.
    PressKeys(window, {{XK_x, true}});
    const auto code = program->Wait(kExitLimit);
    ASSERT_TRUE(code) << "Alt+X did not end the program\n" << program->LogTail();
    EXPECT_EQ(*code, 0) << program->LogTail();
    EXPECT_TRUE(lab.RegistrarBindings("alice").empty()) << "no un-REGISTER";
    EXPECT_NE(ProgramLog().find("Exit: the account has stopped; leaving the loop"),
              std::string::npos);
}

// The main window comes back where it was, restart after restart, under the display's window
// manager, which frames it.
TEST_F(DialcraftProcessTest, TheMainWindowComesBackWhereItWasRestartAfterRestart) {
    std::vector<std::string> stored;
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "restart");
        const unsigned long window = SignedInWindow(*program, lab);
        ASSERT_NE(window, 0u) << program->LogTail();
        PressKeys(window, {{XK_x, true}});
        ASSERT_TRUE(program->Wait(kExitLimit)) << program->LogTail();
        const std::string config = ReadText(SettingsFile("config.dat"));
        const auto at = config.find("[view/Standard]\n");
        ASSERT_NE(at, std::string::npos) << config;
        stored.push_back(config.substr(at, config.find("\n[", at + 1) - at));
    }
    EXPECT_NE(stored[0].find("x=50\ny=50"), std::string::npos)
        << "the first start's default position" << stored[0];
    EXPECT_EQ(stored[1], stored[0]);
    EXPECT_EQ(stored[2], stored[0]);
}

// Web pages and voicemail playback bring up their engines when first used: the signed-in main
// window, which shows neither, has mapped none of the browser module with WebKit and wx's web
// view, the GL driver WebKit's context loads nor GStreamer's plugins (tens of megabytes and
// seventy libraries between them).
TEST_F(DialcraftProcessTest, TheSignedInWindowLoadsNeitherTheBrowserEngineNorThePlayer) {
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "unused-engines");
    const unsigned long window = SignedInWindow(*program, lab);
    ASSERT_NE(window, 0u) << program->LogTail();
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return ProgramLog().find("Starting view: Standard") != std::string::npos; }, 20s))
        << ProgramLog();
    // The work the start leaves to the loop's first turns has run once the program has answered
    // and a while after: what it must not load is looked for then.
    ASSERT_TRUE(testsupport::ReadByProgram(window, 20s));
    std::this_thread::sleep_for(2s);
    const std::string maps = ReadText("/proc/" + std::to_string(program->Pid()) + "/maps");
    ASSERT_FALSE(maps.empty());
    const struct {
        const char* engine;
        const char* mapped;  // found in the path of what it maps
    } unused[] = {{"the browser module", "/libdialcraft-browser.so"},
                  {"WebKit", "/libwebkit2gtk-"},
                  {"WebKit's script engine", "/libjavascriptcoregtk-"},
                  {"WebKit's network library", "/libsoup-"},
                  {"wx's web view", "/libwx_gtk3u_webview-"},
                  {"WebKit's context, through EGL", "libEGL_mesa"},
                  {"GStreamer, its plugins", "/gstreamer-1.0/"}};
    for (const auto& u : unused)
        EXPECT_EQ(maps.find(u.mapped), std::string::npos) << u.engine << " started";
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(program->Wait(kExitLimit));
}

// The window shown at start does not wait for the sound devices: they are first listed after it
// is shown, with or without a sound server, and found as they are.
class SoundCheckProcessTest : public DialcraftProcessTest,
                              public ::testing::WithParamInterface<bool> {};

TEST_P(SoundCheckProcessTest, TheMainWindowIsShownBeforeTheSoundDevicesAreListed) {
    const bool soundServer = GetParam();
    std::optional<testsupport::PulseAudioServer> sound;
    if (soundServer) sound.emplace();
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "sound-check");
    ASSERT_NE(SignedInWindow(*program, lab), 0u) << program->LogTail();
    const std::string checked = "AudioManager::CheckSoundDevices: first check, sound ";
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return ProgramLog().find(checked) != std::string::npos; }, 20s))
        << ProgramLog();
    const std::string log = ProgramLog();
    const auto shown = log.find("FeatureManager::StartView: view shown");
    ASSERT_NE(shown, std::string::npos) << log;
    EXPECT_LT(shown, log.find(checked)) << "the devices were listed before the window showed";
    EXPECT_EQ(log.substr(log.find(checked) + checked.size(), 7),
              soundServer ? "present" : "missing");
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(program->Wait(kExitLimit));
}

INSTANTIATE_TEST_SUITE_P(, SoundCheckProcessTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithASoundServer" : "WithoutOne";
                         });

// The start reads the images its window shows straight from the resource archive: of the
// archive's files only the local web server's pages, which it serves by path, are written out.
TEST_F(DialcraftProcessTest, TheSignedInWindowWritesOutOnlyTheResourcesReadByPath) {
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "resources");
    const unsigned long window = SignedInWindow(*program, lab);
    ASSERT_NE(window, 0u) << program->LogTail();
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return ProgramLog().find("Starting view: Standard") != std::string::npos; }, 20s))
        << ProgramLog();
    ASSERT_TRUE(testsupport::ReadByProgram(window, 20s));
    std::this_thread::sleep_for(2s);
    const auto unpacked =
        home.Path() / "data" / "dialcraft" / "res.bin" / std::to_string(program->Pid());
    std::vector<std::string> others;  // written, though read from memory
    for (const auto& entry : std::filesystem::recursive_directory_iterator(unpacked)) {
        const std::string file = entry.path().lexically_relative(unpacked).string();
        if (entry.is_regular_file() && !file.starts_with("webapps/") &&
            !file.starts_with("sounds/"))
            others.push_back(file);
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(unpacked / "webapps" / "loading.html"));
    EXPECT_EQ(others.size(), 0u) << "among them " << (others.empty() ? "" : others.front());
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(program->Wait(kExitLimit));
    EXPECT_FALSE(std::filesystem::exists(unpacked));
}

// What the main window's log tab holds by the stored "/configuration/logapi2" setting, which the
// server's configuration keeps (the communication history where it provisions its address, else
// the call log). Each list fetches from its own server address once the user turns to the tab,
// and only then. Tools > Inbox shows the history's inbox where the tab holds the history, and the
// server's messaging page otherwise.
struct LogSlotCase {
    std::string name;
    bool logApi2;
    std::string configuration;
    // The lab paths of the list the tab must show and of the one it must not.
    std::string shown, notShown;
    // Where Tools > Inbox leads: a fetch of the history with this query, or, when empty, a
    // browser window on the server's messaging page.
    std::string inboxQuery;
};

class LogSlotTest : public DialcraftProcessTest,
                    public ::testing::WithParamInterface<LogSlotCase> {};

TEST_P(LogSlotTest, TheLogTabHoldsTheListTheServerProvisions) {
    const LogSlotCase& c = GetParam();
    // A profile that has had its configuration: the view is built once, from the stored setting.
    std::ofstream(SettingsFile("config.dat"))
        << "[configuration]\nreceived=1\nlogapi2=" << (c.logApi2 ? 1 : 0) << "\n";
    lab.Admin("POST", "/_admin/configuration", c.configuration);
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "log-" + c.name);
    const unsigned long window = SignedInWindow(*program, lab);
    ASSERT_NE(window, 0u) << program->LogTail();
    // The contacts tab is in front: neither list has asked for anything yet.
    EXPECT_TRUE(lab.JournalEntriesUnder(c.shown).empty());
    // Tab leaves the search field for the notebook; Ctrl+Page Down turns its pages: contacts,
    // calls, log.
    PressKeys(window, {{XK_Tab}, {XK_Next, false, true}, {XK_Next, false, true}});
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return !lab.JournalEntriesUnder(c.shown).empty(); }, 20s))
        << program->LogTail();
    EXPECT_TRUE(testsupport::AwaitStillPicture(window));
    EXPECT_TRUE(Shot("log-tab-" + c.name + ".png"));
    EXPECT_TRUE(lab.JournalEntriesUnder(c.notShown).empty());

    // Alt+T opens Tools, I chooses Inbox.
    lab.ClearJournal();
    ASSERT_TRUE(testsupport::ChooseFromMenu(window, {XK_t, true}, {{XK_i}}));
    if (!c.inboxQuery.empty()) {
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] {
                for (const auto& entry : lab.JournalEntriesUnder(c.shown)) {
                    if (entry.query.find(c.inboxQuery) != std::string::npos) return true;
                }
                return false;
            },
            20s))
            << program->LogTail();
        EXPECT_TRUE(testsupport::AwaitStillPicture(window));
        EXPECT_TRUE(Shot("log-tab-" + c.name + "-inbox.png"));
    } else {
        EXPECT_TRUE(testsupport::WaitUntil([&] { return ViewableWindow("Inbox") != 0; }, 20s))
            << program->LogTail();
        EXPECT_NE(ProgramLog().find("Opening Inbox in a browser frame"), std::string::npos);
        // The server's page has the program's bridge, with the program's version.
        std::string seen;
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] {
                const auto entries = lab.JournalEntriesUnder("/pages/seen");
                if (!entries.empty()) seen = entries.front().query;
                return !entries.empty();
            },
            20s))
            << program->LogTail();
        EXPECT_TRUE(seen.starts_with("bridge=object&version=")) << seen;
        EXPECT_GT(seen.size(), std::string("bridge=object&version=").size()) << seen;
    }

    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(program->Wait(kExitLimit));
}

// The call log reads "/api/history", the communication history "/api/commlog".
INSTANTIATE_TEST_SUITE_P(
    Provisioned, LogSlotTest,
    ::testing::Values(LogSlotCase{"history", true, R"({"userId": "alice", "servicePages": true})",
                                  "/api/commlog", "/api/history", "itemType=VOICEMAIL"},
                      LogSlotCase{"calllog", false,
                                  R"({"userId": "alice", "commLogUrl": "", "servicePages": true})",
                                  "/api/history", "/api/commlog", ""}),
    [](const ::testing::TestParamInfo<LogSlotCase>& info) { return info.param.name; });

// The program writes dates and times in the user's LC_TIME: the call log's row of 3 February reads
// "03/02/27" in Britain where the C locale would write "02/03/27" (see calllog-en_GB.png).
TEST_F(DialcraftProcessTest, TheCallLogWritesItsDatesInTheUsersTimeLocale) {
    const locale_t british = newlocale(LC_ALL_MASK, "en_GB.UTF-8", static_cast<locale_t>(nullptr));
    ASSERT_NE(british, nullptr)
        << "the locale en_GB.UTF-8 is not generated on this machine; scripts/install-deps does";
    freelocale(british);
    std::ofstream(SettingsFile("config.dat")) << "[configuration]\nreceived=1\nlogapi2=0\n";
    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "commLogUrl": "", "servicePages": true})");
    lab.Admin("POST", "/_admin/calllog/alice/clear");
    lab.Admin("POST",
              "/_admin/calllog/alice/add?type=incoming&date=03/02/2027&time=14:05&name=Bob%20Baker"
              "&destination=1002&duration=00:00:10");
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "calllog-en_GB",
                         {{"LANG", "en_GB.UTF-8"}, {"LC_ALL", ""}, {"LC_TIME", ""}});
    const unsigned long window = SignedInWindow(*program, lab);
    ASSERT_NE(window, 0u) << program->LogTail();
    EXPECT_NE(ProgramLog().find("DialcraftApp::OnInit: dates and times follow en_GB.UTF-8"),
              std::string::npos)
        << ProgramLog();
    // Tab leaves the search field for the notebook; Ctrl+Page Down turns to the log.
    PressKeys(window, {{XK_Tab}, {XK_Next, false, true}, {XK_Next, false, true}});
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return !lab.JournalEntriesUnder("/api/history").empty(); }, 20s))
        << program->LogTail();
    EXPECT_TRUE(testsupport::AwaitStillPicture(window));
    EXPECT_TRUE(Shot("calllog-en_GB.png"));
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(program->Wait(kExitLimit));
}

// A fresh profile's window is built from defaults before its first configuration arrives, and
// built again only when that configuration changes what it shows (call control on, as the
// defaults have it): the lab's "en_GB" has no catalogue, so its texts stay as they were.
struct FirstConfigurationCase {
    std::string name;
    std::string configuration;
    int views;  // times the window is built
};

class FirstConfigurationTest : public DialcraftProcessTest,
                               public ::testing::WithParamInterface<FirstConfigurationCase> {};

TEST_P(FirstConfigurationTest, RebuildsTheWindowOnlyForWhatItChanges) {
    const FirstConfigurationCase& c = GetParam();
    lab.Admin("POST", "/_admin/configuration", c.configuration);
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "first-" + c.name);
    const unsigned long window = SignedInWindow(*program, lab);
    ASSERT_NE(window, 0u) << program->LogTail();
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return Count(ProgramLog(), "GetConfigStateFetchCompleted: done") > 0; }, 20s))
        << ProgramLog();
    // A rebuild is posted to the loop's next turn, which has come once the program has answered;
    // a rebuild that should not come is given a while more.
    ASSERT_TRUE(testsupport::ReadByProgram(window, 20s));
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(Count(ProgramLog(), "FeatureManager::StartView: view shown"), c.views);
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(program->Wait(kExitLimit));
}

INSTANTIATE_TEST_SUITE_P(
    Provisioned, FirstConfigurationTest,
    ::testing::Values(
        FirstConfigurationCase{"language",
                               R"({"userId": "alice", "commLogUrl": "", "features": ["cti"]})", 1},
        FirstConfigurationCase{
            "germanlanguage",
            R"({"userId": "alice", "commLogUrl": "", "features": ["cti"], "language": "de"})", 1},
        FirstConfigurationCase{"historytab", R"({"userId": "alice", "features": ["cti"]})", 2}),
    [](const ::testing::TestParamInfo<FirstConfigurationCase>& info) { return info.param.name; });

// With collaboration provisioned, the signed-in program's notebook adds the "Chats" and Kolvex tabs
// after its own, and their managers fetch alice's collaboration credentials. The "Chats" page,
// served by the program itself, loads the service's library from the lab, whose certificate only
// the lab's CA vouches for.
TEST_F(DialcraftProcessTest, ProvisionedCollaborationAddsTheChatsTab) {
    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "features": ["collaboration"]})");
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "chats");
    const unsigned long window = SignedInWindow(*program, lab);
    ASSERT_NE(window, 0u) << program->LogTail();
    const std::string base = "/api/collaboration/" + lab.Domain() + "/alice/";
    for (const std::string what : {"credentials", "accessToken"}) {
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] { return !lab.JournalEntriesUnder(base + what).empty(); }, 20s))
            << what << "\n"
            << program->LogTail();
    }
    // Tab leaves the search field for the notebook; Ctrl+Page Down turns its pages: contacts,
    // calls, log, then the web tabs.
    PressKeys(window,
              {{XK_Tab}, {XK_Next, false, true}, {XK_Next, false, true}, {XK_Next, false, true}});
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return !lab.JournalEntriesUnder("/collab/sdk.js").empty(); }, 20s))
        << program->LogTail();
    EXPECT_TRUE(testsupport::AwaitStillPicture(window));
    EXPECT_TRUE(Shot("chats-in-program.png"));
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(program->Wait(kExitLimit));
}

// A provisioned web widget gets its own tab after the notebook's pages, showing the server's page
// with the program's bridge and captioned from the page's title.
TEST_F(DialcraftProcessTest, AProvisionedWidgetShowsItsPageInATabCaptionedFromItsTitle) {
    lab.Admin(
        "POST", "/_admin/configuration",
        R"({"userId": "alice", "widgets": [")" + lab.BaseUrl() + R"(/pages/call-routing-url"]})");
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "widget");
    const unsigned long window = SignedInWindow(*program, lab);
    ASSERT_NE(window, 0u) << program->LogTail();
    std::string seen;
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            const auto entries = lab.JournalEntriesUnder("/pages/seen");
            if (!entries.empty()) seen = entries.front().query;
            return !entries.empty();
        },
        20s))
        << program->LogTail();
    EXPECT_TRUE(seen.starts_with("bridge=object&version=")) << seen;
    // The page came from the browser module, which the configuration's widget had opened.
    const std::string maps = ReadText("/proc/" + std::to_string(program->Pid()) + "/maps");
    EXPECT_NE(maps.find("/libdialcraft-browser.so"), std::string::npos);
    EXPECT_NE(maps.find("/libwebkit2gtk-"), std::string::npos);
    // Tab leaves the search field for the notebook; Ctrl+Page Down turns its pages: contacts,
    // calls, log, then the widget's.
    PressKeys(window,
              {{XK_Tab}, {XK_Next, false, true}, {XK_Next, false, true}, {XK_Next, false, true}});
    EXPECT_TRUE(testsupport::AwaitStillPicture(window));
    EXPECT_TRUE(Shot("widget-tab-in-program.png"));
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(program->Wait(kExitLimit));
}

// The server's pages behind Basic authentication open signed in: the frame answers the challenge
// with alice's login as "user@domain", and the page then runs with the program's bridge.
TEST_F(DialcraftProcessTest, ServicePagesBehindBasicAuthenticationOpenSignedInAsUserAtDomain) {
    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "servicePages": true, "signedServicePages": true})");
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "signedpages");
    const unsigned long window = SignedInWindow(*program, lab);
    ASSERT_NE(window, 0u) << program->LogTail();
    // Alt+T opens Tools, R chooses Call routing.
    ASSERT_TRUE(testsupport::ChooseFromMenu(window, {XK_t, true}, {{XK_r}}));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ViewableWindow("Call Routing") != 0; }, 20s))
        << program->LogTail();
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return !lab.JournalEntriesUnder("/pages/seen").empty(); }, 20s))
        << program->LogTail();
    std::vector<std::string> logins;
    for (const auto& asked : lab.JournalEntriesUnder("/pages/signed/call-routing-url")) {
        const auto header = asked.headers.find("authorization");
        if (header == asked.headers.end()) continue;
        ASSERT_TRUE(header->second.starts_with("Basic ")) << header->second;
        const std::string decoded = orlisk::Base64Decode(header->second.substr(6));
        logins.push_back(decoded.substr(0, decoded.find(':')));
    }
    EXPECT_EQ(logins, std::vector<std::string>{"alice@" + lab.Domain()});
    EXPECT_TRUE(testsupport::AwaitStillPicture(window));
    EXPECT_TRUE(Shot("signed-service-page.png"));
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(program->Wait(kExitLimit));
}

// The left edge of the mapped window titled `title` on the screen; nullopt when none is mapped.
std::optional<int> WindowLeft(const std::string& title) {
    const auto info = testsupport::RunCommand({"xwininfo", "-name", title});
    const auto at = info.output.find("Absolute upper-left X:");
    if (!info.Succeeded() || at == std::string::npos) return std::nullopt;
    return std::stoi(info.output.substr(at + 22));
}

// The Tools menu's Options opens one dialog however often it is chosen, and brings the open one
// back; its Logout signs alice out at the registrar, closes her service pages and shows the sign-in
// dialog again, where a new sign-in brings the main window back.
TEST_F(DialcraftProcessTest, TheOptionsCommandKeepsOneDialogWhoseLogoutReturnsToTheSignIn) {
    lab.Admin("POST", "/_admin/configuration", R"({"userId": "alice", "servicePages": true})");
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "options");
    const unsigned long window = SignedInWindow(*program, lab);
    ASSERT_NE(window, 0u) << program->LogTail();
    // Alt+T opens Tools, R chooses Call routing: one of alice's service pages.
    ASSERT_TRUE(testsupport::ChooseFromMenu(window, {XK_t, true}, {{XK_r}}));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ViewableWindow("Call Routing") != 0; }, 20s))
        << program->LogTail();
    // Alt+T opens Tools, O chooses Options.
    const auto options = [&] {
        return testsupport::ChooseFromMenu(window, {XK_t, true}, {{XK_o}});
    };
    ASSERT_TRUE(options());
    unsigned long dialog = 0;
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return (dialog = ViewableWindow("Options")) != 0; }, 20s))
        << program->LogTail();

    // Moved aside, the open dialog comes back to the middle at the next command; no second one.
    ASSERT_TRUE(testsupport::RunCommand({"xdotool", "windowmove", std::to_string(dialog), "0", "0"})
                    .Succeeded());
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            const auto left = WindowLeft("Options");
            return left && *left < 20;
        },
        10s));
    ASSERT_TRUE(options());
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            const auto left = WindowLeft("Options");
            return left && *left > 100;
        },
        20s))
        << "the open dialog was not brought back";
    const auto tree = testsupport::RunCommand({"xwininfo", "-root", "-tree"});
    EXPECT_EQ(Count(tree.output, "\"Options\""), 1) << tree.output;
    EXPECT_TRUE(Shot("options-in-program.png"));

    // The dialog opens on the Account page with the page bar's first entry focused; Logout is
    // the page's first control, after the bar's four entries and OK and Cancel.
    PressKeys(dialog, KeysFor("\t\t\t\t\t\t "));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return lab.RegistrarBindings("alice").empty(); }, 20s))
        << "no un-REGISTER\n"
        << ProgramLog();
    unsigned long signIn = 0;
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return (signIn = ViewableWindow("Activation")) != 0; }, 20s))
        << program->LogTail();
    if (signIn == 0) Shot("options-logout-failed.png");
    ASSERT_NE(signIn, 0u);
    EXPECT_FALSE(ViewableWindow("Options"));
    EXPECT_FALSE(ViewableWindow("Dialcraft+")) << "the main window stays after Logout";
    EXPECT_FALSE(ViewableWindow("Call Routing")) << "alice's service page stays after Logout";
    EXPECT_EQ(Count(ProgramLog(), "Signing out to sign in again"), 1);

    // The user signs in again with the password alone: the main window comes back, registered.
    PressKeys(signIn, KeysFor("\t\t\talice-secret\t\n"));
    const unsigned long again = SignedInWindow(*program, lab);
    if (again == 0) Shot("options-sign-in-again-failed.png");
    EXPECT_NE(again, 0u) << program->LogTail();
    EXPECT_FALSE(ViewableWindow("Activation"));

    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(program->Wait(kExitLimit));
}

// The set-up of `make run`: the lab's registrar is also its presence and list server, where the
// seed's colleagues publish a presence. On a fresh profile alice's contacts tab lists them, takes
// their cards from the lab and follows their presence as it changes, her first sign-in asks for no
// restart, and her exit un-REGISTERs (the list subscription ends with the server's final NOTIFY, in
// good time).
TEST_F(DialcraftProcessTest, TheDemoListsTheColleaguesWithTheirLivePresenceAndAsksForNoRestart) {
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "demo");
    const unsigned long window = SignedInWindow(*program, lab);
    ASSERT_NE(window, 0u) << program->LogTail();
    const auto logged = [&](const std::string& text) {
        return testsupport::WaitUntil([&] { return ProgramLog().find(text) != std::string::npos; },
                                      30s);
    };
    // Each colleague's new presence reaches the program over the list subscription (the
    // screenshot shows their rows). kamailio's list server now and then leaves a member's first
    // state out of its first notifications; the member's next publication brings it.
    ASSERT_TRUE(logged("<list uri=\"sip:myContacts@" + lab.Domain())) << "no list subscription";
    const std::map<std::string, std::string> notes = {{"bob", "Back at two"},
                                                      {"carol", "In the lab after lunch"}};
    for (const auto& [colleague, note] : notes) {
        lab.Admin("POST", "/_admin/presence/" + colleague,
                  R"({"activity": "busy", "note": ")" + note + R"("})");
    }
    for (const auto& [colleague, note] : notes)
        EXPECT_TRUE(logged(note)) << colleague << "'s new presence did not reach the program";
    // The server's presence names each colleague's card, which gives the row its name.
    for (const auto& [colleague, note] : notes) {
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] { return !lab.JournalEntriesUnder("/dialcraft/card/" + colleague).empty(); }, 20s))
            << colleague << "'s card was not fetched";
    }
    // The row takes a moment to draw the new presence.
    EXPECT_TRUE(testsupport::AwaitStillPicture(window));
    EXPECT_TRUE(Shot("demo-contacts.png"));
    EXPECT_EQ(Count(ProgramLog(), "ShowRestartNotice"), 0);

    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    const auto code = program->Wait(kExitLimit);
    ASSERT_TRUE(code) << program->LogTail();
    EXPECT_EQ(*code, 0) << program->LogTail();
    EXPECT_TRUE(lab.RegistrarBindings("alice").empty()) << "no un-REGISTER";
}

TEST_F(DialcraftProcessTest, ItsTrayItemFollowsTheSignInPublishesAnActivityAndItsExitEntryEnds) {
    testsupport::StatusNotifierHost tray;
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "tray");
    ASSERT_NE(SignedInWindow(*program, lab), 0u) << program->LogTail();
    ASSERT_TRUE(tray.WaitForItems(1, 30s)) << program->LogTail();
    const std::string item = tray.Items().front();
    std::wstring tooltip;
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            tooltip = tray.ToolTip(item);
            return tooltip.ends_with(L" - Online");
        },
        30s))
        << std::string(tooltip.begin(), tooltip.end());

    // The lab provisions Available and Busy; choosing one publishes it to the server.
    const auto menu = tray.Menu(item);
    EXPECT_FALSE(testsupport::StatusNotifierHost::Find(menu, L"Answer Call").enabled);
    const auto activities = testsupport::StatusNotifierHost::Find(menu, L"Activity").children;
    ASSERT_EQ(activities.size(), 2u);
    EXPECT_EQ(activities[1].label, L"Busy");
    lab.ClearJournal();
    tray.Click(item, activities[1].id);
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            for (const auto& entry : lab.JournalEntriesUnder("/api/presence"))
                if (entry.body.find("busy") != std::string::npos) return true;
            return false;
        },
        20s))
        << lab.Journal();
    tray.Click(item, testsupport::StatusNotifierHost::Find(menu, L"Exit").id);
    const auto code = program->Wait(kExitLimit);
    ASSERT_TRUE(code) << "the tray's Exit did not end the program\n" << program->LogTail();
    EXPECT_EQ(*code, 0) << program->LogTail();
    EXPECT_TRUE(lab.RegistrarBindings("alice").empty()) << "no un-REGISTER";
}

TEST_F(DialcraftProcessTest, ASignInTypedIntoTheDialogOpensTheMainWindow) {
    testsupport::LabServerProcess noDemo{{.registrar = true}};
    auto program = Start({"--lab", noDemo.ReadyFile().string(), "--nosplash"}, "typed-sign-in");
    unsigned long dialog = 0;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return !program->IsRunning() || (dialog = ViewableWindow("Activation")) != 0; }, 30s))
        << program->LogTail();
    ASSERT_TRUE(program->IsRunning()) << program->LogTail();
    EXPECT_TRUE(noDemo.RegistrarBindings("alice").empty());

    // The lab's address is filled in; the user types the name and password, then moves to Login
    // and presses Return.
    PressKeys(dialog, KeysFor("\t\talice\talice-secret\t\n"));
    const unsigned long window = SignedInWindow(*program, noDemo);
    if (window == 0) {
        Shot("typed-sign-in-failed.png");
    }
    ASSERT_NE(window, 0u) << program->LogTail();
    ASSERT_TRUE(program->IsRunning()) << program->LogTail();
    EXPECT_FALSE(ViewableWindow("Activation"));
    // The typed credentials are kept for the next start, protected, never in the clear.
    const std::string stored = ReadText(home.Path() / "config" / "dialcraft" / "config.dat");
    EXPECT_NE(stored.find("user-pwd_2="), std::string::npos) << stored;
    EXPECT_EQ(stored.find("alice"), std::string::npos) << stored;
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(program->Wait(kExitLimit));
}

// A server given on the command line, its CA trusted through the system's CA folder, and a
// session bus on which no keyring can hold the data-protection key (none was ever set up, so the
// Secret Service the bus starts has no default keyring): the key goes to the program's key file
// and the sign-in typed into the dialog completes, the password stored protected.
TEST_F(DialcraftProcessTest, ASignInTypedWithoutAUsableKeyringKeepsItsKeyInTheKeyFile) {
    std::ofstream(SettingsFile("config.dat"))
        << "[general]\ntest-mode-proxy=sip:127.0.0.1:" << lab.RegistrarTlsPort()
        << ";transport=tls\n";
    auto program = Start({"--server", lab.BaseUrl(), "--nosplash"}, "no-keyring",
                         {{"SSL_CERT_DIR", lab.CaFolder().string()}});
    unsigned long dialog = 0;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return !program->IsRunning() || (dialog = ViewableWindow("Activation")) != 0; }, 30s))
        << program->LogTail();
    ASSERT_TRUE(program->IsRunning()) << program->LogTail();
    PressKeys(dialog, KeysFor("\t\talice\talice-secret\t\n"));
    const unsigned long window = SignedInWindow(*program, lab);
    Shot("no-keyring-sign-in.png");
    ASSERT_NE(window, 0u) << ProgramLog();
    EXPECT_FALSE(ViewableWindow("Activation"));
    EXPECT_TRUE(
        std::filesystem::exists(home.Path() / "data" / "dialcraft" / "data-protection.key"));
    const std::string stored = ReadText(SettingsFile("config.dat"));
    EXPECT_NE(stored.find("user-pwd_2="), std::string::npos) << stored;
    EXPECT_EQ(stored.find("alice-secret"), std::string::npos) << stored;
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(program->Wait(kExitLimit));
}

// The session's keyring is there but locked, and stays locked: Enter in the password field
// tries the sign-in, and the dialog says at once that the keyring is locked; the password is not
// stored, no key is made beside the one the keyring holds, and nothing signs in.
TEST_F(DialcraftProcessTest, ASignInWithTheKeyringLockedSaysSoAndStoresNothing) {
    testsupport::KeyringSession keyring(bus);
    keyring.LockLoginCollection();
    std::ofstream(SettingsFile("config.dat"))
        << "[general]\ntest-mode-proxy=sip:127.0.0.1:" << lab.RegistrarTlsPort()
        << ";transport=tls\n";
    auto program = Start({"--server", lab.BaseUrl(), "--nosplash"}, "locked-keyring",
                         {{"SSL_CERT_DIR", lab.CaFolder().string()}});
    unsigned long dialog = 0;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return !program->IsRunning() || (dialog = ViewableWindow("Activation")) != 0; }, 30s))
        << program->LogTail();
    ASSERT_TRUE(program->IsRunning()) << program->LogTail();
    PressKeys(dialog, KeysFor("\t\talice\talice-secret\n"));
    const bool told = testsupport::WaitUntil(
        [&] {
            return ProgramLog().find("ActivationDialog::ShowStatus: 18 Your keyring is locked") !=
                   std::string::npos;
        },
        20s);
    Shot("locked-keyring-sign-in.png");
    ASSERT_TRUE(told) << ProgramLog();
    EXPECT_TRUE(ViewableWindow("Activation"));
    EXPECT_TRUE(lab.RegistrarBindings("alice").empty());
    EXPECT_FALSE(
        std::filesystem::exists(home.Path() / "data" / "dialcraft" / "data-protection.key"));
    const std::string stored = ReadText(SettingsFile("config.dat"));
    EXPECT_EQ(stored.find("user-pwd"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("alice-secret"), std::string::npos) << stored;
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(program->Wait(kExitLimit));
}

// The configuration server comes back from a restart with a certificate of a new authority (the
// lab makes one at each start): the next sign-in reads the trust anew and succeeds without a
// restart of the program. The registrar is a lab of its own, which stays as it was.
TEST_F(DialcraftProcessTest, ASignInAfterTheServerCameBackWithANewAuthorityTrustsIt) {
    testsupport::LabServerProcess configuration;
    const auto labFile = SplitLabFile("configuration-lab.json", configuration.HttpsPort(),
                                      configuration.CaFile(), lab.RegistrarTlsPort());
    auto program = Start({"--lab", labFile.string(), "--nosplash"}, "new-authority",
                         {{"SSL_CERT_DIR", lab.CaFolder().string()}});
    const unsigned long window = SignedInWindow(*program, lab);
    ASSERT_NE(window, 0u) << program->LogTail();

    // Tools, Options, then Logout on the Account page: the sign-in dialog comes back.
    ASSERT_TRUE(testsupport::ChooseFromMenu(window, {XK_t, true}, {{XK_o}}));
    unsigned long options = 0;
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return (options = ViewableWindow("Options")) != 0; }, 20s))
        << program->LogTail();
    // The dialog puts the focus on its page bar once shown: the keys wait for that.
    ASSERT_TRUE(testsupport::ReadByProgram(options, 20s));
    ASSERT_TRUE(PressKeys(options, KeysFor("\t\t\t\t\t\t ")));
    unsigned long signIn = 0;
    const bool signedOut = testsupport::WaitUntil(
        [&] {
            return lab.RegistrarBindings("alice").empty() &&
                   (signIn = ViewableWindow("Activation")) != 0;
        },
        20s);
    if (!signedOut) Shot("new-authority-logout-failed.png");
    ASSERT_TRUE(signedOut) << program->LogTail();

    const std::string firstAuthority = ReadText(configuration.CaFile());
    configuration.Restart();
    ASSERT_NE(ReadText(configuration.CaFile()), firstAuthority);
    PressKeys(signIn, KeysFor("\t\t\talice-secret\t\n"));
    const unsigned long again = SignedInWindow(*program, lab);
    Shot("new-authority-sign-in.png");
    EXPECT_NE(again, 0u) << ProgramLog();
    EXPECT_FALSE(ViewableWindow("Activation"));
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(program->Wait(kExitLimit));
}

// The configuration server is down at the start and comes back with a certificate of a new
// authority: the program's own retry of the download reads the trust anew and signs in, with no
// user action and no restart.
TEST_F(DialcraftProcessTest, ADownloadRetriedOnceTheServerCameBackWithANewAuthorityTrustsIt) {
    testsupport::LabServerProcess configuration;
    const auto labFile = SplitLabFile("configuration-lab.json", configuration.HttpsPort(),
                                      configuration.CaFile(), lab.RegistrarTlsPort());
    configuration.Process().Terminate();
    auto program = Start({"--lab", labFile.string(), "--nogui", "--nosplash"}, "retried-download",
                         {{"SSL_CERT_DIR", lab.CaFolder().string()}});
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            return !program->IsRunning() ||
                   ProgramLog().find("entered GetConfigurationFailedTimerRunning") !=
                       std::string::npos;
        },
        30s))
        << ProgramLog();
    ASSERT_TRUE(program->IsRunning()) << program->LogTail();

    const std::string firstAuthority = ReadText(configuration.CaFile());
    configuration.Restart();
    ASSERT_NE(ReadText(configuration.CaFile()), firstAuthority);
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return !lab.RegistrarBindings("alice").empty(); }, 60s))
        << ProgramLog();
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(program->Wait(kExitLimit));
}

// The registrar comes back from a restart on its ports with a certificate of a new authority of
// the same name (a server renewed under another CA): the program's own next registration reads
// the trust anew and registers over TLS again, without a restart of the program.
TEST_F(DialcraftProcessTest, ARegistrarBackUnderANewAuthorityIsRegisteredAgainWithoutARestart) {
    testsupport::KamailioServer registrar;
    const auto labFile = SplitLabFile("renewed-registrar-lab.json", lab.HttpsPort(), lab.CaFile(),
                                      registrar.TlsPort());
    auto program = Start({"--lab", labFile.string(), "--nogui", "--nosplash"}, "renewed-registrar",
                         {{"SSL_CERT_DIR", registrar.CaFolder().string()}});
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            return !program->IsRunning() || registrar.SuccessfulRegistrations("alice", "tls") > 0;
        },
        60s))
        << ProgramLog();
    ASSERT_TRUE(program->IsRunning()) << program->LogTail();

    const std::string firstAuthority = ReadText(registrar.CaFile());
    const int before = registrar.SuccessfulRegistrations("alice", "tls");
    registrar.RestartUnderANewAuthority();
    ASSERT_NE(ReadText(registrar.CaFile()), firstAuthority);
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return registrar.SuccessfulRegistrations("alice", "tls") > before; }, 60s))
        << ProgramLog() << registrar.Process().LogTail();
    EXPECT_TRUE(program->IsRunning());
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(program->Wait(kExitLimit));
}

TEST_F(DialcraftProcessTest, KeepsItsRegistrationWhenTheSessionBusGoesAndStillEndsOnSigterm) {
    // At most the bus connections the program serves on its loop, each saying once that it lost
    // the bus; one still served after that says it again on every turn of the loop.
    constexpr int kLoopConnections = 4;
    auto program = StartSignedIn("first");
    ASSERT_EQ(bus.Process().Terminate(), 0);
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            return !program->IsRunning() ||
                   ProgramLog().find("DiscoveryBus: the bus is gone") != std::string::npos;
        },
        30s));
    ASSERT_TRUE(program->IsRunning()) << program->LogTail();
    EXPECT_FALSE(lab.RegistrarBindings("alice").empty());
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    const auto code = program->Wait(kExitLimit);
    ASSERT_TRUE(code) << program->LogTail();
    EXPECT_EQ(*code, 0) << program->LogTail();
    EXPECT_TRUE(lab.RegistrarBindings("alice").empty()) << "no un-REGISTER";
    EXPECT_LE(Count(ProgramLog(), "BusLoopSource: dispatch"), kLoopConnections);
}

TEST_F(DialcraftProcessTest, AFirstRunWithoutCredentialsWaitsInTheSignInDialogUntilSigterm) {
    auto program = Start({"--nosplash"}, "first-run");
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return !program->IsRunning() || WindowShown("Activation"); }, 30s))
        << program->LogTail();
    ASSERT_TRUE(program->IsRunning()) << program->LogTail();
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(program->Wait(kExitLimit)) << "the dialog kept the program running";
    EXPECT_NE(ProgramLog().find("DialcraftApp::RunSignInDialog: cancelled"), std::string::npos);
}

TEST_F(DialcraftProcessTest, EndsWithinTheBoundWhenTheRegistrarWasKilledFirst) {
    auto program = StartSignedIn("first");
    ASSERT_EQ(kill(-lab.RegistrarPid(), SIGKILL), 0);
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    const auto code = program->Wait(kExitLimit);
    ASSERT_TRUE(code) << "still running " << kExitLimit.count() << " ms after SIGTERM";
    EXPECT_EQ(*code, 0) << program->LogTail();
}

// A registrar that stops answering holds the exit until its bound: the integrations, due a little
// after the start, are not started meanwhile (their clients would still be connecting when they
// stop, and their stop would wait for them).
TEST_F(DialcraftProcessTest, EndsWithinTheBoundWhenTheRegistrarStoppedAnsweringFirst) {
    auto program = StartSignedIn("first");
    ASSERT_EQ(kill(-lab.RegistrarPid(), SIGSTOP), 0);
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    const auto code = program->Wait(kExitLimit);
    kill(-lab.RegistrarPid(), SIGCONT);
    ASSERT_TRUE(code) << "still running " << kExitLimit.count() << " ms after SIGTERM";
    EXPECT_EQ(*code, 0) << program->LogTail();
    const std::string log = ProgramLog();
    const auto exit = log.find("Exit requested");
    ASSERT_NE(exit, std::string::npos) << log;
    EXPECT_EQ(log.find("Starting HeadsetIntegration", exit), std::string::npos)
        << "the integrations started during the exit";
}

TEST_F(DialcraftProcessTest, ALaterStartHandsItsCallToTheRunningInstanceAndEnds) {
    // The call's audio needs a sound server; bob (extension 1002) answers at once.
    testsupport::PulseAudioServer sound;
    const std::unique_ptr<e2e::BaresipPhone> bob = Bob();
    auto first = StartSignedIn("first");
    auto second = Start({"--callto=1002p45"}, "second");
    const auto code = second->Wait(20s);
    ASSERT_TRUE(code) << second->LogTail();
    EXPECT_EQ(*code, 0) << "a start that handed its call over did its work";
    EXPECT_TRUE(testsupport::WaitUntil([&] { return bob->LogHas("Call established"); }, 30s))
        << bob->LogTail() << ProgramLog();
    EXPECT_EQ(Count(ProgramLog(), "Placing a call requested from outside"), 1);

    // A bare start only raises the running instance.
    auto bare = Start({}, "bare");
    const auto bareCode = bare->Wait(20s);
    ASSERT_TRUE(bareCode);
    EXPECT_EQ(*bareCode, 0);
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return Count(ProgramLog(), "A later start handed over a request") == 2; }, 10s));
    EXPECT_EQ(Count(ProgramLog(), "Placing a call requested from outside"), 1);
    EXPECT_TRUE(first->IsRunning());

    // Text longer than a dial string can be is not dialled, though its digits alone would be.
    auto tooLong = Start({"--callto=12" + std::string(300, ' ') + "3"}, "too-long");
    ASSERT_TRUE(tooLong->Wait(20s));
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return Count(ProgramLog(), "HandleUri: not a number: 12 ") == 1; }, 10s))
        << ProgramLog();
    EXPECT_EQ(Count(ProgramLog(), "Placing a call requested from outside"), 1);
}

// A link the running instance cannot call is refused in a message on its side, never in silence
// in the start that handed it over, and that start still ends with success; a line break never
// joins two numbers into a third.
TEST_F(DialcraftProcessTest, ALinkTheRunningInstanceRefusesIsSaidThereAndTheHandOverSucceeds) {
    auto first = StartSignedIn("first");
    const struct {
        const char* name;
        std::string argument;
    } cases[] = {
        {"a name", "callto:bob"},
        {"two numbers on two lines", "--callto=1002\n1003"},
        {"an escaped line break", "tel:1002%0A1003"},
    };
    int refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto second = Start({c.argument}, "second");
        const auto code = second->Wait(20s);
        ASSERT_TRUE(code) << second->LogTail();
        EXPECT_EQ(*code, 0) << second->LogTail();
        ++refused;
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] { return Count(ProgramLog(), "DialcraftApp::HandleUri: not a number") == refused; },
            10s))
            << ProgramLog();
    }
    EXPECT_TRUE(
        testsupport::WaitUntil([] { return testsupport::ViewableWindow("Dialcraft+"); }, 10s))
        << "the refusal is a message on the screen";
    EXPECT_TRUE(Shot("link-refused.png"));
    EXPECT_EQ(Count(ProgramLog(), "Placing a call requested from outside"), 0);
    EXPECT_TRUE(first->IsRunning());
}

// Help and the version are answered without a display and end with success; the help lists the
// options that act on this system only.
TEST(DialcraftCommandLine, HelpAndVersionNeedNoDisplayAndSucceed) {
    testsupport::TempDir home;
    const std::map<std::string, std::string> noDisplay = {
        {"DISPLAY", ":97531"}, {"WAYLAND_DISPLAY", "none"}, {"HOME", home.Path().string()}};
    const auto help =
        testsupport::RunCommand({DIALCRAFT_BINARY, "--help"}, {.environment = noDisplay});
    ASSERT_TRUE(help.exitCode);
    EXPECT_EQ(*help.exitCode, 0) << help.errors;
    for (const char* shown : {"--callto", "--tel", "--nogui", "--version", "--help"})
        EXPECT_NE(help.output.find(shown), std::string::npos) << shown << "\n" << help.output;
    for (const char* hidden : {"--forcewave", "--forcecoreaudio", "--checkautostart", "--view",
                               "--gipsdebug", "--resiprocateinfo", "--resiprocatedebug"})
        EXPECT_EQ(help.output.find(hidden), std::string::npos) << hidden << "\n" << help.output;

    const auto version =
        testsupport::RunCommand({DIALCRAFT_BINARY, "--version"}, {.environment = noDisplay});
    ASSERT_TRUE(version.exitCode);
    EXPECT_EQ(*version.exitCode, 0) << version.errors;
    EXPECT_EQ(version.output.rfind("Dialcraft ", 0), 0u) << version.output;
    EXPECT_EQ(std::count(version.output.begin(), version.output.end(), '\n'), 1) << version.output;
}

TEST_F(DialcraftProcessTest, EnterOnTheMainWindowAnswersTheRingingCall) {
    std::ofstream(SettingsFile("appsettings.dat")) << "[defaults]\nanswer-with-enter=true\n";
    testsupport::PulseAudioServer sound;
    const std::unique_ptr<e2e::BaresipPhone> bob = Bob();
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "enter");
    const unsigned long window = SignedInWindow(*program, lab);
    ASSERT_NE(window, 0u) << program->LogTail();

    // bob calls alice's extension; the call rings until the user presses Enter.
    ASSERT_TRUE(bob->Command("dial", "1001"));
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return Count(ProgramLog(), "LocalCallChannelFsm::Ringing") > 0; }, 20s))
        << ProgramLog();
    ASSERT_TRUE(testsupport::ReadByProgram(window, 20s));
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(bob->LogHas("Call established")) << "answered before Enter";
    PressKeys(window, {{XK_Return}});
    EXPECT_TRUE(testsupport::WaitUntil([&] { return bob->LogHas("Call established"); }, 20s))
        << bob->LogTail() << ProgramLog();
    EXPECT_EQ(Count(ProgramLog(), "on Enter"), 1);
}

// An incoming call rings through the program's alert handler on the sound server: the default
// sink (the ringer device without a setting) plays the ring tone (ring.wav, 440 Hz) while the
// call rings.
TEST_F(DialcraftProcessTest, AnIncomingCallRingsOnTheDefaultSoundDevice) {
    testsupport::PulseAudioServer sound;
    const std::unique_ptr<e2e::BaresipPhone> bob = Bob();
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "ring");
    ASSERT_NE(SignedInWindow(*program, lab), 0u) << program->LogTail();
    ASSERT_TRUE(bob->Command("dial", "1001"));
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return Count(ProgramLog(), "LocalCallChannelFsm::Ringing") > 0; }, 20s))
        << ProgramLog();
    // Three seconds of the sink's monitor, then the ring band's level against the whole.
    const auto recorded = RecordSink("ring", 3);
    const double ring = BandLevel(recorded, "400-480");
    const double other = BandLevel(recorded, "1000-4000");
    EXPECT_GT(ring, 0.01) << "no ring tone on the default sink";
    EXPECT_LT(other, ring / 4) << "the sink plays something besides the ring tone";
}

TEST_F(DialcraftProcessTest, ANumberTypedIntoTheDialFieldIsCalledOnEnter) {
    testsupport::PulseAudioServer sound;
    const std::unique_ptr<e2e::BaresipPhone> bob = Bob();
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "dial-field");
    const unsigned long window = SignedInWindow(*program, lab);
    ASSERT_NE(window, 0u) << program->LogTail();

    // The signed-in view has the keyboard in its search-or-dial field.
    PressKeys(window, KeysFor("1002\n"));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return bob->LogHas("Call established"); }, 20s))
        << bob->LogTail() << ProgramLog();
}

// Digits typed after a pause are no part of the number: bob's extension is called, and once bob
// answers the digits reach him as telephone events.
TEST_F(DialcraftProcessTest, DigitsTypedAfterAPauseFollowTheAnsweredCall) {
    testsupport::PulseAudioServer sound;
    const std::unique_ptr<e2e::BaresipPhone> bob = Bob();
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "dial-field-digits");
    const unsigned long window = SignedInWindow(*program, lab);
    ASSERT_NE(window, 0u) << program->LogTail();

    PressKeys(window, KeysFor("1002,4#\n"));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return bob->LogHas("Call established"); }, 20s))
        << bob->LogTail() << ProgramLog();
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            return bob->LogHas("received event: '4' (end=0)") &&
                   bob->LogHas("received event: '#' (end=0)");
        },
        20s))
        << bob->LogTail() << ProgramLog();
}

// SIPp's trace under `folder` for `scenario`: of the messages it sent and received
// ("messages") or of its errors ("errors").
std::string SippTrace(const std::filesystem::path& folder, const std::string& scenario,
                      const std::string& kind = "messages") {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(scenario + "_") || !name.ends_with("_" + kind + ".log")) continue;
        std::ifstream in(entry.path());
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
}

// alice's contact list at a list server of the test's own (SIPp) that applies the searches
// typed in the field: bob and carol, bob alone for "Bob", and bob on a call.
class ContactSearchTest : public DialcraftProcessTest {
protected:
    static constexpr const char* kListScenario = "contact_list_search_uas";

    void SetUp() override {
        DialcraftProcessTest::SetUp();
        const std::uint16_t port = testsupport::FreeLoopbackPort();
        listServer = testsupport::StartSippServer(
            std::string(SIPP_SCENARIO_DIR) + "/" + kListScenario + ".xml", sippDir.Path(), port,
            {"-key", "domain", lab.Domain(), "-m", "100", "-timeout", "300s", "-trace_msg"});
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "contactListUri": "sip:myContacts@127.0.0.1:)" +
                      std::to_string(port) + R"(;transport=tcp"})");
    }

    std::string ListMessages() const { return SippTrace(sippDir.Path(), kListScenario); }
    // The program signed in, its contact list with both contacts and bob's call taken.
    unsigned long SignedInWithTheList(testsupport::ChildProcess& program) {
        const unsigned long window = SignedInWindow(program, lab);
        const bool listed = testsupport::WaitUntil(
            [&] {
                const std::string text = ListMessages();
                return text.find("<name>Carol Cooper</name>") != std::string::npos &&
                       text.find("<dialog id=\"bob-1\">") != std::string::npos;
            },
            30s);
        EXPECT_TRUE(listed) << listServer->LogTail() << ProgramLog();
        return listed ? window : 0;
    }
    // Types "Bob" into the field and waits until the program answered the NOTIFY that names
    // bob alone: it has taken the list of one then.
    void SearchBob(unsigned long window) {
        PressKeys(window, KeysFor("Bob"));
        const auto foundOne = [&] {
            const std::string text = ListMessages();
            const auto one = text.find("cid=\"bob@lab\"/></resource></list>");
            return one != std::string::npos && text.find("SIP/2.0 200", one) != std::string::npos;
        };
        ASSERT_TRUE(testsupport::WaitUntil(foundOne, 30s)) << ListMessages() << ProgramLog();
        EXPECT_NE(ListMessages().find("query=\"Bob\""), std::string::npos);
    }

    std::unique_ptr<testsupport::ChildProcess> listServer;
};

// A name typed in the field searches the account's contact list at its list server, which
// answers with the contacts the search found; when that is one contact, Enter calls it. With
// both of the list's contacts shown, the same Enter would call nobody.
TEST_F(ContactSearchTest, EnterCallsTheOneContactTheListServerFoundForTheTypedName) {
    testsupport::PulseAudioServer sound;
    const auto answerer = SippAnswerer("bob");
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "dial-field-contact");
    const unsigned long window = SignedInWithTheList(*program);
    ASSERT_NE(window, 0u) << program->LogTail() << ProgramLog();
    SearchBob(window);
    PressKeys(window, KeysFor("\n"));
    EXPECT_EQ(answerer->Wait(60s), 0) << answerer->LogTail() << ProgramLog();
}

// While the user transfers a caller the server handed over to camp on, Enter on a name whose
// one contact is on a call sends the caller to camp on that contact instead of calling it.
TEST_F(ContactSearchTest, EnterSendsATransferredCampOnCallerToTheOneBusyContactFound) {
    testsupport::PulseAudioServer sound;
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "dial-field-camp-on");
    const unsigned long window = SignedInWithTheList(*program);
    ASSERT_NE(window, 0u) << program->LogTail() << ProgramLog();

    const auto scenario = sippDir.Path() / "camp-on-caller.xml";
    testsupport::WriteFilledScenario(std::string(SIPP_SCENARIO_DIR) + "/camp_on_caller_uac.xml",
                                     {{"TARGET", "bob@"}}, scenario);
    std::vector<std::string> argv = testsupport::SippClientArguments(
        scenario, lab.RegistrarTcpPort(), "alice", lab.Domain(), 90s);
    argv.push_back("-trace_err");
    testsupport::ChildProcess caller({.argv = argv,
                                      .workingDirectory = sippDir.Path(),
                                      .logFile = sippDir.Path() / "camp-on-caller.log"});
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return Count(ProgramLog(), "LocalCallChannelFsm::Ringing") > 0; }, 30s))
        << caller.LogTail() << ProgramLog();
    // Answered and its transfer started from the keyboard (Call menu: Answer, Start transfer).
    PressKeys(window, {{XK_a, false, true}});
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return Count(ProgramLog(), "LocalCallChannelFsm::Connected::OnEntry") > 0; }, 30s))
        << caller.LogTail() << ProgramLog();
    PressKeys(window, {{XK_t, false, true}});
    // The answered call brought the calls tab forward: back to the contacts, into the field.
    PressKeys(window, {{XK_b, false, true}, {XK_f, false, true}});
    SearchBob(window);
    PressKeys(window, KeysFor("\n"));
    EXPECT_EQ(caller.Wait(60s), 0)
        << caller.LogTail() << SippTrace(sippDir.Path(), "camp-on-caller", "errors")
        << ProgramLog();
}

// A refused call's row plays its tone on the sound server's default sink while it shows the
// failure: the busy tone (busy.wav, 480 Hz) for a callee who is busy or declines, the error tone
// (connect_error.wav, 950 Hz) for every other refusal; the tone stops when the failed call ends.
// The callee is bound at the lab's registrar, which relays each refusal to the program.
TEST_F(DialcraftProcessTest, ARefusedCallPlaysItsBusyOrErrorToneUntilItEnds) {
    testsupport::PulseAudioServer sound;
    constexpr const char* kBusy = "470-490";
    constexpr const char* kError = "930-970";
    const struct {
        const char* status;
        const char* reason;
        const char* tone;
        const char* otherTone;
    } cases[] = {
        {"486", "Busy Here", kBusy, kError},
        {"480", "Temporarily Unavailable", kError, kBusy},
        {"603", "Decline", kBusy, kError},
        {"403", "Forbidden", kError, kBusy},
        {"487", "Request Terminated", kError, kBusy},
        {"488", "Not Acceptable Here", kError, kBusy},
        {"500", "Server Internal Error", kError, kBusy},
    };
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "failure-tones");
    const unsigned long window = SignedInWindow(*program, lab);
    ASSERT_NE(window, 0u) << program->LogTail();
    int failures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const auto refuser = SippRefuser("bob", c.status, c.reason);
        // The view's search command (Ctrl+F) takes the keys back to the field from the call list.
        PressKeys(window, {{XK_f, false, true}});
        PressKeys(window, KeysFor("1002\n"));
        ++failures;
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return Count(ProgramLog(), "LocalCallChannelFsm::Failed::OnEntry") == failures; },
            30s))
            << refuser->LogTail() << ProgramLog();
        // One second of the five the failure shows: a recorder slow to start still falls in it.
        const auto failed = RecordSink(std::string("failed-") + c.status, 1);
        const double tone = BandLevel(failed, c.tone);
        EXPECT_GT(tone, 0.003) << "no tone while the call shows its failure";
        EXPECT_LT(BandLevel(failed, c.otherTone), tone / 4) << "the other tone plays";
        EXPECT_EQ(refuser->Wait(30s), 0) << refuser->LogTail();

        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return Count(ProgramLog(), "LocalCallChannelFsm::Failed::OnExit") == failures; },
            30s))
            << ProgramLog();
        const auto ended = RecordSink(std::string("ended-") + c.status, 2);
        EXPECT_LT(BandLevel(ended, c.tone), tone / 10) << "the tone outlived the failed call";
    }
}

// Calls placed with the desk phone, without call control: the number typed goes to the
// server's click-to-call, which rings the desk phone first and then calls the number.
TEST_F(DialcraftProcessTest, ANumberDialledWithTheDeskPhoneGoesThroughTheServersClickToCall) {
    std::ofstream(SettingsFile("config.dat"))
        << "[advanced-call-options]\nanswer-place-type=desktop\n";
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "click-to-call");
    const unsigned long window = SignedInWindow(*program, lab);
    ASSERT_NE(window, 0u) << program->LogTail();
    lab.ClearJournal();
    PressKeys(window, KeysFor("1002\n"));
    // The request that carries the account's credentials (an unauthenticated first try is
    // challenged).
    const auto authorized = [&]() -> std::optional<testsupport::LabServerProcess::JournalEntry> {
        for (const auto& entry : lab.JournalEntriesUnder("/api/click-to-call"))
            for (const auto& [name, value] : entry.headers)
                if (name == "authorization" || name == "Authorization") return entry;
        return std::nullopt;
    };
    ASSERT_TRUE(testsupport::WaitUntil([&] { return authorized().has_value(); }, 30s))
        << lab.Journal() << ProgramLog();
    const auto request = *authorized();
    EXPECT_EQ(request.method, "GET");
    const std::string& query = request.query;
    const auto phone = query.find("phonenum=");
    const auto called = query.find("called=");
    ASSERT_NE(phone, std::string::npos) << query;
    ASSERT_NE(called, std::string::npos) << query;
    EXPECT_NE(query.find("alice-desk", phone), std::string::npos) << query;
    EXPECT_NE(query.find("1002", called), std::string::npos) << query;
}

TEST_F(DialcraftProcessTest, TheTrayAnswersAndHangsUpARealCallAndShowsTheMicrophonesMute) {
    testsupport::PulseAudioServer sound;
    const std::unique_ptr<e2e::BaresipPhone> bob = Bob();
    testsupport::StatusNotifierHost tray;
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "tray-call");
    ASSERT_NE(SignedInWindow(*program, lab), 0u) << program->LogTail();
    ASSERT_TRUE(tray.WaitForItems(1, 30s)) << program->LogTail();
    const std::string item = tray.Items().front();
    using Host = testsupport::StatusNotifierHost;
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return tray.ToolTip(item).ends_with(L" - Online"); }, 30s));
    const std::uint32_t online = tray.IconPixmap(item).centre;

    ASSERT_TRUE(bob->Command("dial", "1001"));
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return Host::Find(tray.Menu(item), L"Answer Call").enabled; }, 20s))
        << ProgramLog();
    // The tray follows a new call once the window has shown it.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return tray.IconPixmap(item).centre != online; }, 20s))
        << "a call shows the in-call image";
    const std::uint32_t ringing = tray.IconPixmap(item).centre;
    tray.Click(item, Host::Find(tray.Menu(item), L"Answer Call").id);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return bob->LogHas("Call established"); }, 20s))
        << bob->LogTail() << ProgramLog();

    // The microphone muted outside the program: the tray shows the muted image.
    ASSERT_TRUE(
        testsupport::RunCommand({"pactl", "set-source-mute", "@DEFAULT_SOURCE@", "1"}).Succeeded());
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return tray.IconPixmap(item).centre != ringing; }, 20s));
    EXPECT_EQ(Host::Find(tray.Menu(item), L"Unmute Microphone").enabled, true);

    tray.Click(item, Host::Find(tray.Menu(item), L"Hangup").id);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return tray.IconPixmap(item).centre == online; }, 20s))
        << ProgramLog();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return bob->LogHas("session closed"); }, 20s))
        << bob->LogTail();
}

TEST_F(DialcraftProcessTest, ASecondInstanceOnPurposeLeavesTheChannelToTheFirst) {
    auto first = StartSignedIn("first");
    auto second = Start(
        {"--nosingleinstancecheck", "--nogui", "--nosplash", "--lab", lab.ReadyFile().string()},
        "second");
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return Count(ProgramLog(), "another instance runs; opening no channel") == 1; }, 20s))
        << second->LogTail();
    // The add-in's object stays the first one's; the second says why it has none.
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return Count(ProgramLog(), "is another instance running?") == 1; }, 20s))
        << ProgramLog();
    // A later start still reaches the first instance, which alone answers on the channel.
    auto third = Start({}, "third");
    ASSERT_TRUE(third->Wait(20s));
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return Count(ProgramLog(), "A later start handed over a request") == 1; }, 10s));
    EXPECT_TRUE(first->IsRunning());
    EXPECT_TRUE(second->IsRunning());
}

// The program registers itself for callto: links at its start, and a link opened anywhere on the
// desktop reaches the running instance as a call.
TEST_F(DialcraftProcessTest, ACalltoLinkOpenedOnTheDesktopIsCalledByTheRunningInstance) {
    testsupport::PulseAudioServer sound;
    const std::unique_ptr<e2e::BaresipPhone> bob = Bob();
    auto first = StartSignedIn("first");
    const auto handler = [&](const std::string& scheme) {
        auto answer =
            testsupport::RunCommand({"xdg-mime", "query", "default", "x-scheme-handler/" + scheme},
                                    {.environment = Environment(), .timeout = 30s});
        return answer.output;
    };
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return handler("callto") == "dialcraft.desktop\n"; }, 60s))
        << first->LogTail();
    EXPECT_EQ(handler("tel"), "dialcraft.desktop\n");

    const auto opened = testsupport::RunCommand({"xdg-open", "callto:1002"},
                                                {.environment = Environment(), .timeout = 30s});
    // The start that xdg-open made hands the link over and succeeds, so the opener does too.
    ASSERT_TRUE(opened.exitCode) << "xdg-open hangs";
    EXPECT_EQ(*opened.exitCode, 0) << opened.errors;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return bob->LogHas("Call established"); }, 30s))
        << opened.errors << bob->LogTail() << ProgramLog();
    EXPECT_FALSE(std::filesystem::exists(home.BrowsedFile())) << "the link went to the browser";
}

// Every start makes the program the links' handler, also where the stored wish was not to be
// (the options show what the desktop has, and set it again).
TEST_F(DialcraftProcessTest, EveryStartMakesTheProgramTheHandlerOfLinks) {
    std::ofstream(SettingsFile("config.dat")) << "[general]\nhandle-callto=0\n";
    auto first = StartSignedIn("first");
    const auto handler = [&](const std::string& scheme) {
        return testsupport::RunCommand(
                   {"xdg-mime", "query", "default", "x-scheme-handler/" + scheme},
                   {.environment = Environment(), .timeout = 30s})
            .output;
    };
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return handler("callto") == "dialcraft.desktop\n"; }, 60s))
        << first->LogTail();
    EXPECT_EQ(handler("tel"), "dialcraft.desktop\n");
    ASSERT_EQ(kill(first->Pid(), SIGTERM), 0);
    ASSERT_TRUE(first->Wait(kExitLimit));
}

// A crash leaves a private backtrace (no memory image) that names the program's own frames;
// the next start tells where it is.
TEST_F(DialcraftProcessTest, ACrashLeavesAPrivateReportThatTheNextStartTellsOf) {
    auto crashed = StartSignedIn("crashed");
    // To the main thread: a signal to the process may land on any of its threads.
    ASSERT_EQ(syscall(SYS_tgkill, crashed->Pid(), crashed->Pid(), SIGSEGV), 0);
    EXPECT_EQ(crashed->Wait(30s), 128 + SIGSEGV) << crashed->LogTail();

    const auto folder = home.Path() / "state" / "dialcraft" / "crash";
    std::vector<std::filesystem::path> reports;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        reports.push_back(entry.path());
    ASSERT_EQ(reports.size(), 1u);
    struct stat status {};
    ASSERT_EQ(stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(reports[0].c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::ifstream in(reports[0]);
    const std::string report{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(report.find("DialcraftApp::OnRun"), std::string::npos) << report;
    EXPECT_EQ(report.find("Password"), std::string::npos);

    auto next = StartSignedIn("next");
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            return Count(ProgramLog(),
                         "A diagnostics report was saved in '" + reports[0].string() + "'") > 0;
        },
        20s))
        << ProgramLog();
}

// What `busctl --user` prints for a call of the published object's `method`.
std::string CallAppRemote(const std::map<std::string, std::string>& environment,
                          const std::string& interface, const std::string& method,
                          const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> argv = {"busctl",
                                     "--user",
                                     "call",
                                     "org.dialcraft.Dialcraft",
                                     "/org/dialcraft/AppRemote",
                                     "org.dialcraft.Lumbrix." + interface,
                                     method};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto answer = testsupport::RunCommand(argv, {.environment = environment, .timeout = 30s});
    return answer.output + answer.errors;
}

// The mail add-in's object answers on the session bus: the sign-in state, the answer places,
// its texts, and calls that reach the far end, bad numbers refused.
TEST_F(DialcraftProcessTest, TheMailAddInsObjectOnTheSessionBusPlacesCalls) {
    testsupport::PulseAudioServer sound;
    const auto answerer = SippAnswerer("bob");
    auto program = StartSignedIn("remote");
    const auto env = Environment();
    EXPECT_EQ(CallAppRemote(env, "IAppRemote", "GetStatus"), "in 0 0\n");
    const std::string places = CallAppRemote(env, "IAppRemote", "GetAnswerPlaces");
    EXPECT_TRUE(places.starts_with("ia(sss) 0 2 \"desktop\" \"Desk phone\"")) << places;
    const std::string texts = CallAppRemote(env, "ILumbrixResources", "GetStringResources");
    EXPECT_TRUE(texts.starts_with("ia(is) 0 10 100 \"Click to launch %1%\"")) << texts;
    EXPECT_NE(texts.find("108 \"    using \""), std::string::npos) << texts;

    // E_INVALIDARG, and nothing placed: no address, and numbers a dial string cannot hold,
    // which would have gone into the user part (and a window would have spent minutes fitting
    // the longest one).
    const std::string marker = (home.Path() / "injected").string();
    const std::string refused[] = {"<sip:", "bob\r\nX-Injected: 1", "$(touch " + marker + ")",
                                   "`touch " + marker + "`", std::string(100000, '1')};
    for (const std::string& number : refused) {
        SCOPED_TRACE(number.substr(0, 40));
        EXPECT_EQ(CallAppRemote(env, "IAppRemote", "PlaceCall", {"s", number}), "i -2147024809\n");
        EXPECT_EQ(
            CallAppRemote(env, "IAppRemote", "PlaceCallUsingAnswerPlace", {"ss", number, "soft"}),
            "i -2147024809\n");
    }
    EXPECT_EQ(Count(ProgramLog(), "AppRemote::PlaceCallUsingAnswerPlace: not an address"), 5);
    EXPECT_EQ(CallAppRemote(env, "IAppRemote", "PlaceCall", {"s", "1002"}), "i 0\n");
    EXPECT_EQ(answerer->Wait(60s), 0) << answerer->LogTail() << ProgramLog();
    EXPECT_EQ(Count(ProgramLog(), "AppRemote::PlaceCall: 1002"), 1);
}

// A configuration that requires another version signs the account out and says so on the tray
// icon; clicking the notice opens the download page. Meanwhile the add-in's calls are refused
// softly.
TEST_F(DialcraftProcessTest, ARequiredVersionSignsOutAndItsNoticeOpensTheDownloadPage) {
    const std::string download = "https://downloads.lab.test/dialcraft";
    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "requiredVersion": "99.0.0.0", "upgradeDownloadUrl": ")" +
                  download + R"("})");
    testsupport::TempDir dunstDir;
    // Xvfb sees no input: without this dunst counts the user as away and lets nothing expire.
    std::ofstream(dunstDir.Path() / "dunstrc") << "[global]\nidle_threshold = 0\n";
    testsupport::ChildProcess dunst(
        {.argv = {"dunst", "-config", (dunstDir.Path() / "dunstrc").string()},
         .logFile = dunstDir.Path() / "dunst.log"});
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "required");
    const auto shown = [] {
        return testsupport::RunCommand({"dunstctl", "count", "displayed"}).output == "1\n";
    };
    ASSERT_TRUE(testsupport::WaitUntil([&] { return shown() || !program->IsRunning(); }, 60s))
        << program->LogTail() << dunst.LogTail();
    ASSERT_TRUE(program->IsRunning()) << program->LogTail();
    EXPECT_NE(ProgramLog().find("New required software found. Current="), std::string::npos);
    EXPECT_TRUE(Shot("required-version-notice.png"));
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return lab.RegistrarBindings("alice").empty(); }, 20s));
    const auto env = Environment();
    // The registrar may drop the binding a moment before the account reports the sign-out.
    std::string status;
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return (status = CallAppRemote(env, "IAppRemote", "GetStatus")) == "in 0 1\n"; },
        20s))
        << status;
    EXPECT_EQ(CallAppRemote(env, "IAppRemote", "PlaceCall", {"s", "1002"}), "i 1\n");

    ASSERT_TRUE(testsupport::RunCommand({"dunstctl", "action", "0"}).Succeeded());
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return ReadText(home.BrowsedFile()) == download + "\n"; }, 20s))
        << ReadText(home.BrowsedFile()) << ProgramLog();
}

// With F8 dialling on, F8 dials what another program has selected (a line, its line break
// included): a real call through the lab's registrar to a SIPp answerer bound as bob, and the
// selection stays that program's.
TEST_F(DialcraftProcessTest, F8DialsAnotherProgramsSelectionAtASippAnswerer) {
    std::ofstream(SettingsFile("config.dat")) << "[general]\nuse-F8-key-to-dial=1\n";
    testsupport::PulseAudioServer sound;
    const auto answerer = SippAnswerer("bob");
    auto program = StartSignedIn("f8");
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return Count(ProgramLog(), "F8 dialling on") == 1; }, 20s))
        << ProgramLog();
    testsupport::ChildProcess owner(
        {.argv = {"xsel", "--primary", "--input", "--nodetach"}, .input = "1002\n"});
    const auto selection = [] {
        return testsupport::RunCommand({"xsel", "--primary", "--output"}).output;
    };
    ASSERT_TRUE(testsupport::WaitUntil([&] { return selection() == "1002\n"; }, 10s));
    ASSERT_TRUE(testsupport::RunCommand({"xdotool", "key", "F8"}).Succeeded());

    EXPECT_EQ(answerer->Wait(60s), 0) << answerer->LogTail() << ProgramLog();
    EXPECT_EQ(Count(ProgramLog(), "Placing a call requested from outside"), 1);
    EXPECT_EQ(selection(), "1002\n") << "F8 took the selection away";
}

// The value of `key` in a link's query, percent-decoded.
std::string QueryValue(const std::string& link, const std::string& key) {
    const auto at = link.find(key + "=");
    if (at == std::string::npos) return {};
    const auto start = at + key.size() + 1;
    const std::string raw = link.substr(start, link.find_first_of("&\n", start) - start);
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size()) {
            out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += raw[i];
        }
    }
    return out;
}

// The collaboration pages' events, reported by the service's library inside the pages while
// another tab is shown. "Chats": a refused token fetches the credentials anew and loads the page
// again, unread chats leave a notice card, a meeting's start opens the service's page in the
// user's browser and a conference's join calls its address (SIPp bound as bob takes the INVITE).
// Kolvex: read marks fetch the streams again, a meeting's join and a clip open the service's
// pages in the user's browser, copied text reaches the clipboard, and the conference dialog
// brings the Kolvex tab forward showing every meeting.
TEST_F(DialcraftProcessTest, TheCollaborationPagesEventsReachTheBrowserACallTheClipboardAndTabs) {
    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "features": ["collaboration"]})");
    // The credentials fail until the program has settled into its one main window: the events
    // go to the page that window's "Chats" tab loads once they come.
    const std::string credentials = "/api/collaboration/" + lab.Domain() + "/alice/credentials";
    lab.Admin("POST", "/_admin/faults", R"({"path": ")" + credentials + R"(", "status": 503})");
    testsupport::PulseAudioServer sound;
    const auto answerer = SippAnswerer("bob");
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "chatevents");
    ASSERT_NE(SignedInWindow(*program, lab), 0u) << program->LogTail();
    // The window shown while signing in makes its web tabs when the configuration comes, and they
    // go with it.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return Count(ProgramLog(), "WidgetTabManager::RemovePages: done") == 1; }, 30s))
        << ProgramLog();
    lab.Admin(
        "PUT", "/_admin/collaboration/events/timeline",
        R"([{"eventType": "invalid_token"},)"
        R"({"eventType": "receive_feed", "event": {"feed_unread_count": 2, "binder_id": "B1"}},)"
        R"({"eventType": "onStartMeetClick", "binderId": "B 1&2"},)"
        R"({"eventType": "onConferenceJoinClick", "uri": "sip:1002@)" +
            lab.Domain() + R"("}])");
    lab.Admin(
        "PUT", "/_admin/collaboration/events/rooms",
        R"([{"eventType": "markAsReadDone"},)"
        R"({"eventType": "onJoinMeetClick", "sessionKey": "K 9&x"},)"
        R"({"eventType": "onCreateClipClick", "event": {"binder_id": "B#2", "page_index": "3"}},)"
        R"({"eventType": "copyText", "text": "Room 7 \u2013 dial 0800"},)"
        R"({"eventType": "openConfDialog"}])");
    lab.Admin("DELETE", "/_admin/faults");

    EXPECT_EQ(answerer->Wait(60s), 0) << answerer->LogTail() << ProgramLog();
    // The addresses the user's browser was given, one a line, in any order between the pages.
    const auto browsed = [&](const std::string& page, const std::string& key) -> std::string {
        std::istringstream lines(ReadText(home.BrowsedFile()));
        for (std::string line; std::getline(lines, line);)
            if (line.find(page + "?") != std::string::npos &&
                line.find("&" + key + "=") != std::string::npos)
                return QueryValue(line, key);
        return {};
    };
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return !browsed("/clip.html", "page_index").empty(); }, 20s))
        << ReadText(home.BrowsedFile()) << ProgramLog();
    EXPECT_EQ(browsed("/startmeet.html", "binder_id"), "B 1&2");
    EXPECT_EQ(browsed("/startmeet.html", "session_key"), "K 9&x");
    EXPECT_EQ(browsed("/clip.html", "binder_id"), "B#2");
    EXPECT_EQ(browsed("/clip.html", "page_index"), "3");
    // What the program asked of the pages, as the library told the lab.
    const auto calls = [&] {
        std::string asked;
        for (const auto& entry : lab.JournalEntriesUnder("/collab/called"))
            asked += entry.query + "\n";
        return asked;
    };
    const auto called = [&](const std::string& name) {
        return Count(calls(), "view=rooms&name=" + name + "\n");
    };
    EXPECT_TRUE(testsupport::WaitUntil([&] { return called("getStreams") == 1; }, 20s)) << calls();
    // The program's own account of the pages' events, its tabs and the pages' bridge.
    const auto pagesLog = [&] {
        std::istringstream lines(ProgramLog());
        std::string kept;
        for (std::string line; std::getline(lines, line);) {
            for (const char* mark :
                 {"CollaborationManager::", "WidgetTabManager::", "OnSelChanged", "OpenKolvexPage",
                  "ScriptCallbackHandler", "Received new message", "Clearing notifications"}) {
                if (line.find(mark) != std::string::npos) {
                    kept += line + "\n";
                    break;
                }
            }
        }
        return kept;
    };
    EXPECT_TRUE(testsupport::WaitUntil([&] { return called("showKolvexViewAllMeets") == 1; }, 20s))
        << calls() << pagesLog();
    EXPECT_EQ(testsupport::RunCommand({"xsel", "--clipboard", "--output"}).output,
              "Room 7 \u2013 dial 0800");
    // The page, loaded again with the new credentials, asks the library's events once more.
    const auto timelines = [&] {
        const auto asked = lab.JournalEntriesUnder("/collab/events.js");
        return std::count_if(asked.begin(), asked.end(),
                             [](const auto& entry) { return entry.query == "view=timeline"; });
    };
    EXPECT_TRUE(testsupport::WaitUntil([&] { return timelines() == 2; }, 30s))
        << "the timeline page asked its events " << timelines() << " times\n"
        << ProgramLog();
    EXPECT_EQ(Count(ProgramLog(), "Received new message: You have some unread chat(s)"), 1)
        << pagesLog();
    EXPECT_TRUE(testsupport::AwaitStillPicture(ViewableWindow("Dialcraft+")));
    EXPECT_TRUE(Shot("chats-events-in-program.png"));
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(program->Wait(kExitLimit));
}

// Unread chats reported while the program's window is away (minimised, so the program is not
// the active one) ask for the user's attention, the window manager marking the window, and play
// the chat sound on the default sink.
TEST_F(DialcraftProcessTest, UnreadChatsWhileTheWindowIsAwayAskForAttentionAndPlayTheChatSound) {
    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "features": ["collaboration"]})");
    // The page loads, and reports, only once the window is away.
    const std::string credentials = "/api/collaboration/" + lab.Domain() + "/alice/credentials";
    lab.Admin("POST", "/_admin/faults", R"({"path": ")" + credentials + R"(", "status": 503})");
    lab.Admin(
        "PUT", "/_admin/collaboration/events/timeline",
        R"([{"eventType": "receive_feed", "event": {"feed_unread_count": 1, "binder_id": "B1"}}])");
    testsupport::PulseAudioServer sound;
    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "chatattention");
    ASSERT_NE(SignedInWindow(*program, lab), 0u) << program->LogTail();
    // The window shown while signing in goes, with the web tabs it made when the configuration
    // came; the one that stays is minimised.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return Count(ProgramLog(), "WidgetTabManager::RemovePages: done") == 1; }, 30s))
        << ProgramLog();
    const unsigned long window = SignedInWindow(*program, lab);
    ASSERT_NE(window, 0u) << program->LogTail();
    const auto state = [window] {
        return testsupport::RunCommand({"xprop", "-id", std::to_string(window), "_NET_WM_STATE"})
            .output;
    };
    ASSERT_TRUE(
        testsupport::RunCommand({"xdotool", "windowminimize", std::to_string(window)}).Succeeded());
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return state().find("_NET_WM_STATE_HIDDEN") != std::string::npos; }, 10s))
        << state();
    EXPECT_EQ(state().find("_NET_WM_STATE_DEMANDS_ATTENTION"), std::string::npos) << state();

    auto recording = std::async(std::launch::async, [this] { return RecordSink("chat", 15); });
    // The sound comes with the message, so the recording must be running before it is let go.
    const auto recorded = home.Path() / "chat.raw";
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            std::error_code error;
            return std::filesystem::file_size(recorded, error) > 0 && !error;
        },
        10s))
        << "the sink's monitor is not being recorded";
    lab.Admin("DELETE", "/_admin/faults");
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return state().find("_NET_WM_STATE_DEMANDS_ATTENTION") != std::string::npos; }, 30s))
        << state() << ProgramLog();
    EXPECT_EQ(Count(ProgramLog(), "Received new message: You have some unread chat(s)"), 1);
    EXPECT_GT(BandLevel(recording.get(), "200-4000"), 0.003) << "no chat sound on the sink";
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(program->Wait(kExitLimit));
}

// Diagnostics switched on from the Help menu (and confirmed), then mailed: the user's mail
// program gets the body and the zipped newest log, which holds neither the password nor any
// ticket the program sent the server.
TEST_F(DialcraftProcessTest, MailedDiagnosticsCarryTheNewestLogWithoutSecrets) {
    const auto& h = home.Path();
    std::filesystem::create_directories(h / "data" / "applications");
    std::filesystem::create_directories(h / "config");
    const auto recorded = h / "mail.txt";
    std::ofstream(h / "record-mail")
        << "#!/bin/sh\nprintf '%s\\n' \"$1\" > " << recorded.string() << "\n";
    chmod((h / "record-mail").c_str(), 0700);
    std::ofstream(h / "data" / "applications" / "mailrecorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Mail recorder\nExec="
        << (h / "record-mail").string() << " %u\nMimeType=x-scheme-handler/mailto;\n";
    std::ofstream(h / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/mailto=mailrecorder.desktop\n";
    std::ofstream(SettingsFile("appsettings.dat"))
        << "[general]\nsupportmailaddress=support@lab.test\n";

    auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "diagnostics");
    const unsigned long window = SignedInWindow(*program, lab);
    ASSERT_NE(window, 0u) << program->LogTail();
    // Help, its third entry Diagnostics, its first entry Collect diagnostics.
    ASSERT_TRUE(testsupport::ChooseFromMenu(window, {XK_h, true},
                                            {{XK_Down}, {XK_Down}, {XK_Right}, {XK_Return}}));
    unsigned long question = 0;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return (question = ViewableWindow("Collect diagnostics")) != 0; }, 20s))
        << ProgramLog();
    EXPECT_TRUE(Shot("collect-diagnostics-process.png"));
    // Cancel has the focus first.
    PressKeys(question, {{XK_Tab}, {XK_Return}});
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return Count(ProgramLog(), "Diagnostics collection on") == 1; }, 20s))
        << ProgramLog();

    ASSERT_TRUE(testsupport::ChooseFromMenu(
        window, {XK_h, true}, {{XK_Down}, {XK_Down}, {XK_Right}, {XK_Down}, {XK_Return}}));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !ReadText(recorded).empty(); }, 30s))
        << ProgramLog();
    const std::string link = ReadText(recorded);
    EXPECT_TRUE(link.starts_with("mailto:support@lab.test")) << link;
    EXPECT_NE(QueryValue(link, "body").find("User name: alice"), std::string::npos) << link;
    const std::filesystem::path zip = QueryValue(link, "attach");
    EXPECT_EQ(zip.parent_path(), h / "state" / "dialcraft" / "logs") << link;
    const auto unzipped = testsupport::RunCommand(
        {"python3", "-c",
         "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
         "sys.stdout.write(z.read(z.namelist()[0]).decode(errors='replace'))",
         zip.string()},
        {.timeout = testsupport::kScriptTimeout});
    ASSERT_TRUE(unzipped.Succeeded()) << unzipped.errors;
    EXPECT_NE(unzipped.output.find("Diagnostics collection on"), std::string::npos)
        << "not the newest log";
    std::vector<std::string> secrets = {"alice-secret"};
    for (const auto& entry : lab.JournalEntries()) {
        if (const auto t = QueryValue("?" + entry.query, "t"); t.size() > 8) secrets.push_back(t);
        if (const auto found = entry.headers.find("authorization"); found != entry.headers.end())
            secrets.push_back(found->second.substr(found->second.find(' ') + 1));
    }
    for (const std::string& secret : secrets)
        EXPECT_EQ(unzipped.output.find(secret), std::string::npos) << "the log holds " << secret;
    EXPECT_GT(secrets.size(), 1u) << "the program sent no credentials at all?";
}

// A profile left in the premium attendant view opens in it: its notebook's first page loads the
// page the command line names and runs its script. The View menu then switches to the attendant
// view, which the next start brings back.
TEST_F(DialcraftProcessTest, ThePremiumAttendantPageLoadsAndTheViewMenuSwitchesToTheAttendant) {
    std::ofstream(SettingsFile("config.dat"))
        << "[configuration]\nreceived=1\n[general]\nview=PremiumAttendant\n";
    const std::vector<std::string> arguments = {"--lab", lab.ReadyFile().string(), "--nosplash",
                                                "--paurl",
                                                lab.PlainBaseUrl() + "/premium-attendant/"};
    auto program = Start(arguments, "premium");
    const unsigned long window = SignedInWindow(*program, lab);
    ASSERT_NE(window, 0u) << program->LogTail();
    EXPECT_NE(ProgramLog().find("Starting view: PremiumAttendant"), std::string::npos);
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return !lab.JournalEntriesUnder("/premium-attendant/seen").empty(); }, 30s))
        << program->LogTail();
    // The page paints a moment after its script ran.
    EXPECT_TRUE(testsupport::AwaitStillPicture(window));
    EXPECT_TRUE(Shot("premium-attendant-view-program.png"));

    // Alt+V opens View, A chooses the attendant view, which the program builds a moment later.
    ASSERT_TRUE(testsupport::ChooseFromMenu(window, {XK_v, true}, {{XK_a}}));
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            return ProgramLog().find("Starting view: Attendant") != std::string::npos &&
                   ViewableWindow("Dialcraft+") != 0;
        },
        20s))
        << program->LogTail();
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(program->Wait(kExitLimit));

    auto again = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, "attendant");
    ASSERT_NE(SignedInWindow(*again, lab), 0u) << again->LogTail();
    EXPECT_EQ(Count(ProgramLog(), "Starting view: Attendant"), 2) << again->LogTail();
    EXPECT_EQ(Count(ProgramLog(), "Starting view: PremiumAttendant"), 1);
    ASSERT_EQ(kill(again->Pid(), SIGTERM), 0);
    ASSERT_TRUE(again->Wait(kExitLimit));
}

// The program tells its call rows which view holds them: in the attendant view a ringing call
// meant for another user opens the panel of that user by itself; in the standard view it never
// shows. The call is answered with Enter and ended by the caller in both.
TEST_F(DialcraftProcessTest, OnlyTheAttendantViewShowsThePanelOfTheUserACallWasMeantFor) {
    testsupport::PulseAudioServer sound;
    std::ofstream(SettingsFile("appsettings.dat")) << "[defaults]\nanswer-with-enter=true\n";
    const std::string panel = "showing the panel of the target user";
    const struct {
        std::string view;
        int panelsSoFar;
    } cases[] = {{"Attendant", 1}, {"Standard", 1}};
    int calls = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        std::ofstream(SettingsFile("config.dat"))
            << "[configuration]\nreceived=1\n[general]\nview=" << c.view << "\n";
        auto program = Start({"--lab", lab.ReadyFile().string(), "--nosplash"}, c.view);
        const unsigned long window = SignedInWindow(*program, lab);
        ASSERT_NE(window, 0u) << program->LogTail();

        const std::string caller = "\"Reception\" <sip:reception@" + lab.Domain() + ">";
        const auto scenario = sippDir.Path() / ("meant-for-desk-" + c.view + ".xml");
        testsupport::WriteFilledScenario(
            std::string(SIPP_SCENARIO_DIR) + "/invite_through_registrar_uac.xml",
            {{"FROM", caller},
             {"IDENTITY", "P-Asserted-Identity: " + caller},
             {"HEADER",
              "X-Orlisk-Original-Target-User: \"Front Desk\" <sip:desk@" + lab.Domain() + ">"},
             {"TALK_MS", "1000"}},
            scenario);
        testsupport::ChildProcess sipp(
            {.argv = testsupport::SippClientArguments(scenario, lab.RegistrarTcpPort(), "caller",
                                                      lab.Domain(), 60s),
             .workingDirectory = sippDir.Path(),
             .logFile = sippDir.Path() / (scenario.stem().string() + ".log")});
        ++calls;
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return Count(ProgramLog(), "Ringing: autoanswer delay") == calls; }, 30s))
            << sipp.LogTail() << ProgramLog();
        if (c.view == "Attendant") {
            EXPECT_TRUE(
                testsupport::WaitUntil([&] { return Count(ProgramLog(), panel) == 1; }, 20s))
                << ProgramLog();
            // The row paints a moment after it was laid out.
            EXPECT_TRUE(testsupport::AwaitStillPicture(window));
            EXPECT_TRUE(Shot("attendant-view-target-user.png"));
        }
        PressKeys(window, {{XK_Return}});
        EXPECT_EQ(sipp.Wait(60s), 0) << sipp.LogTail() << ProgramLog();
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] { return Count(ProgramLog(), "LocalCallListItem::OnTerminated: Call") == calls; },
            20s))
            << ProgramLog();
        EXPECT_EQ(Count(ProgramLog(), panel), c.panelsSoFar);
        ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
        ASSERT_TRUE(program->Wait(kExitLimit));
    }
}

}  // namespace
