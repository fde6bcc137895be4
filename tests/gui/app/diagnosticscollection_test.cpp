/*
 * Drives DiagnosticsCollection through the calls its menu entries make and checks what the user
 * and the file system see of them. The fixture gives it a real settings store, the process's
 * logging and a private log folder, and records the check marks and notices it sends back.
 * Questions and errors are real dialogs, which the helpers find among the open windows and answer
 * with a simulated click while the event loop is pumped. Mail and web links go out to small shell
 * scripts that stand in for the user's programs and write down what they were given. Since those
 * run as separate processes, the tests wait for the files they write.
 */
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/stattext.h>
#include <boost/make_shared.hpp>

#include "app/diagnosticscollection.h"
#include "appservices/inotificationmanager.h"
#include "engine/settings/settingsmanager.h"
#include "kit/guienvironment.h"
#include "orliskutils/logging.h"
#include "orliskutils/logstatement.h"
#include "presence/iziruderitemmember.h"
#include "presence/ziruderitem.h"
#include "presence/zirudermanager.h"
#include "support/runcommand.h"
#include "support/scopedenv.h"
#include "support/settingsstorefolder.h"
#include "support/tempdir.h"
#include "toolkit/messagedialog.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The channel the tests write their own line to, so that a log file has known content to look for.
orlisk::LogChannel g_testChannel(L"general");

// Keeps the notices in the order they came, so that a test can check both their texts and that no
// further one followed.
class RecordedNotices final : public mdl::INotificationManager {
public:
    void ShowNotification(const std::wstring& text) override { texts.push_back(text); }
    std::vector<std::wstring> texts;
};

// The open question or error box titled `caption`, or null.
MessageDialog* FindDialog(const wxString& caption) {
    // wxWidgets may destroy a closed top-level window later, from the event loop, so a dialog
    // already answered can still be in this list. Without the IsBeingDeleted test it would be
    // taken for an open one.
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<MessageDialog*>(window);
        if (dialog != nullptr && dialog->GetTitle() == caption && !dialog->IsBeingDeleted())
            return dialog;
    }
    return nullptr;
}

// The message a dialog shows.
wxString DialogText(wxWindow* dialog) {
    // Looks at the direct children only and takes the first static text; a dialog without one
    // gives an empty string.
    for (wxWindow* child : dialog->GetChildren()) {
        if (auto* text = dynamic_cast<wxStaticText*>(child)) return text->GetLabel();
    }
    return {};
}

// The user answers the open "Collect diagnostics" question with `button`.
void Answer(int button, const std::string& screenshot = {}) {
    MessageDialog* question = nullptr;
    // The predicate stores the dialog it finds, so the pointer is set once the wait succeeds. A
    // failed ASSERT leaves this helper only, and the calling test goes on to its own checks.
    ASSERT_TRUE(guitest::PumpUntil([&] { return (question = FindDialog("Collect diagnostics")); }));
    if (!screenshot.empty()) {
        guitest::WaitShown(question);
        guitest::AwaitPainted();
        EXPECT_TRUE(
            guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / screenshot));
    }
    // The click is sent straight to the dialog's handler, with the button as its source, so no
    // pointer or keyboard focus is needed. ProcessEvent runs the handlers before it returns;
    // Settle then gives the loop its turn before the test looks at the outcome.
    wxCommandEvent click(wxEVT_BUTTON, button);
    click.SetEventObject(question->FindWindow(button));
    question->GetEventHandler()->ProcessEvent(click);
    guitest::Settle();
}

// Decodes each escape once: "B%202" becomes "B 2", where the loop skips the two digits after the
// percent sign. A "%" with fewer than two characters behind it is copied as it is, but two
// characters that are not hexadecimal make std::stoi throw, so the input must be properly escaped.
std::string Decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The value of `key` in a mailto link's query, decoded.
std::string QueryValue(const std::string& link, const std::string& key) {
    // Takes the first place where the key and "=" occur, so a key must not be the ending of an
    // earlier key's name.
    const auto at = link.find(key + "=");
    if (at == std::string::npos) return {};
    const auto start = at + key.size() + 1;
    // For the last value find returns npos, and the large count that results makes substr run to
    // the end of the link, a trailing line break included.
    return Decoded(link.substr(start, link.find('&', start) - start));
}

// A file that does not exist reads as empty, which lets the tests wait for one that another
// process has yet to write.
std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Diagnostics over a real settings store, the process's logging front end writing into a
// private folder, the status card registry and a recorder of the notices.
class DiagnosticsCollectionTest : public ::testing::Test {
protected:
    // The callbacks read userId and legalUrl when they are called, so a test can set them after
    // the object is built. The privacy address is empty throughout, and markCollecting adds each
    // state to marks.
    DiagnosticsCollectionTest() {
        settings = testsupport::OpenSettingsStore(dir.Path());
        fs::create_directories(logs);
        diagnostics = std::make_unique<DiagnosticsCollection>(DiagnosticsCollection::Services{
            .settings = settings.get(),
            .logging = logging.get(),
            .logFolder = logs,
            .logPrefix = L"dialcraft",
            .parent = [] { return nullptr; },
            .markCollecting = [this](bool collecting) { marks.push_back(collecting); },
            .cards = cards,
            .notices = &notices,
            .supportAddress = L"support@lab.test",
            .applicationVersion = L"3.1.0.0",
            .engineVersion = [] { return std::wstring(L"engine 7"); },
            .userId = [this] { return userId; },
            .legalUrl = [this] { return legalUrl; },
            .privacyUrl = [] { return std::wstring(); }});
    }
    // Logging is one object for the whole process and outlives the fixture. Its file output is
    // switched off here, before the members are destroyed and the temporary folder with them.
    ~DiagnosticsCollectionTest() override { logging->DisableFileOutput(); }

    // The text of the diagnostics card on show; empty when none.
    std::wstring CardText() const {
        mdl::ZiruDerItem* card = diagnostics->GetCard();
        if (card == nullptr || card->GetMembers().empty()) return {};
        return card->GetMembers().front()->GetText();
    }

    // Directory iteration has no fixed order, so the names are sorted to compare with a fixed
    // list.
    std::vector<std::string> LogFolderFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(logs))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must stay ahead of logs, whose initialiser uses its path. As the first member it is also
    // destroyed last, after everything that may have files in it.
    testsupport::TempDir dir;
    fs::path logs = dir.Path() / "logs";
    std::shared_ptr<orlisk::Logging> logging = orlisk::Logging::Instance();
    std::unique_ptr<mdl::SettingsManager> settings;
    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
    RecordedNotices notices;
    std::vector<bool> marks;
    std::wstring userId;
    std::wstring legalUrl;
    // Declared last so that it is destroyed first: it was given plain pointers to the settings,
    // the logging and the notices above.
    std::unique_ptr<DiagnosticsCollection> diagnostics;
};

TEST_F(DiagnosticsCollectionTest, SwitchingOnAsksFirstAndACancelLeavesItOff) {
    // The call returns while the question is still open, so the setting can be checked before the
    // answer is given.
    diagnostics->OnCollectDiagnostics();
    EXPECT_FALSE(settings->GetDebugLogsEnabled()) << "nothing before the answer";
    Answer(wxID_CANCEL, "collect-diagnostics-question.png");
    EXPECT_FALSE(settings->GetDebugLogsEnabled());
    EXPECT_EQ(marks, std::vector<bool>{false}) << "the click's check mark is taken back";
    EXPECT_TRUE(LogFolderFiles().empty());
    EXPECT_EQ(diagnostics->GetCard(), nullptr);
}

TEST_F(DiagnosticsCollectionTest, OnFillsTheLogsAndOffRemovesThemWithTheMailWithoutAsking) {
    diagnostics->OnCollectDiagnostics();
    Answer(wxID_OK);
    EXPECT_TRUE(settings->GetDebugLogsEnabled());
    EXPECT_EQ(marks, std::vector<bool>{true});
    EXPECT_EQ(CardText(), L"Diagnostic logging is enabled. Log files are stored in the folder: " +
                              logs.wstring());
    ORLISK_LOG(g_testChannel, orlisk::sev::info) << L"a line for the diagnostics";
    // The line must be in the file before the file is read back below.
    logging->FlushLogFiles();
    const fs::path log = DiagnosticsCollection::FindNewestLogFile(logs);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(ReadText(log).find("a line for the diagnostics"), std::string::npos);
    // Another program's file stays.
    std::ofstream(logs / "notes.txt") << "mine";

    // A mail drafted earlier and its attachment go with the logs.
    const fs::path draft = fs::path(log).replace_extension(".eml");
    // The draft and the archive share the log's name and differ in the extension, while notes.txt
    // has a name of its own. Only the former may go when collection is switched off.
    std::ofstream(draft) << "To: support@lab.test\r\n";
    std::ofstream(fs::path(log).replace_extension(".zip")) << "PK";
    diagnostics->OnCollectDiagnostics();
    EXPECT_EQ(FindDialog("Collect diagnostics"), nullptr) << "switching off never asks";
    EXPECT_FALSE(settings->GetDebugLogsEnabled());
    EXPECT_EQ(marks, (std::vector<bool>{true, false}));
    EXPECT_EQ(CardText(),
              L"Diagnostic logging has been disabled and all log files have been removed.");
    EXPECT_EQ(LogFolderFiles(), std::vector<std::string>{"notes.txt"});
}

// Registers a script as the mailto handler in a private home and lets the program open its mail
// there. The link the script was given is then taken apart, and the archive it names is unpacked.
TEST_F(DiagnosticsCollectionTest, TheMailProgramGetsTheBodyAndTheZippedNewestLog) {
    const fs::path home = dir.Path() / "home";
    fs::create_directories(home / "data" / "applications");
    fs::create_directories(home / "config");
    const fs::path recorder = home / "record-mail";
    const fs::path recorded = home / "mail.txt";
    // Writes its first argument, the link, and a line break to mail.txt.
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" > " << recorded.string() << "\n";
    chmod(recorder.c_str(), 0700);
    std::ofstream(home / "data" / "applications" / "mailrecorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Mail recorder\nExec=" << recorder.string()
        << " %u\nMimeType=x-scheme-handler/mailto;\n";
    std::ofstream(home / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/mailto=mailrecorder.desktop\n";
    // Points every folder where desktop entries and defaults are looked up into the private home.
    // The "system" folder is never created, and the desktop and MAILER variables are cleared, so
    // the machine's own mail program is not chosen.
    testsupport::ScopedEnv env;
    env.Set("HOME", home.string());
    env.Set("XDG_CONFIG_HOME", (home / "config").string());
    env.Set("XDG_DATA_HOME", (home / "data").string());
    env.Set("XDG_DATA_DIRS", (home / "system").string());
    env.Set("XDG_CONFIG_DIRS", (home / "system").string());
    env.Set("XDG_CURRENT_DESKTOP", "");
    env.Unset("DESKTOP_SESSION");
    env.Unset("MAILER");

    // No log yet: the user is told, nothing is started.
    diagnostics->OnEmailDiagnostics();
    EXPECT_EQ(notices.texts, std::vector<std::wstring>{L"Unable to find log file."});

    std::ofstream(logs / "dialcraft_2026-12-14-000.log") << "older";
    std::ofstream(logs / "dialcraft_2026-12-15-000.LOG") << "upper case: no log file";
    // Sets the older log back by an hour, so that the order of the two does not hang on files
    // written within the same moment.
    fs::last_write_time(logs / "dialcraft_2026-12-14-000.log",
                        fs::file_time_type::clock::now() - 1h);
    std::ofstream(logs / "dialcraft_2026-12-15-000.log") << "newest";
    userId = L"alice";
    diagnostics->OnEmailDiagnostics();
    ASSERT_TRUE(guitest::PumpUntil([&] { return !ReadText(recorded).empty(); }, 30s));
    const std::string link = ReadText(recorded);
    EXPECT_TRUE(link.starts_with("mailto:support@lab.test")) << link;
    const std::string body = QueryValue(link, "body");
    EXPECT_NE(body.find("Application version: 3.1.0.0 [engine 7]"), std::string::npos) << body;
    EXPECT_NE(body.find("User name: alice"), std::string::npos) << body;
    EXPECT_NE(body.find("Operating system: "), std::string::npos) << body;
    // The script ended the link with a line break, which would become part of the path if "attach"
    // is the last value; the link is cut there first.
    const fs::path attachment = QueryValue(link.substr(0, link.find('\n')), "attach");
    EXPECT_EQ(attachment, logs / "dialcraft_2026-12-15-000.zip") << link;
    // Python opens the archive independently of the program and prints the names in it and the
    // first entry's text, so one comparison covers both: a single file, the newest log, with its
    // content.
    const auto listing =
        testsupport::RunCommand({"python3", "-c",
                                 "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                                 "print(z.namelist(), z.read(z.namelist()[0]).decode())",
                                 attachment.string()},
                                {.timeout = testsupport::kScriptTimeout});
    EXPECT_EQ(listing.output, "['dialcraft_2026-12-15-000.log'] newest\n") << listing.errors;
    EXPECT_TRUE(fs::exists(logs / "dialcraft_2026-12-15-000.eml"));
    // The one notice is that of the first attempt; the successful mail adds none.
    EXPECT_EQ(notices.texts.size(), 1u);
}

TEST_F(DiagnosticsCollectionTest, OnlyAWebAddressOfTheServerOpensInTheBrowser) {
    const fs::path browsed = dir.Path() / "browsed.txt";
    const fs::path browser = dir.Path() / "browser";
    // The script appends, so each address opened leaves a line of its own and a wrong one would
    // show beside the right one.
    std::ofstream(browser) << "#!/bin/sh\necho \"$1\" >> " << browsed.string() << "\n";
    chmod(browser.c_str(), 0700);
    testsupport::ScopedEnv env;
    env.Set("BROWSER", browser.string());
    // The file address and the empty one come first: had either been opened, its line would be in
    // the file as well.
    for (const std::wstring url : {L"file:///etc/passwd", L"", L"https://legal.lab.test/terms"}) {
        legalUrl = url;
        diagnostics->OnLegalInformation();
    }
    diagnostics->OnPrivacyPolicy();
    ASSERT_TRUE(guitest::PumpUntil([&] { return !ReadText(browsed).empty(); }));
    // The wait above ends with the first line. This pause gives an address that should not have
    // been opened the time to arrive before the exact comparison.
    guitest::Pump(500ms);
    EXPECT_EQ(ReadText(browsed), "https://legal.lab.test/terms\n");
}

TEST_F(DiagnosticsCollectionTest, AFolderThatCannotTakeLogsIsReportedAndTheSwitchStaysOn) {
    // With a plain file in the folder's place no log can be created below that path, whatever
    // rights the test runs with.
    fs::remove_all(logs);
    std::ofstream(logs) << "a file where the folder should be";
    diagnostics->OnCollectDiagnostics();
    Answer(wxID_OK);
    EXPECT_TRUE(settings->GetDebugLogsEnabled());
    MessageDialog* error = nullptr;
    // The question and the error box have the same title, so the text tells them apart: a box that
    // starts with "Diagnostics do not" is passed over until another one is found.
    ASSERT_TRUE(guitest::PumpUntil([&] {
        error = FindDialog("Collect diagnostics");
        return error != nullptr && !DialogText(error).StartsWith("Diagnostics do not");
    }));
    EXPECT_FALSE(DialogText(error).empty()) << "the error's own text";
    EXPECT_TRUE(marks.empty()) << "the check mark is left as the click set it";
    EXPECT_EQ(diagnostics->GetCard(), nullptr);
    // Closes the box so that it is not left among the open windows, where FindDialog would come
    // across it.
    error->Close();
}

}  // namespace
