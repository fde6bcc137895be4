// The external application launcher on a signed-in engine: SIPp callers reach alice through the
// lab registrar, and every auto-launch application opens through GIO's real default-handler
// path. A private HOME registers handlers for the "crmtool" scheme and for text files; their
// program records its arguments, so each case sees exactly what a desktop program would get.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "baresipphone.h"
#include "engine/calls/localcallchannel.h"
#include "engine/core/icontact.h"
#include "engine/core/ilocalcallchannel.h"
#include "headlessphone.h"
#include "platform/linux/glibeventloop.h"
#include "preferences/externalapplicationlauncher.h"
#include "presence/iziruderitemmember.h"
#include "presence/ziruderitem.h"
#include "presence/zirudermanager.h"
#include "sipstack/message/nameaddr.h"
#include "support/childprocess.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/memorysettingsmanager.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/temphome.h"

namespace {

using namespace std::chrono_literals;
using Arguments = std::vector<std::string>;
using mdl::ExternalApplication;

// The folders come first, because an output stream does not create them and would fail without a
// word.
void WriteFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The desktop of a private HOME: "crmtool:" links and text files open with a program that
// writes its arguments, NUL-terminated, to a file of its own in the recordings folder.
class RecordingDesktop {
public:
    // Writes the recorder, both desktop entries and the defaults list, all of which must be in
    // place before GIO first looks up a handler.
    RecordingDesktop() {
        const auto recorder = home_.Home() / "bin" / "record-arguments";
        // $$ is the shell's process id, which gives each launch its own file. The arguments go to
        // a ".part" file that is renamed to ".argv" once complete, so a reader looking for ".argv"
        // does not meet a half-written one.
        WriteFile(recorder,
                  "#!/bin/sh\n"
                  "out=\"" +
                      Recordings().string() +
                      "/launch.$$\"\n"
                      "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.part\"\n"
                      "mv \"$out.part\" \"$out.argv\"\n");
        // The Exec lines below start the script directly, which needs its execute bit.
        std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
        std::filesystem::create_directories(Recordings());
        const auto applications = home_.DataHome() / "applications";
        // %u hands over the link as a single argument, so a recording shows whether the launcher
        // escaped it whole.
        WriteFile(applications / "crm-recorder.desktop",
                  "[Desktop Entry]\nType=Application\nName=CRM recorder\nExec=" +
                      recorder.string() + " %u\nMimeType=x-scheme-handler/crmtool;\n");
        // %f hands over a local path, not a file link, which is why the notes case expects the
        // plain file name.
        WriteFile(applications / "notes-recorder.desktop",
                  "[Desktop Entry]\nType=Application\nName=Notes recorder\nExec=" +
                      recorder.string() + " %f\nMimeType=text/plain;\n");
        WriteFile(home_.ConfigHome() / "mimeapps.list",
                  "[Default Applications]\nx-scheme-handler/crmtool=crm-recorder.desktop\n"
                  "text/plain=notes-recorder.desktop\n");
    }

    std::filesystem::path Recordings() const { return home_.Home() / "recordings"; }
    // Removing the whole folder also drops ".part" files; it is made again at once because the
    // script does not create it.
    void ClearRecordings() const {
        std::filesystem::remove_all(Recordings());
        std::filesystem::create_directories(Recordings());
    }
    std::filesystem::path Notes() const { return home_.Home() / "notes"; }

    // Every finished launch's arguments, sorted.
    std::vector<Arguments> Launches() const {
        std::vector<Arguments> launches;
        for (const auto& entry : std::filesystem::directory_iterator(Recordings())) {
            if (entry.path().extension() != ".argv") continue;
            Arguments arguments;
            const std::string text = ReadFile(entry.path());
            // Relies on the NUL that the script writes after each argument, the last included.
            // "a", NUL, "b", NUL yields "a" from 0 and "b" from 2, then stops at 4; an empty
            // argument is kept as an empty string.
            for (std::size_t start = 0; start < text.size();) {
                const std::size_t end = text.find('\0', start);
                arguments.push_back(text.substr(start, end - start));
                start = end + 1;
            }
            launches.push_back(arguments);
        }
        // A folder is listed in no fixed order, so the launches are sorted to compare equal from
        // run to run. Expected lists with several entries must be sorted too.
        std::sort(launches.begin(), launches.end());
        return launches;
    }

private:
    testsupport::TempHome home_;
};

// One SIPp caller: its From and one more header line of the INVITE.
struct Caller {
    std::string from;
    std::string header;
};

// Puts a real phone, a registrar and SIPp callers around the launcher. A test sets the
// applications, lets Ring() place a call, waits with AwaitLaunches() and then compares the
// recordings and the card texts.
class ExternalApplicationLauncherTest : public ::testing::Test {
protected:
    // GLib reads the XDG folders once per process: one desktop serves every case.
    static void SetUpTestSuite() { desktop = new RecordingDesktop(); }
    static void TearDownTestSuite() {
        delete desktop;
        desktop = nullptr;
    }

    void SetUp() override {
        // The desktop is shared by the suite, so recordings of an earlier test would count towards
        // AwaitLaunches().
        home.ClearRecordings();
        std::string why;
        ASSERT_TRUE(alice->SignIn(why)) << why << "\n" << registrar.Process().LogTail();
    }

    void TearDown() override {
        // The failure cards own themselves for half an hour.
        for (mdl::IZiruDerItem* item : cards->GetItems()) {
            if (auto* card = dynamic_cast<mdl::ZiruDerItem*>(item)) card->Close();
        }
    }

    // Listens on alice's call manager, so it must exist before the call it is meant to react to.
    // Failure cards go to the same manager that CardTexts() reads.
    std::unique_ptr<mdl::ExternalApplicationLauncher> MakeLauncher() {
        return std::make_unique<mdl::ExternalApplicationLauncher>(alice->CallManager(), settings,
                                                                  cards);
    }

    static ExternalApplication AutoLaunched(std::wstring description, std::wstring uri) {
        ExternalApplication application;
        application.description = std::move(description);
        application.launchUri = std::move(uri);
        application.autoLaunch = true;
        return application;
    }

    // Calls alice from SIPp and waits until the caller has cancelled; false when the scenario
    // fails.
    bool Ring(const Caller& caller) {
        // The number keeps the files of several calls in one test apart: the first call uses
        // caller-1.xml and sipp-1.log.
        const auto scenario = sippDir.Path() / ("caller-" + std::to_string(++callers) + ".xml");
        testsupport::WriteFilledScenario(SIPP_SCENARIO_DIR "/invite_caller_cancel_uac.xml",
                                         {{"FROM", caller.from}, {"HEADER", caller.header}},
                                         scenario);
        std::vector<std::string> argv = testsupport::SippClientArguments(
            scenario, registrar.TcpPort(), "alice", registrar.Domain(), 30s);
        // Makes SIPp write an "_errors.log" file into its working folder, which is collected below
        // when the scenario fails.
        argv.push_back("-trace_err");
        testsupport::ChildProcess sipp(testsupport::ChildProcess::Options{
            .argv = argv,
            .workingDirectory = scenario.parent_path(),
            .logFile = scenario.parent_path() / ("sipp-" + std::to_string(callers) + ".log")});
        // Waits by running alice's event loop, not by blocking on the process: alice answers the
        // INVITE on this same thread, and SIPp could not finish without her.
        if (!alice->Await([&] { return !sipp.IsRunning(); }, 60s)) return false;
        const auto code = sipp.Wait(1s);
        if (code == 0) return true;
        sippLog = sipp.LogTail();
        for (const auto& entry : std::filesystem::directory_iterator(scenario.parent_path())) {
            if (entry.path().string().ends_with("_errors.log")) sippLog += ReadFile(entry.path());
        }
        return false;
    }

    bool AwaitLaunches(std::size_t count) {
        // Accepts more launches than asked for, so a surplus one does not end in a timeout; the
        // comparison of the full list afterwards catches it.
        return alice->Await([&] { return home.Launches().size() >= count; }, 30s);
    }

    std::vector<std::wstring> CardTexts() const {
        std::vector<std::wstring> texts;
        for (mdl::IZiruDerItem* item : cards->GetItems()) {
            for (mdl::IZiruDerItemMember* member : item->GetMembers()) {
                texts.push_back(member->GetText());
            }
        }
        return texts;
    }

    static inline RecordingDesktop* desktop = nullptr;
    // Bound when the test object is built, which works because SetUpTestSuite() has set the
    // pointer by then.
    const RecordingDesktop& home = *desktop;
    // The order of the members matters: alice is built from the loop, the lab server and the
    // registrar, and is destroyed before them.
    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    std::unique_ptr<e2e::HeadlessPhone> alice =
        std::make_unique<e2e::HeadlessPhone>(loop, lab, registrar, e2e::HeadlessPhone::Options{});
    testsupport::MemorySettingsManager settings;
    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
    testsupport::TempDir sippDir;
    int callers = 0;
    std::string sippLog;
};

TEST_F(ExternalApplicationLauncherTest, EveryPlaceholderReachesTheHandlerAsOneEscapedArgument) {
    {
        // Saves the list and is gone at the closing brace, so it cannot open the applications a
        // second time beside the launcher under test.
        auto editor = MakeLauncher();
        ExternalApplication crm = AutoLaunched(
            L"Customer lookup",
            L"crmtool:lookup?nr=$CALLINGNUMBER&name=$CALLINGNAME&meta=$METATEXT&by=$TRANSFERREDBY");
        // Row 1 is the calling number's rule: 0046123 becomes +46123 and, escaped, %2B46123. The
        // other placeholders keep their default rules.
        crm.expressions[1] = {L"$CALLINGNUMBER", L"^00", L"+"};
        editor->SetApplications({crm});
        editor->Save();
    }
    // The list comes from the settings, read when the launcher starts.
    auto launcher = MakeLauncher();
    ASSERT_EQ(launcher->GetApplications().size(), 1u);

    struct Case {
        Caller caller;
        std::string uri;
    };
    // The second number, 0711, starts with a single zero, so the rule leaves it alone; its Subject
    // fills $METATEXT with quotes, a semicolon and shell characters that must arrive escaped. An
    // anonymous caller leaves number and name empty, while an anonymous referrer still gives
    // "Anonymous".
    const std::vector<Case> cases = {
        {{"\"Ann Example\" <sip:0046123@lab.test;user=phone>", "X-Case: named"},
         "crmtool:lookup?nr=%2B46123&name=Ann%20Example&meta=&by="},
        {{"<sip:0711@lab.test;user=phone>", "Subject: Order 7; \"rush\" $(id) --x"},
         "crmtool:lookup?nr=0711&name=&meta=Order%207%3B%20%22rush%22%20%24%28id%29%20--x&by="},
        {{"\"Carl\" <sip:2001@lab.test;user=phone>",
          "Referred-By: \"Dora Desk\" <sip:2002@lab.test>"},
         "crmtool:lookup?nr=2001&name=Carl&meta=&by=Dora%20Desk"},
        {{"\"Anonymous\" <sip:anonymous@anonymous.invalid>",
          "Referred-By: <sip:anonymous@anonymous.invalid>"},
         "crmtool:lookup?nr=&name=&meta=&by=Anonymous"},
    };
    std::vector<Arguments> expected;
    for (const Case& c : cases) {
        ASSERT_TRUE(Ring(c.caller)) << c.caller.from << "\n" << sippLog;
        expected.push_back({c.uri});
        // The count grows with the cases, as recordings are kept through the loop: the third call
        // waits for three launches. Waiting here also ties a missing launch to its caller.
        ASSERT_TRUE(AwaitLaunches(expected.size())) << c.caller.from;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(home.Launches(), expected);
    EXPECT_TRUE(CardTexts().empty());
}

TEST_F(ExternalApplicationLauncherTest, AFailingApplicationShowsItsCardAndTheNextOneStillOpens) {
    ExternalApplication brokenRule = AutoLaunched(L"Broken rule", L"crmtool:x?n=$CALLINGNUMBER");
    // The unclosed group cannot be compiled, so this application fails before there is a URI to
    // open.
    brokenRule.expressions[1] = {L"$CALLINGNUMBER", L"(", L"+"};
    auto launcher = MakeLauncher();
    // The first three fail for different reasons: a bad expression, a text without a scheme and a
    // scheme that no desktop entry handles. The working one stands last, so its launch shows that
    // none of them stopped the round.
    launcher->SetApplications({brokenRule, AutoLaunched(L"No scheme", L"lookup $CALLINGNUMBER"),
                               AutoLaunched(L"No handler", L"nohandler:$CALLINGNUMBER"),
                               AutoLaunched(L"Lookup", L"crmtool:ok?n=$CALLINGNUMBER")});
    ASSERT_TRUE(Ring({"<sip:0711@lab.test;user=phone>", "X-Case: failing"})) << sippLog;
    ASSERT_TRUE(AwaitLaunches(1));
    EXPECT_EQ(home.Launches(), (std::vector<Arguments>{{"crmtool:ok?n=0711"}}));
    // Three cards in the order of the list, and none for the application that opened.
    EXPECT_EQ(
        CardTexts(),
        (std::vector<std::wstring>{
            L"Failed to auto launch the application named Broken rule. Please check the URI",
            L"Failed to auto launch the application named No scheme. Please check the URI",
            L"Failed to auto launch the application named No handler. Please check the URI"}));
}

TEST_F(ExternalApplicationLauncherTest, ADescriptionOpensTheFirstApplicationOfThatNameForTheCall) {
    const auto note = home.Notes() / "caller 0711.txt";
    // The name is what the launch URI below gives for caller 0711. Its space checks that a path
    // reaches the program as one argument.
    WriteFile(note, "notes\n");
    ExternalApplication first;
    first.description = L"Notes";
    first.launchUri = home.Notes().wstring() + L"/caller $CALLINGNUMBER.txt";
    // Same description, other target: if the second were picked, the recording would read
    // "crmtool:second" and not the path.
    ExternalApplication second = first;
    second.launchUri = L"crmtool:second";
    auto launcher = MakeLauncher();
    launcher->SetApplications({first, second});
    ASSERT_TRUE(Ring({"<sip:0711@lab.test;user=phone>", "X-Case: shortcut"})) << sippLog;
    // Ring() returns after the caller has cancelled, so the application is opened for a call that
    // is already over but still held here.
    const std::shared_ptr<mdl::ILocalCallChannel> call = alice->Incoming();
    ASSERT_TRUE(call);
    // The description must match in case too, and a launch without a call is refused. Both return
    // false and open nothing.
    EXPECT_FALSE(launcher->LaunchApplication(L"notes", call));
    EXPECT_FALSE(launcher->LaunchApplication(L"Notes", nullptr));
    // Not auto-launched: nothing opened for the call itself.
    EXPECT_TRUE(home.Launches().empty());
    EXPECT_TRUE(launcher->LaunchApplication(L"Notes", call));
    ASSERT_TRUE(AwaitLaunches(1));
    EXPECT_EQ(home.Launches(), (std::vector<Arguments>{{note.string()}}));
}

TEST_F(ExternalApplicationLauncherTest, OnlyIncomingCallsReachOnlyTheLiveLauncher) {
    auto replaced = MakeLauncher();
    replaced->SetApplications({AutoLaunched(L"Old", L"crmtool:old?n=$CALLINGNUMBER")});
    // Destroyed before any call arrives; if it were still connected to the call manager, a
    // "crmtool:old" launch would be recorded.
    replaced.reset();
    auto launcher = MakeLauncher();
    launcher->SetApplications({AutoLaunched(L"New", L"crmtool:new?n=$CALLINGNUMBER")});

    e2e::BaresipPhone bob(registrar, e2e::BaresipPhone::Options{.srtpMandatory = false});
    auto call = alice->Call(sip::NameAddr(bob.Aor()));
    ASSERT_TRUE(call);
    // The outgoing call gets as far as connected, so the launcher has seen its states before the
    // hangup.
    ASSERT_TRUE(
        alice->Await([&] { return call->GetState() == mdl::ILocalCallChannel::kConnected; }, 30s))
        << bob.LogTail();
    call->Hangup();
    call.reset();
    // Asked again until it reports true, so that the first call's audio is finished before the
    // next caller rings.
    ASSERT_TRUE(alice->Await([&] { return alice->EndAudio(); }, 30s));

    // A caller afterwards marks the end: a launch for the outgoing call would be there first.
    ASSERT_TRUE(Ring({"<sip:0711@lab.test;user=phone>", "X-Case: after"})) << sippLog;
    ASSERT_TRUE(AwaitLaunches(1));
    // Exactly one entry: a launch for the call to bob would add a second "crmtool:new", one by the
    // replaced launcher a "crmtool:old".
    EXPECT_EQ(home.Launches(), (std::vector<Arguments>{{"crmtool:new?n=0711"}}));
}

}  // namespace
