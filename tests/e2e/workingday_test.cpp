// A person's working day with the program: the real program as a child process under Xvfb with
// openbox, on a private sound server and session bus, against the lab server and its registrar,
// driven only through the keyboard and the pointer as a user drives it (buttons are found on the
// screen by their pictures). Each step waits, within a generous limit, for what the user would
// see or hear (a window, a row's state, a tone, the other party's phone) and leaves a screenshot
// under build/tests/gui/artefacts named e2e-<scenario>-<nn>-<step>.png.
//
// The program's microphone is a 1 kHz sine source, the sound server's only real source; what it
// plays (the call's audio, its tones and its ring) goes to the default sink, whose monitor is
// recorded. bob is baresip with a 440 Hz tone of his own, or SIPp where he must refuse; dave is
// the engine without windows, whose loop the test's waits keep running.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "app/exitsequence.h"
#include "audiotestenvironment.h"
#include "baresipphone.h"
#include "engine/account/useraccount.h"
#include "engine/calls/localcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/ipersonalpresencemanager.h"
#include "engine/core/iuaservices.h"
#include "engine/engine.h"
#include "engine/messaging/imchannel.h"
#include "engine/messaging/immanager.h"
#include "headlessphone.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/glibeventloop.h"
#include "sip_manager/ua/ipresenceuac.h"
#include "sip_manager/ua/presentitysubscription.h"
#include "sipstack/message/nameaddr.h"
#include "support/childprocess.h"
#include "support/dbussession.h"
#include "support/freeport.h"
#include "support/labserverprocess.h"
#include "support/programhome.h"
#include "support/programwindows.h"
#include "support/pulseaudioserver.h"
#include "support/runcommand.h"
#include "support/screenpicture.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/xvfbsession.h"
#include "toneanalysis.h"

// Last: the key names.
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using testsupport::KeysFor;
using testsupport::PressKeys;
using testsupport::ViewableWindow;

constexpr double kOurTone = 1000;
constexpr double kBobTone = 440;
constexpr double kCarolTone = 660;
constexpr double kDaveTone = 600;
// The ring (ring.wav).
constexpr double kRingTone = 440;
// The busy tone (busy.wav).
constexpr double kBusyTone = 480;
// A tone heard at the sink: at least this amplitude (1.0 is full scale) in a 10 ms window.
constexpr double kHeard = 0.02;
// The call tones are played softly.
constexpr double kToneHeard = 0.004;
// A tone that reached a baresip phone: its RMS in the phone's cleanest second. baresip's own
// tone is sent at 10000 peak; the program's microphone is the sound server's sine, far louder.
constexpr double kMinimumToneRms = 1000;
// How long the program may take to end after its exit: the exit's bound and a little more.
constexpr auto kExitLimit = ExitSequence::kStopBound + 5s;
// A step's limit on a loaded two-core machine.
constexpr auto kStepLimit = 40s;
// The main window's title.
constexpr const char* kMainWindow = "Dialcraft+";
// The underline of a link in the card strip (the own card's activity).
constexpr const char* kLinkButtonColour = "#636363";
// The underline of a link in a chat's conversation.
constexpr const char* kChatLinkColour = "#0000FF";

// The lab's own seed with dave as a fourth user, one who may sign in. bob and carol are signed in
// on clients that take no chat messages, so that dave's row is the one that offers a chat.
std::filesystem::path SeedWithDave(const std::filesystem::path& folder) {
    boost::property_tree::ptree seed;
    boost::property_tree::read_json(DIALCRAFT_LABSERVER_SEED, seed);
    for (auto& [key, user] : seed.get_child("users"))
        if (auto presence = user.get_child_optional("presence")) presence->erase("messaging");
    boost::property_tree::ptree dave;
    dave.put("userId", "dave");
    dave.put("password", "dave-secret");
    dave.put("displayName", "Dave Dalton");
    dave.put("extension", "1004");
    dave.put("card.givenName", "Dave");
    dave.put("card.familyName", "Dalton");
    seed.get_child("users").push_back({"", dave});
    const auto file = folder / "seed.json";
    boost::property_tree::write_json(file.string(), seed);
    return file;
}

class WorkingDayTest : public ::testing::Test {
protected:
    WorkingDayTest() {
        // The microphone: a 1 kHz sine, the default source and the only one besides the monitors
        // (the sound server's silent source goes).
        std::istringstream modules(testsupport::Pactl("list short modules"));
        for (std::string index, name, rest;
             modules >> index >> name && std::getline(modules, rest);)
            if (name == "module-null-source") testsupport::Pactl("unload-module " + index);
        testsupport::Pactl("set-default-source mic_tone");
        testsupport::Pactl(std::string("set-default-sink ") + testsupport::PulseAudioServer::kSink);
    }
    ~WorkingDayTest() override {
        if (program && program->IsRunning()) program->Terminate(kExitLimit);
    }

    // The lab with its registrar. `signedIn`: its ready file carries alice's credentials, which
    // the program takes as the ones stored at her last sign-in.
    void StartLab(bool signedIn) {
        lab.emplace(testsupport::LabServerProcess::Options{.seedFile = SeedWithDave(seedDir.Path()),
                                                           .registrar = true,
                                                           .demoUser = signedIn ? "alice" : ""});
    }

    // dave signed in to the lab and its registrar with his engine; fails the test otherwise.
    void StartDave() {
        dave = Engine("dave", kDaveTone);
        daveChatOpened =
            std::dynamic_pointer_cast<mdl::ImManager>(dave->Account().GetImManager())
                ->ConnectChannelCreated([this](mdl::IImChannel* chat, bool) {
                    daveChats.emplace_back(static_cast<mdl::ImChannel*>(chat));
                    chat->ConnectMessageReceived([this](const std::wstring& text) {
                        daveHeard.push_back(L"received " + text);
                    });
                    chat->ConnectRemoteComposing([this] { daveHeard.push_back(L"composing"); });
                });
        std::string why;
        ASSERT_TRUE(dave->SignIn(why)) << why;
    }
    // `user`'s engine without windows at the lab, sending its own tone; not yet signed in.
    std::unique_ptr<e2e::HeadlessPhone> Engine(const std::string& user, double toneHz) {
        return std::make_unique<e2e::HeadlessPhone>(
            loop,
            e2e::HeadlessPhone::Lab{.serverUrl = lab->BaseUrlW(),
                                    .serverCa = lab->CaFile(),
                                    .registrarTlsPort = lab->RegistrarTlsPort(),
                                    .registrarCa = lab->CaFile()},
            e2e::HeadlessPhone::Options{
                .user = user, .password = user + "-secret", .toneHz = toneHz});
    }
    // The call that reached `phone`, answered once it rings; null when none rang.
    std::shared_ptr<mdl::LocalCallChannel> AnswerAt(e2e::HeadlessPhone& phone) {
        std::shared_ptr<mdl::LocalCallChannel> call;
        if (!Until(
                [&] {
                    call = phone.Incoming();
                    return call && call->GetState() == mdl::ILocalCallChannel::kRinging;
                },
                kStepLimit))
            return nullptr;
        call->Answer();
        return call;
    }
    bool DaveHeard(const std::wstring& what) {
        return Until(
            [&] { return std::find(daveHeard.begin(), daveHeard.end(), what) != daveHeard.end(); },
            kStepLimit);
    }

    // The program signed in beside dave's phone, a chat with dave opened from his row (only dave,
    // whose phone takes messages, offers one) and `first` sent there and received by dave; `chat`
    // is the chat window, titled by dave's address: his own client publishes no card, and the
    // registrar's list server names nobody.
    void OpenChatWithDave(const std::string& first, unsigned long& chat) {
        StartLab(true);
        ASSERT_NO_FATAL_FAILURE(StartDave());
        StartProgram();
        window = MainWindow();
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(Click("chat_small"));
        chat = Shown("dave@" + lab->Domain());
        ASSERT_NE(chat, 0u) << ProgramLog();
        PressKeys(chat, KeysFor(first + "\n"));
        ASSERT_TRUE(DaveHeard(L"received " + orlisk::Utf8ToWideString(first)));
        ASSERT_EQ(daveChats.size(), 1u);
    }

    // Asks `ready` every `interval` until it answers true or `limit` passes; the engines without
    // windows (dave's, bob's) run meanwhile and take what came for them before each question: a
    // step whose condition holds at once would otherwise leave them deaf for as long as the
    // screen searches before it took (under load, past the half minute in which a call they
    // answered must see its ACK).
    bool Until(const std::function<bool()>& ready, std::chrono::milliseconds limit,
               std::chrono::milliseconds interval = 50ms) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            loop.RunFor(0ms);
            if (ready()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            loop.RunFor(interval);
        }
    }

    // The program started as the user starts it, for the lab.
    void StartProgram() {
        program = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = {DIALCRAFT_BINARY, "--lab", lab->ReadyFile().string(), "--nosplash"},
            .logFile = home.Path() / "program.out",
            .environment = home.Environment(bus.Address())});
    }

    // The main window once alice is registered; fails the test otherwise.
    unsigned long MainWindow() {
        const unsigned long window = testsupport::SignedInWindow(*program, *lab);
        if (window == 0) Shot("no-main-window");
        EXPECT_NE(window, 0u) << program->LogTail() << ProgramLog();
        return window;
    }

    // The window titled `title` once it is shown; 0 (and a screenshot) when it is not.
    unsigned long Shown(const std::string& title) {
        unsigned long window = 0;
        Until([&] { return !program->IsRunning() || (window = ViewableWindow(title)) != 0; },
              kStepLimit);
        if (window == 0) Shot("no-" + title);
        return window;
    }

    std::string ProgramLog() const { return testsupport::ProgramLog(home.Path() / "state"); }
    static int Count(const std::string& text, const std::string& what) {
        int count = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }
    // The lines of `text` holding one of `words`.
    static std::string Lines(const std::string& text, const std::vector<std::string>& words) {
        std::istringstream lines(text);
        std::string found;
        for (std::string line; std::getline(lines, line);) {
            for (const std::string& word : words) {
                if (line.find(word) != std::string::npos) {
                    found += line + "\n";
                    break;
                }
            }
        }
        return found;
    }
    // Whether the program reached `what` (a line of its log) `times` times within the limit.
    bool Reached(const std::string& what, int times = 1) {
        return Until([&] { return Count(ProgramLog(), what) >= times; }, kStepLimit);
    }

    // Writes the screen, once two captures in a row agree (the window's frames are painted), as
    // e2e-<scenario>-<nn>-<step>.png.
    void Shot(const std::string& step) {
        const std::filesystem::path artefacts(DIALCRAFT_GUI_ARTEFACTS);
        std::filesystem::create_directories(artefacts);
        char number[8];
        std::snprintf(number, sizeof number, "%02d", ++shots);
        const auto target = artefacts / ("e2e-" + Scenario() + "-" + number + "-" + step + ".png");
        const auto capture = [&](const std::filesystem::path& file) {
            EXPECT_TRUE(display.Screenshot(file));
            return testsupport::RunCommand({"md5sum", file.string()}).output.substr(0, 32);
        };
        std::string last = capture(target);
        Until(
            [&] {
                const std::string next = capture(target);
                const bool settled = next == last;
                last = next;
                return settled;
            },
            2s, 200ms);
    }
    std::string Scenario() const {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        return name.substr(0, name.find('_'));
    }

    // baresip as `user` with its own tone, answering at once, registered at the lab.
    std::unique_ptr<e2e::BaresipPhone> Baresip(const std::string& user, double toneHz) {
        return std::make_unique<e2e::BaresipPhone>(
            e2e::BaresipPhone::Registrar{
                .domain = lab->Domain(),
                .tcpPort = lab->RegistrarTcpPort(),
                .bindings = [this](const std::string& u) { return lab->RegistrarBindings(u); }},
            e2e::BaresipPhone::Options{.user = user,
                                       .password = user + "-secret",
                                       .toneHz = toneHz,
                                       // Longer than any scenario: it hangs up when it ends.
                                       .toneSeconds = 600,
                                       .codecModule = "g711.so",
                                       .srtpMandatory = false});
    }

    // Whether the default sink plays `frequency` (at least at `level`) for `seconds` more
    // within the limit.
    bool Hears(double frequency, double seconds = 1.0, double level = kHeard) {
        const double before = speaker->SecondsOf(frequency, level, 1.0);
        return Until([&] { return speaker->SecondsOf(frequency, level, 1.0) >= before + seconds; },
                     kStepLimit);
    }
    // Whether the default sink stays without `frequency` (at `level`) for the next `span`.
    bool Silent(double frequency, std::chrono::milliseconds span = 1s, double level = kHeard) {
        const double before = speaker->SecondsOf(frequency, level, 1.0);
        const auto start = std::chrono::steady_clock::now();
        Until(
            [&] {
                return speaker->SecondsOf(frequency, level, 1.0) > before + 0.05 ||
                       std::chrono::steady_clock::now() - start >= span;
            },
            span + 1s);
        return speaker->SecondsOf(frequency, level, 1.0) <= before + 0.05;
    }

    // Which of the places where a picture shows, top to bottom.
    enum Match { First, Lowest };
    // The first (or the lowest) place where one of `images` (the program's own, as "dialpad_n")
    // shows on the screen, once one does; nullopt (and a screenshot) when none does within the
    // limit.
    std::optional<testsupport::ScreenPoint> Find(const std::vector<std::string>& images,
                                                 Match match = First) {
        std::optional<testsupport::ScreenPoint> at;
        Until(
            [&] {
                for (const std::string& image : images) {
                    const auto found = testsupport::FindOnScreen(
                        std::filesystem::path(DIALCRAFT_PICTURES) / (image + ".png"));
                    if (!found.empty()) at = match == First ? found.front() : found.back();
                    if (at) return true;
                }
                return false;
            },
            kStepLimit, 250ms);
        if (!at) Shot("no-" + images.front());
        return at;
    }
    // Whether no button of the image set `button` ("hangup") shows any more, once none does
    // (and a screenshot when one still does after the limit).
    bool Gone(const std::string& button) {
        const auto images = {button + "_n", button + "_o"};
        const bool gone = Until(
            [&] {
                return std::all_of(images.begin(), images.end(), [](const std::string& image) {
                    return testsupport::FindOnScreen(std::filesystem::path(DIALCRAFT_PICTURES) /
                                                     (image + ".png"))
                        .empty();
                });
            },
            kStepLimit, 250ms);
        if (!gone) Shot("still-" + button);
        return gone;
    }
    // Clicks the first (or the lowest) button that shows the image set `button` ("hangup"), as a
    // person does: points at it, sees it lit (its hover image), clicks; false when it does not
    // show or light. A row still laying its buttons out moves them under the pointer: the pointer
    // follows the button to where it shows now.
    bool Click(const std::string& button, Match match = First) {
        const auto lit = std::filesystem::path(DIALCRAFT_PICTURES) / (button + "_o.png");
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto at = Find({button + "_n", button + "_o"}, match);
            if (!at) return false;
            testsupport::PointAt(*at);
            if (Until([&] { return !testsupport::FindOnScreen(lit).empty(); }, 10s, 250ms)) {
                testsupport::ClickAt(*at);
                return true;
            }
        }
        Shot("no-" + button + "_o");
        return false;
    }

    // The processes still running with the program's environment (its own and any it started),
    // as "<pid> <command>" lines.
    std::string ProcessesOfTheProgram() const {
        const std::string mark = "XDG_STATE_HOME=" + (home.Path() / "state").string();
        std::string found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream environ(entry.path() / "environ");
            const std::string variables{std::istreambuf_iterator<char>(environ),
                                        std::istreambuf_iterator<char>()};
            std::ifstream status(entry.path() / "stat");
            std::string ignored, command, state;
            status >> ignored >> command >> state;
            // A zombie is gone but for its parent's reaping (no init reaps orphans here).
            if (state != "Z" && variables.find(mark + '\0') != std::string::npos)
                found += pid + " " + command + "\n";
        }
        return found;
    }

    // Where a block of `colour` ("#636363") of `size` ("16x1": the underline of a link, "1x4": a
    // letter's stem) shows on the screen, top to bottom: what a person sees of a link.
    std::vector<testsupport::ScreenPoint> Colour(const std::string& colour,
                                                 const std::string& size) {
        const auto picture = seedDir.Path() / (colour.substr(1) + "-" + size + ".png");
        if (!std::filesystem::exists(picture)) {
            EXPECT_TRUE(testsupport::RunCommand(
                            {"/usr/bin/convert", "-size", size, "xc:" + colour, picture.string()})
                            .Succeeded());
        }
        return testsupport::FindOnScreen(picture);
    }
    // Where a card in the card strip shows a link to the right of `image`, on the image's line:
    // the underline a person clicks; nullopt (and a screenshot) when none shows within the limit.
    // The picture is looked for afresh with the link each time: a window that has just closed
    // still shows on the screen until the one below repaints, and a picture like `image` in it is
    // no place to look beside.
    std::optional<testsupport::ScreenPoint> LinkBeside(const std::string& image) {
        const auto picture = std::filesystem::path(DIALCRAFT_PICTURES) / (image + ".png");
        std::optional<testsupport::ScreenPoint> link;
        Until(
            [&] {
                const auto underlines = Colour(kLinkButtonColour, "16x1");
                for (const auto& mark : testsupport::FindOnScreen(picture))
                    for (const auto& at : underlines)
                        if (at.x > mark.x && at.y >= mark.y && at.y <= mark.y + 12) {
                            link = at;
                            return true;
                        }
                return false;
            },
            kStepLimit, 250ms);
        if (!link) Shot("no-link-beside-" + image);
        return link;
    }
    // Opens the menu of alice's own card as a person does: a click on her activity, the link
    // beside her availability dot and her name; true once the menu shows.
    bool OpenPresenceMenu() {
        const auto activity = LinkBeside("green_stat_small");
        if (!activity) return false;
        // The click goes to the main window once it is in front with the keyboard and the
        // program has read that (a window that has just closed may still hold both).
        if (!testsupport::PressKeys(window, {})) return false;
        testsupport::ClickAt(*activity);
        return MenuShown();
    }
    // Whether a menu shows, once it does (and a screenshot when none does): a person's keys go to
    // it only from then on, and to the window below it before.
    bool MenuShown() {
        if (Until([] { return testsupport::MenuOpen(); }, kStepLimit, 100ms)) return true;
        Shot("no-menu");
        return false;
    }
    // The activities alice's server provisions, among them a meeting.
    void ProvisionMeetings() {
        lab->Admin("POST", "/_admin/configuration",
                   R"({"userId": "alice", "activities": [)"
                   R"({"id": "available", "available": "1", "name": "Available"},)"
                   R"({"id": "busy", "available": "0", "name": "Busy"},)"
                   R"({"id": "meeting", "available": "0", "name": "In a meeting"}]})");
    }

    // The history scenario (see History below) with the lab started or not; `missedRow`: the
    // picture that marks a missed call's row in the log tab.
    void MissedCallAndCallBack(const std::string& missedRow) {
        if (!lab) StartLab(true);
        bob = Baresip("bob", kBobTone);
        StartProgram();
        window = MainWindow();
        ASSERT_NE(window, 0u);
        // Ctrl+F: the search field, bob's number and Return.
        Press({{XK_f, false, true}, {XK_1}, {XK_0}, {XK_0}, {XK_2}, {XK_Return}});
        ASSERT_TRUE(Until([&] { return bob->LogHas("Call established"); }, kStepLimit))
            << bob->LogTail() << ProgramLog();
        ASSERT_TRUE(Click("hangup"));
        ASSERT_TRUE(Reached("LocalCallListItem::OnTerminated")) << ProgramLog();

        ASSERT_TRUE(bob->Command("dial", "1001"));
        ASSERT_TRUE(Reached("LocalCallChannelFsm::Ringing")) << bob->LogTail() << ProgramLog();
        Shot("bob-rings");
        ASSERT_TRUE(bob->Command("hangup"));
        ASSERT_TRUE(Reached("LocalCallListItem::OnTerminated", 2)) << ProgramLog();

        // The card: "1 missed call", a link to the missed calls.
        const auto missed = LinkBeside("ziruder_missed");
        ASSERT_TRUE(missed) << Lines(ProgramLog(), {"Mwi", "message-summary"});
        Shot("missed-call-card");
        testsupport::ClickAt(*missed);
        // bob's call is the newest row, the first.
        ASSERT_TRUE(Find({missedRow})) << Lines(ProgramLog(), {"History", "EventLog"});
        Shot("missed-calls");
        ASSERT_TRUE(Click("phone_small", First));
        ASSERT_TRUE(
            Until([&] { return Count(bob->LogTail(4000), "Call established") >= 2; }, kStepLimit))
            << bob->LogTail() << Lines(ProgramLog(), {"ListItem::Dial"});
        EXPECT_TRUE(Hears(kBobTone)) << "alice does not hear bob";
        Shot("called-back");
        ASSERT_TRUE(Click("hangup"));
        ASSERT_TRUE(Reached("LocalCallListItem::OnTerminated", 3)) << ProgramLog();
        // The call took her from the log, which marked bob's missed call seen: the card goes.
        const auto missedMark = std::filesystem::path(DIALCRAFT_PICTURES) / "ziruder_missed.png";
        EXPECT_TRUE(
            Until([&] { return testsupport::FindOnScreen(missedMark).empty(); }, kStepLimit, 250ms))
            << Lines(ProgramLog(), {"Mwi", "message-summary", "MarkAllSeen", "EventLog"});
        Shot("missed-call-seen");
    }

    // The user's command: `keys` on the main window, which a change of view builds anew.
    void Press(const std::vector<testsupport::Key>& keys) {
        ASSERT_TRUE(PressKeys(kMainWindow, keys));
    }

    // The microphone: a 1 kHz sine played into a sink of its own, whose monitor it follows. The
    // sound server's sine source renders two seconds at a time whatever latency is asked, of
    // which a real-time sender keeps only the newest frames.
    audiotest::ScopedModule microphoneLine{
        "module-null-sink sink_name=mic_line rate=48000 sink_properties=device.description=Mic"};
    audiotest::ScopedModule microphoneSine{"module-sine sink=mic_line frequency=1000"};
    // A source of its own, as the program takes no monitor for a microphone.
    audiotest::ScopedModule microphone{
        "module-remap-source source_name=mic_tone master=mic_line.monitor"};
    testsupport::DbusSession bus;
    testsupport::XvfbSession display;
    testsupport::ProgramHome home;
    orlisk::GlibEventLoop loop;
    testsupport::TempDir seedDir;
    std::optional<testsupport::LabServerProcess> lab;
    std::unique_ptr<testsupport::ChildProcess> program;
    std::optional<audiotest::Recorder> speaker{std::in_place, testsupport::PulseAudioServer::kSink};
    std::unique_ptr<e2e::BaresipPhone> bob;
    std::unique_ptr<e2e::HeadlessPhone> dave;
    // dave's conversations (his chat windows) and what they reported, as "received <text>" and
    // "composing".
    std::vector<std::unique_ptr<mdl::ImChannel>> daveChats;
    std::vector<std::wstring> daveHeard;
    boost::signals2::scoped_connection daveChatOpened;
    unsigned long window = 0;
    int shots = 0;
};

// First start: with nothing stored the program asks for a sign-in; a wrong password keeps the
// dialog with its message and registers nobody; the right one opens the standard view, which
// shows the user's own card.
TEST_F(WorkingDayTest, FirstStart) {
    StartLab(false);
    StartProgram();
    const unsigned long dialog = Shown("Activation");
    ASSERT_NE(dialog, 0u) << program->LogTail();
    Shot("sign-in");

    // The lab's address is filled in; the user types the name and a wrong password.
    PressKeys(dialog, KeysFor("\t\talice\twrong-secret\t\n"));
    ASSERT_TRUE(Reached("ActivationDialog::ShowStatus: 3 Wrong username or password."))
        << ProgramLog();
    Shot("wrong-password");
    EXPECT_NE(ViewableWindow("Activation"), 0u);
    EXPECT_EQ(ViewableWindow("Dialcraft+"), 0u);
    EXPECT_TRUE(lab->RegistrarBindings("alice").empty());

    // The keyboard is back in the password field, its text selected: the user types the right
    // one over it.
    PressKeys(dialog, KeysFor("alice-secret\t\n"));
    window = MainWindow();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(ViewableWindow("Activation"), 0u);
    // The card strip shows the user's own card with her photo from the lab.
    EXPECT_TRUE(
        Until([&] { return !lab->JournalEntriesUnder("/dialcraft/photo/alice.png").empty(); },
              kStepLimit))
        << program->LogTail();
    Shot("standard-view");
}

// Calls out from the search field (bob's number and Return): the row shows Calling, then
// Connected; alice hears bob's tone and bob hears hers; the row's keypad sends "12#" and bob gets
// the digits; Hangup ends the call and bob's tone with it.
TEST_F(WorkingDayTest, CallOut) {
    StartLab(true);
    bob = Baresip("bob", kBobTone);
    StartProgram();
    window = MainWindow();
    ASSERT_NE(window, 0u);
    // Ctrl+F: the search field.
    Press({{XK_f, false, true}, {XK_1}, {XK_0}, {XK_0}, {XK_2}, {XK_Return}});
    ASSERT_TRUE(Reached("LocalCallChannelFsm::Calling::OnEntry")) << ProgramLog();
    ASSERT_TRUE(Reached("LocalCallChannelFsm::Connected::OnEntry"))
        << bob->LogTail() << ProgramLog();
    EXPECT_TRUE(Hears(kBobTone)) << "alice does not hear bob";
    Shot("connected");

    ASSERT_TRUE(Click("dialpad"));
    const unsigned long keypad = Shown("Keypad");
    ASSERT_NE(keypad, 0u) << ProgramLog();
    // One key after the other, each once bob got the end of the one before: the engine sends no
    // tone while the last one still plays.
    for (const char key : std::string("12#")) {
        PressKeys(keypad, KeysFor(std::string(1, key)));
        EXPECT_TRUE(
            Until([&] { return bob->LogHas(std::string("received event: '") + key + "' (end=1)"); },
                  kStepLimit))
            << key << bob->LogTail() << Lines(ProgramLog(), {"Dtmf"});
    }
    Shot("keypad");

    ASSERT_TRUE(Click("hangup"));
    // The row goes.
    ASSERT_TRUE(Reached("LocalCallListItem::OnTerminated")) << ProgramLog();
    EXPECT_TRUE(Silent(kBobTone)) << "bob's tone outlived the call";
    Shot("ended");
    // bob heard alice's microphone.
    bob->Stop();
    const auto heard = voetest::BestSecondOfWav(bob->LastDump(), kOurTone, 0.5, 3.0);
    EXPECT_GT(heard.toneRms, kMinimumToneRms);
}

// A number typed into the search field while the Calls tab shows is called at Return as from
// any other tab.
TEST_F(WorkingDayTest, CallOutFromTheCallsTab) {
    StartLab(true);
    bob = Baresip("bob", kBobTone);
    StartProgram();
    window = MainWindow();
    ASSERT_NE(window, 0u);
    // Ctrl+D: the Calls tab; Ctrl+F: the search field.
    Press({{XK_d, false, true}});
    Shot("calls-tab");
    Press({{XK_f, false, true}, {XK_1}, {XK_0}, {XK_0}, {XK_2}, {XK_Return}});
    ASSERT_TRUE(Until([&] { return bob->LogHas("Call established"); }, kStepLimit))
        << bob->LogTail() << Lines(ProgramLog(), {"DialControlPanel", "TabPage"});
    Shot("connected");
    ASSERT_TRUE(Click("hangup"));
    ASSERT_TRUE(Reached("LocalCallListItem::OnTerminated")) << ProgramLog();
}

// Answers: bob calls; the ringing row shows and the ring plays; Answer on the row connects
// them with audio both ways; Hold on the row silences bob and Resume brings him back.
TEST_F(WorkingDayTest, Answer) {
    StartLab(true);
    bob = Baresip("bob", kBobTone);
    StartProgram();
    window = MainWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(bob->Command("dial", "1001"));
    ASSERT_TRUE(Reached("LocalCallChannelFsm::Ringing")) << bob->LogTail() << ProgramLog();
    // The ring (ring.wav, at bob's tone's pitch: bob sends nothing before the answer).
    EXPECT_TRUE(Hears(kRingTone)) << "no ring";
    Shot("ringing");

    ASSERT_TRUE(Click("phone"));
    ASSERT_TRUE(Until([&] { return bob->LogHas("Call established"); }, kStepLimit))
        << bob->LogTail() << ProgramLog();
    EXPECT_TRUE(Hears(kBobTone)) << "alice does not hear bob";
    Shot("answered");

    ASSERT_TRUE(Click("pause"));
    EXPECT_TRUE(Find({"play_n", "play_o"})) << "the row offers no Resume";
    EXPECT_TRUE(Silent(kBobTone, 2s)) << "bob is heard while held";
    Shot("held");
    ASSERT_TRUE(Click("play"));
    EXPECT_TRUE(Hears(kBobTone)) << "bob is not heard after the resume";
    Shot("resumed");

    ASSERT_TRUE(Click("hangup"));
    ASSERT_TRUE(Reached("LocalCallListItem::OnTerminated")) << ProgramLog();
    // bob heard alice's microphone.
    bob->Stop();
    ASSERT_FALSE(bob->Dumps().empty()) << bob->LogTail();
    EXPECT_GT(voetest::BestSecondOfWav(bob->Dumps().front(), kOurTone, 0.5, 3.0).toneRms,
              kMinimumToneRms)
        << voetest::ToneTimeline(bob->Dumps().front(), kOurTone, kMinimumToneRms);
}

// The end of the day: Logout in Tools > Options signs alice out (the registrar drops her
// binding) and brings the sign-in back; closing it ends the program, which leaves no process of
// its own behind.
TEST_F(WorkingDayTest, SignOutAndExit) {
    StartLab(true);
    StartProgram();
    window = MainWindow();
    ASSERT_NE(window, 0u);
    EXPECT_NE(ProcessesOfTheProgram().find(std::to_string(program->Pid()) + " "),
              std::string::npos);
    // Alt+T opens Tools, O chooses Options.
    ASSERT_TRUE(testsupport::ChooseFromMenu(kMainWindow, {XK_t, true}, {{XK_o}}));
    const unsigned long options = Shown("Options");
    ASSERT_NE(options, 0u) << ProgramLog();
    Shot("options");
    // The dialog opens on the Account page with the page bar's first entry focused; Logout is
    // the page's first control, after the bar's four entries and OK and Cancel.
    PressKeys(options, KeysFor("\t\t\t\t\t\t "));
    EXPECT_TRUE(Until([&] { return lab->RegistrarBindings("alice").empty(); }, kStepLimit))
        << "no un-REGISTER\n"
        << ProgramLog();
    const unsigned long signIn = Shown("Activation");
    ASSERT_NE(signIn, 0u) << ProgramLog();
    EXPECT_EQ(ViewableWindow("Dialcraft+"), 0u);
    Shot("signed-out");

    // Alt+F4 (the window manager's Close) closes the sign-in, and with it the program.
    PressKeys(signIn, {{XK_F4, true}});
    const auto code = program->Wait(kExitLimit);
    ASSERT_TRUE(code) << "the program did not end\n" << program->LogTail();
    EXPECT_EQ(*code, 0) << program->LogTail();
    EXPECT_EQ(ProcessesOfTheProgram(), "");
}

// A failed call: bob's phone (SIPp) rings, then answers 486 Busy Here; the row shows "Busy" and
// the busy tone plays until the row goes, and not after.
TEST_F(WorkingDayTest, Busy) {
    StartLab(true);
    testsupport::TempDir sippDir;
    const auto scenario = sippDir.Path() / "busy.xml";
    testsupport::WriteFilledScenario(
        std::string(SIPP_SCENARIO_DIR) + "/invite_refused_uas.xml",
        {{"STATUS", "486"}, {"REASON", "Busy Here"}, {"RING_MS", "300"}}, scenario);
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    const auto busy =
        testsupport::StartSippServer(scenario, sippDir.Path(), port, {"-timeout", "120s"});
    testsupport::RegisterSippAtLab(*lab, "bob", port);
    StartProgram();
    window = MainWindow();
    ASSERT_NE(window, 0u);

    Press({{XK_f, false, true}, {XK_1}, {XK_0}, {XK_0}, {XK_2}, {XK_Return}});
    ASSERT_TRUE(Reached("LocalCallChannelFsm::Failed::OnEntry")) << busy->LogTail() << ProgramLog();
    EXPECT_TRUE(Hears(kBusyTone, 0.5, kToneHeard)) << "no busy tone";
    Shot("busy");
    EXPECT_EQ(busy->Wait(kStepLimit), 0) << busy->LogTail();
    ASSERT_TRUE(Reached("LocalCallListItem::OnTerminated")) << ProgramLog();
    EXPECT_TRUE(Silent(kBusyTone, 1s, kToneHeard)) << "the busy tone outlived the row";
    Shot("row-gone");
}

// History: alice calls bob, then bob calls her and gives up while she rings. The lab's server
// records both calls; her missed-calls card counts bob's, its link shows her missed calls in the
// log tab, bob's the newest, and the call back from his row reaches him; the log left for the
// call, the missed call is seen and the card goes. The log tab holds the communication history
// where the server provisions one, else the call log; both list the newest first.
TEST_F(WorkingDayTest, History) { MissedCallAndCallBack("missed_call_small"); }

TEST_F(WorkingDayTest, CallLog) {
    StartLab(true);
    lab->Admin("POST", "/_admin/configuration", R"({"userId": "alice", "commLogUrl": ""})");
    MissedCallAndCallBack("call_log_missed");
}

// Presence and contacts: dave goes into a meeting on his phone and alice's row for him follows;
// "car" in the search field finds carol in the lab's directory.
TEST_F(WorkingDayTest, Presence) {
    StartLab(true);
    ProvisionMeetings();
    ASSERT_NO_FATAL_FAILURE(StartDave());
    StartProgram();
    window = MainWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(Reached("<list uri=\"sip:myContacts@" + lab->Domain())) << ProgramLog();

    dave->Account().GetPersonalPresenceManager()->SetPresence(
        L"meeting", mdl::presence::Availability::NotAvailable, false,
        boost::posix_time::not_a_date_time, false);
    ASSERT_TRUE(Reached("<tp:activity>meeting</tp:activity>")) << ProgramLog();
    EXPECT_TRUE(Until([&] { return !lab->JournalEntriesUnder("/dialcraft/card/dave").empty(); },
                      kStepLimit))
        << "dave's row is not named by his card";
    Shot("dave-in-a-meeting");
}

// A presence shortcut: alice opens her card's menu (a click on her activity), makes a shortcut
// for half an hour in a meeting in the shortcuts dialog it offers, and picks the shortcut from the
// same menu; dave, who watches her, sees her in the meeting until then.
TEST_F(WorkingDayTest, PresenceShortcut) {
    StartLab(true);
    ProvisionMeetings();
    ASSERT_NO_FATAL_FAILURE(StartDave());
    const auto watch = dave->Engine().GetUserAgent()->GetPresenceUac().Subscribe(
        sip::NameAddr("sip:alice@" + lab->Domain()).uri(), dave->Account().GetUserProfile());
    StartProgram();
    window = MainWindow();
    ASSERT_NE(window, 0u);

    // Without shortcuts the menu's first entry is "Edit shortcuts...".
    ASSERT_TRUE(OpenPresenceMenu());
    Shot("presence-menu");
    Press({{XK_Down}, {XK_Return}});
    const unsigned long shortcuts = Shown("Presence shortcuts");
    ASSERT_NE(shortcuts, 0u) << ProgramLog();
    Shot("shortcuts-dialog");
    // Add shows the form of a new shortcut with the name to type; below it the activity and the
    // duration. The meeting is the third activity, 30 minutes the second duration with an end.
    ASSERT_TRUE(Click("plus"));
    ASSERT_TRUE(Find({"car_shortcut_small"})) << "no form";
    PressKeys(shortcuts, KeysFor("Review\t"));
    PressKeys(shortcuts, {{XK_Down}, {XK_Down}, {XK_Tab}, {XK_Down}, {XK_Down}});
    Shot("shortcut-filled");
    PressKeys(shortcuts, {{XK_s, true}});
    const auto stored = [&] {
        for (const auto& entry : lab->JournalEntriesUnder("/api/presence/shortcut/"))
            if (entry.method == "POST" &&
                entry.body.find("<name>Review</name>") != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(Until(stored, kStepLimit)) << Lines(ProgramLog(), {"Shortcut"});
    Shot("shortcut-saved");
    // Alt+F4, the window manager's Close.
    PressKeys(shortcuts, {{XK_F4, true}});
    ASSERT_TRUE(Until([&] { return ViewableWindow("Presence shortcuts") == 0; }, kStepLimit));

    // The shortcut now leads the menu.
    ASSERT_TRUE(OpenPresenceMenu());
    Shot("menu-with-shortcut");
    Press({{XK_Down}, {XK_Return}});
    ASSERT_TRUE(Until([&] { return watch->GetActivity() == L"meeting"; }, kStepLimit))
        << Lines(ProgramLog(), {"PersonalPresence", "Shortcut"});
    // Until the first five minutes' mark at least half an hour from the pick (less the steps'
    // time since).
    std::string until = orlisk::ToNarrowString(watch->GetUntil());
    if (!until.empty() && until.back() == 'Z') until.pop_back();
    const auto left = boost::posix_time::from_iso_extended_string(until) -
                      boost::posix_time::second_clock::universal_time();
    EXPECT_GT(left, boost::posix_time::minutes(25)) << until;
    EXPECT_LE(left, boost::posix_time::minutes(35)) << until;
    Shot("in-a-meeting");
}

// The directory: with the lab's list server as alice's contact list, "car" typed in the search
// field finds carol among the lab's colleagues.
TEST_F(WorkingDayTest, SearchTheDirectory) {
    StartLab(true);
    lab->Admin("POST", "/_admin/configuration",
               R"({"userId": "alice", "contactListUri": "sip:myContacts@127.0.0.1:)" +
                   std::to_string(lab->SearchListPort()) + R"(;transport=tcp"})");
    StartProgram();
    window = MainWindow();
    ASSERT_NE(window, 0u);
    // Ctrl+F: the search field.
    Press({{XK_f, false, true}, {XK_c}, {XK_a}, {XK_r}});
    // The contact list the list server sent last holds carol alone. The list of the members'
    // calls ("myContacts-calls", empty here) has documents of its own, which may come after it.
    const auto found = [&] {
        const std::string log = ProgramLog();
        const auto list = log.rfind("uri=\"sip:myContacts@" + lab->Domain() + "\"");
        if (list == std::string::npos) return false;
        const std::string last = log.substr(list, log.find('\n', list) - list);
        return last.find("<resource uri=\"sip:carol@") != std::string::npos &&
               last.find("<resource uri=\"sip:bob@") == std::string::npos;
    };
    EXPECT_TRUE(Until(found, kStepLimit)) << Lines(ProgramLog(), {"ResourceListContents::parse"});
    Shot("carol-found");
}

// Chat: alice opens a chat with dave from his row and sends him a text; his reply, announced by
// his typing, shows in her window and his phone hears it delivered; her next text, announced by
// her typing, reaches him too.
TEST_F(WorkingDayTest, Chat) {
    unsigned long chat = 0;
    ASSERT_NO_FATAL_FAILURE(OpenChatWithDave("Hello Dave", chat));
    mdl::ImChannel& toAlice = *daveChats.front();
    toAlice.StartComposing();
    ASSERT_TRUE(Reached("IncomingActive::IncomingActive")) << "alice's window hears no typing";
    Shot("dave-types");
    toAlice.SendText(L"The notes: https://lab.example/notes", false);
    // Her program told his that the text was delivered.
    EXPECT_TRUE(Until([&] { return toAlice.GetPendingMessageIds().empty(); }, kStepLimit));
    Shot("dave-answered");

    PressKeys(chat, KeysFor("Thanks"));
    EXPECT_TRUE(DaveHeard(L"composing")) << "dave does not see alice typing";
    PressKeys(chat, KeysFor("\n"));
    EXPECT_TRUE(DaveHeard(L"received Thanks"));
    Shot("alice-answered");
}

// Links in the chat: dave sends a web link, a file link and a second web link, and alice clicks
// each in her window. The web links show in the link colour and reach her browser; the file link
// shows as text and is refused, as a link to anything but the web or mail is.
TEST_F(WorkingDayTest, ChatLinks) {
    unsigned long chat = 0;
    ASSERT_NO_FATAL_FAILURE(OpenChatWithDave("Links?", chat));
    mdl::ImChannel& toAlice = *daveChats.front();
    for (const wchar_t* text :
         {L"https://lab.example/a", L"file:///etc/hostname", L"https://lab.example/b"})
        toAlice.SendText(text, false);
    ASSERT_TRUE(Until([&] { return toAlice.GetPendingMessageIds().empty(); }, kStepLimit));

    // One line each: the file link lies halfway between the two in the link colour.
    std::vector<testsupport::ScreenPoint> links;
    const auto shown = [&] {
        links = Colour(kChatLinkColour, "1x4");
        return !links.empty() && links.back().y - links.front().y > 20;
    };
    const bool bothShown = Until(shown, kStepLimit, 250ms);
    Shot("links");
    ASSERT_TRUE(bothShown) << links.size();
    const auto browsed = [&] {
        std::ifstream file(home.BrowsedFile());
        return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    };
    testsupport::ClickAt(links.front());
    EXPECT_TRUE(Until([&] { return browsed() == "https://lab.example/a\n"; }, kStepLimit))
        << browsed() << Lines(ProgramLog(), {"OpenSafeLink", "OpenInDefaultBrowser"});
    testsupport::ClickAt({links.front().x, (links.front().y + links.back().y) / 2});
    EXPECT_TRUE(Reached("OpenSafeLink: refused file:///etc/hostname"));
    testsupport::ClickAt(links.back());
    EXPECT_TRUE(Until([&] { return browsed().size() > 22; }, kStepLimit)) << browsed();
    EXPECT_EQ(browsed(), "https://lab.example/a\nhttps://lab.example/b\n");
}

// Blind transfer: bob calls and alice answers; Transfer on the row, then the transfer symbol on
// carol's row hands bob over to carol, and they hear each other.
TEST_F(WorkingDayTest, BlindTransfer) {
    StartLab(true);
    bob = Baresip("bob", kBobTone);
    const auto carol = Baresip("carol", kCarolTone);
    StartProgram();
    window = MainWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(bob->Command("dial", "1001"));
    ASSERT_TRUE(Reached("LocalCallChannelFsm::Ringing")) << bob->LogTail() << ProgramLog();
    ASSERT_TRUE(Click("phone"));
    ASSERT_TRUE(Until([&] { return bob->LogHas("Call established"); }, kStepLimit))
        << bob->LogTail() << ProgramLog();
    ASSERT_TRUE(Click("transfer"));
    Shot("transfer-started");
    // Alt+V, O: View > Go to Contacts. carol's is the list's last row with the symbol.
    ASSERT_TRUE(testsupport::ChooseFromMenu(kMainWindow, {XK_v, true}, {{XK_o}}));
    ASSERT_TRUE(Click("transfer_small", Lowest));
    // Its menu offers carol's address first.
    ASSERT_TRUE(MenuShown());
    Shot("transfer-menu");
    Press({{XK_Down}, {XK_Return}});
    ASSERT_TRUE(Until([&] { return carol->LogHas("Call established"); }, kStepLimit))
        << carol->LogTail() << bob->LogTail() << Lines(ProgramLog(), {"Transfer", "REFER"});
    ASSERT_TRUE(Reached("LocalCallListItem::OnTerminated")) << ProgramLog();
    Shot("transferred");
    // bob and carol hear each other.
    ASSERT_TRUE(Until([&] { return !carol->Dumps().empty(); }, kStepLimit));
    carol->Stop();
    bob->Stop();
    EXPECT_GT(voetest::BestSecondOfWav(carol->LastDump(), kBobTone, 0.5, 3.0).toneRms,
              kMinimumToneRms)
        << "carol does not hear bob";
    EXPECT_GT(voetest::BestSecondOfWav(bob->LastDump(), kCarolTone, 0.5, 3.0).toneRms,
              kMinimumToneRms)
        << "bob does not hear carol";
}

// Attended transfer: bob calls and alice answers; Transfer on his row holds him, alice calls dave
// from the search field and, once he answers, "Transfer to here" on dave's row hands bob over:
// bob's INVITE with Replaces takes the place of alice's call at dave, both of alice's rows go,
// and bob and dave hear each other. bob, like dave, is the engine without windows, as baresip
// honours no Replaces.
TEST_F(WorkingDayTest, AttendedTransfer) {
    StartLab(true);
    ASSERT_NO_FATAL_FAILURE(StartDave());
    const auto bobEngine = Engine("bob", kBobTone);
    std::string why;
    ASSERT_TRUE(bobEngine->SignIn(why)) << why;
    StartProgram();
    window = MainWindow();
    ASSERT_NE(window, 0u);

    auto fromBob = bobEngine->Call(sip::NameAddr("sip:alice@" + lab->Domain()));
    ASSERT_NE(fromBob, nullptr);
    ASSERT_TRUE(Reached("LocalCallChannelFsm::Ringing")) << ProgramLog();
    ASSERT_TRUE(Click("phone"));
    ASSERT_TRUE(Until([&] { return fromBob->GetState() == mdl::ILocalCallChannel::kConnected; },
                      kStepLimit))
        << ProgramLog();
    ASSERT_TRUE(Click("transfer"));
    // Once the row shows the transfer begun (bob held, its Transfer gone), as a person sees it:
    // keys sent right after a click can reach the program before the click does. Ctrl+F, the
    // search field, with dave's number.
    ASSERT_TRUE(Gone("transfer")) << Lines(ProgramLog(), {"Transfer"});
    Press({{XK_f, false, true}, {XK_1}, {XK_0}, {XK_0}, {XK_4}, {XK_Return}});
    auto atDave = AnswerAt(*dave);
    ASSERT_NE(atDave, nullptr) << Lines(ProgramLog(), {"Lcm", "CallController", "Transfer"});
    ASSERT_TRUE(Reached("LocalCallChannelFsm::Active::OnEntry", 2)) << ProgramLog();
    EXPECT_TRUE(Reached("LocalCallChannelFsm::PrepareTransferLocalHold::OnEntry"))
        << "bob is not waiting for a target";
    Shot("consulting-dave");

    // "Transfer to here" on dave's row, below the hint that shows its symbol.
    ASSERT_TRUE(Click("transfer_small", Lowest));
    ASSERT_TRUE(Reached("LocalCallListItem::OnTerminated", 2))
        << Lines(ProgramLog(), {"Transfer", "REFER", "OnTerminated"});
    // Both rows go: no hang-up button is left on the screen.
    EXPECT_TRUE(Gone("hangup")) << Lines(ProgramLog(), {"OnTerminated", "RemoveItem"});
    Shot("transferred");
    // dave's call goes on with bob, without a new one.
    EXPECT_EQ(atDave->GetState(), mdl::ILocalCallChannel::kConnected);
    EXPECT_EQ(dave->CallManager().GetCallsCount(), 1u) << "the replacing INVITE made a new call";
    EXPECT_EQ(bobEngine->CallManager().GetCallsCount(), 1u);
    dave->Talk(4s);

    fromBob->HangupClick();
    ASSERT_TRUE(
        Until([&] { return atDave->IsTerminated() && fromBob->IsTerminated(); }, kStepLimit));
    fromBob.reset();
    atDave.reset();
    ASSERT_TRUE(bobEngine->EndAudio());
    ASSERT_TRUE(dave->EndAudio());
    // Each heard the other for most of the talk.
    const std::string bobHeard =
        voetest::ToneTimeline(bobEngine->Recording(), kDaveTone, kMinimumToneRms);
    EXPECT_TRUE(std::regex_search(bobHeard, std::regex("#{8,}"))) << "bob: " << bobHeard;
    const std::string daveHeard =
        voetest::ToneTimeline(dave->Recording(), kBobTone, kMinimumToneRms);
    EXPECT_TRUE(std::regex_search(daveHeard, std::regex("#{8,}"))) << "dave: " << daveHeard;
}

}  // namespace
