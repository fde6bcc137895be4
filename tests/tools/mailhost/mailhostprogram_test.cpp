// The mail client with the registered add-in, the program signed in to the lab on the same
// private session bus, and baresip as the far end: what the user does in the mail client
// reaches a real call. The program runs without windows, or with them where the user works in
// it: its sign-out and its search field.

#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include "baresipphone.h"
#include "mailhostcontrol.h"
#include "platform/com/busobjecttable.h"
#include "platform/com/iappremote.h"
#include "platform/com/itemnamemap.h"
#include "support/childprocess.h"
#include "support/dbussession.h"
#include "support/freeport.h"
#include "support/labserverprocess.h"
#include "support/programwindows.h"
#include "support/pulseaudioserver.h"
#include "support/runcommand.h"
#include "support/sippserver.h"
#include "support/temphome.h"
#include "support/waituntil.h"
#include "support/xvfbsession.h"

// Last: the key names.
#include <X11/keysym.h>

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testsupport::KeysFor;
using testsupport::PressKeys;
using testsupport::ViewableWindow;

namespace {

using namespace std::chrono_literals;
using Tag = sdbus::Struct<std::string, std::int32_t, std::int32_t>;
using Message = sdbus::Struct<std::string, std::string>;

// The lab's seed with Bob reached at a number as a mail would write it, "08-1234567".
std::filesystem::path WriteSeed(const std::filesystem::path& folder) {
    std::ifstream in(LAB_DEFAULT_SEED);
    std::stringstream text;
    text << in.rdbuf();
    std::string seed = text.str();
    const std::string bob = "\"extension\": \"1002\"";
    const auto at = seed.find(bob);
    if (at == std::string::npos) throw std::runtime_error("no extension 1002 in the seed");
    seed.replace(at, bob.size(), "\"extension\": \"081234567\"");
    const auto path = folder / "seed.json";
    std::ofstream(path) << seed;
    return path;
}

// The mail client's windows that carry the add-in's bar: a main window with a contact selected
// in it, and a contact's own window.
enum class MailWindow { Main, Item };

class MailHostProgramTest : public testing::Test {
protected:
    // The program without windows; with them when `windows` is set, the user's way in.
    // `environment` is added to the test's.
    void StartProgram(bool windows = false, std::map<std::string, std::string> environment = {}) {
        std::vector<std::string> argv = {DIALCRAFT_BINARY, "--lab", lab_.ReadyFile().string(),
                                         "--nosplash"};
        if (!windows) argv.push_back("--nogui");
        program_ = std::make_unique<testsupport::ChildProcess>(
            testsupport::ChildProcess::Options{.argv = std::move(argv),
                                               .logFile = home_.Home() / "program.out",
                                               .environment = std::move(environment)});
    }
    // The program's sign-in state as its object on the bus tells the add-in; nothing while the
    // object is not there.
    std::optional<com::tagStatus> ProgramStatus() {
        com::ComPtr<com::IUnknown> object;
        com::ComPtr<com::IAppRemote> remote;
        if (com::Failed(table_.GetObject(com::kAppRemoteItemName, &object)) ||
            com::Failed(object.As(&remote)))
            return std::nullopt;
        com::tagStatus status = com::SignedOut;
        if (com::Failed(remote->GetStatus(&status))) return std::nullopt;
        return status;
    }
    bool AwaitSignedIn() {
        return testsupport::WaitUntil(
            [&] {
                if (!program_->IsRunning()) throw std::runtime_error("the program ended");
                return ProgramStatus() == com::SignedIn;
            },
            60s);
    }
    // Everything the program logged so far.
    std::string ProgramLog() const { return testsupport::ProgramLog(home_.StateHome()); }
    bool ProgramLogHas(const std::string& text) const {
        return ProgramLog().find(text) != std::string::npos;
    }
    void StartMailClient(std::vector<std::string> options = {}) {
        ASSERT_TRUE(testsupport::RunCommand({MAILHOST_PATH, "--register", LUMBRIX_LIBRARY_PATH})
                        .Succeeded());
        options.insert(options.begin(), MAILHOST_PATH);
        host_ = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = std::move(options), .logFile = home_.Home() / "host.log"});
        ASSERT_TRUE(mailhosttest::AwaitAddins(*control_)) << host_->LogTail();
    }

    // The bars of the mail client's window `window` of kind `kind`, as it lists them.
    boost::property_tree::ptree Bars(std::int32_t window, MailWindow kind = MailWindow::Main) {
        std::string json;
        control_->callMethod(kind == MailWindow::Main ? "ListBars" : "ListItemBars")
            .onInterface("org.dialcraft.MailHost")
            .withArguments(window)
            .storeResultsTo(json);
        std::istringstream in(json);
        boost::property_tree::ptree bars;
        boost::property_tree::read_json(in, bars);
        return bars;
    }
    // A window showing Anna, whose mobile number is Bob's in the lab, once the add-in's bar is
    // in it.
    std::int32_t OpenWindowWithAnna(MailWindow kind = MailWindow::Main) {
        std::int32_t window = 0;
        control_->callMethod(kind == MailWindow::Main ? "OpenExplorer" : "OpenItem")
            .onInterface("org.dialcraft.MailHost")
            .withArguments(std::string(kind == MailWindow::Main ? "Contacts" : "Anna Berg"))
            .storeResultsTo(window);
        // A main window's bar comes on a later turn of the mail client's loop.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return Bars(window, kind).size() == 1; }, 30s))
            << host_->LogTail();
        if (kind == MailWindow::Main) {
            control_->callMethod("SelectItems")
                .onInterface("org.dialcraft.MailHost")
                .withArguments(window, std::vector<std::string>{"Anna Berg"});
        }
        return window;
    }
    // Anna, with her business number carol's extension and her mobile number Bob's, and
    // Annabel, whose name starts like hers.
    std::string WriteContacts() {
        const auto contacts = home_.Home() / "contacts.json";
        std::ofstream(contacts) << R"({"contacts": [{"EntryID": "c1", "FullName": "Anna Berg",
            "FileAs": "Berg, Anna", "BusinessTelephoneNumber": "1003",
            "MobileTelephoneNumber": "08-1234567"},
            {"EntryID": "c2", "FullName": "Annabel Lind", "FileAs": "Lind, Annabel",
            "HomeTelephoneNumber": "+46 8 555 010 07"}]})";
        return contacts.string();
    }
    std::int32_t Click(std::int32_t window, const std::vector<std::int32_t>& path,
                       MailWindow kind = MailWindow::Main) {
        std::int32_t result = -1;
        control_->callMethod(kind == MailWindow::Main ? "ClickControl" : "ClickItemControl")
            .onInterface("org.dialcraft.MailHost")
            .withArguments(window, path)
            .storeResultsTo(result);
        return result;
    }
    std::vector<Message> MessageBoxes() {
        std::vector<Message> messages;
        control_->callMethod("MessageBoxes")
            .onInterface("org.dialcraft.MailHost")
            .storeResultsTo(messages);
        return messages;
    }
    // A seeded lab user on baresip, answering at once.
    e2e::BaresipPhone Phone(const std::string& user) {
        return e2e::BaresipPhone(
            e2e::BaresipPhone::Registrar{
                .domain = lab_.Domain(),
                .tcpPort = lab_.RegistrarTcpPort(),
                .bindings = [&](const std::string& id) { return lab_.RegistrarBindings(id); }},
            {.user = user,
             .password = user + "-secret",
             .codecModule = "g711.so",
             .srtpMandatory = false,
             .dumpAudio = false});
    }
    e2e::BaresipPhone Bob() { return Phone("bob"); }
    void Screenshot(const std::string& name) {
        const std::filesystem::path artefacts(DIALCRAFT_GUI_ARTEFACTS);
        std::filesystem::create_directories(artefacts);
        EXPECT_TRUE(display_.Screenshot(artefacts / name));
    }

    testsupport::DbusSession bus_;
    testsupport::TempHome home_;
    testsupport::XvfbSession display_;
    testsupport::PulseAudioServer sound_;
    testsupport::LabServerProcess lab_{
        {.seedFile = WriteSeed(home_.Home()), .registrar = true, .demoUser = "alice"}};
    com::BusObjectTable table_{sdbus::createSessionBusConnection()};
    std::unique_ptr<sdbus::IConnection> connection_ = sdbus::createSessionBusConnection();
    std::unique_ptr<sdbus::IProxy> control_ =
        sdbus::createProxy(*connection_, "org.dialcraft.MailHost", "/org/dialcraft/MailHost");
    std::unique_ptr<testsupport::ChildProcess> program_;
    std::unique_ptr<testsupport::ChildProcess> host_;
};

// A caller from a number the server names nobody by, whom the mail client's contacts hold: the
// call row and its ringing card name her as the contacts do. The program's windows are read over
// the accessibility bus, as a screen reader reads them.
TEST_F(MailHostProgramTest, ACallerTheMailClientsContactsHoldIsNamedAsTheyNameHer) {
    const std::map<std::string, std::string> readable = {{"NO_AT_BRIDGE", "0"}};
    StartProgram(true, readable);
    ASSERT_NE(testsupport::SignedInWindow(*program_, lab_), 0u) << program_->LogTail();
    StartMailClient({"--contacts", WriteContacts()});

    // Annabel's home number, which the mail client keeps as "+46 8 555 010 07".
    const auto caller = testsupport::CallAliceThroughLab(
        lab_, "<sip:+46855501007@" + lab_.Domain() + ";user=phone>", home_.Home());
    const auto reader = [&](const char* step, const std::string& text) {
        const auto result = testsupport::RunCommand(
            {"/usr/bin/python3", SCREENREADER_SCRIPT, step, text},
            {.environment = readable, .timeout = testsupport::kScriptTimeout * 2});
        return result.Succeeded() ? std::string() : result.output + result.errors;
    };
    EXPECT_EQ(reader("label", "Annabel Lind"), "") << caller->LogTail() << program_->LogTail();
    EXPECT_EQ(reader("reads", "Annabel Lind is calling."), "");
    Screenshot("calls-ringing-mail-contact.png");
}

TEST_F(MailHostProgramTest, ASmartTagsVerbCallsTheMarkedNumberThroughTheProgram) {
    e2e::BaresipPhone bob = Bob();
    StartProgram();
    ASSERT_TRUE(AwaitSignedIn()) << program_->LogTail();
    StartMailClient();

    std::vector<Tag> tags;
    control_->callMethod("Recognize")
        .onInterface("org.dialcraft.MailHost")
        .withArguments(std::string("Call me on 08-1234567 today"))
        .storeResultsTo(tags);
    ASSERT_THAT(tags, ElementsAre(Tag("urn:schemas-orlisk-com:smarttags#PhoneNumbers", 12, 10)));

    std::int32_t result = -1;
    control_->callMethod("InvokeVerb")
        .onInterface("org.dialcraft.MailHost")
        .withArguments(std::int32_t{1}, std::string("08-1234567"))
        .storeResultsTo(result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return bob.LogHas("Call established"); }, 30s))
        << bob.LogTail() << program_->LogTail() << host_->LogTail();
    std::vector<Message> messages;
    control_->callMethod("MessageBoxes")
        .onInterface("org.dialcraft.MailHost")
        .storeResultsTo(messages);
    EXPECT_THAT(messages, IsEmpty());
}

}  // namespace

namespace {

// The children of a listed bar or control, in order.
std::vector<boost::property_tree::ptree> Children(const boost::property_tree::ptree& tree,
                                                  const char* key) {
    std::vector<boost::property_tree::ptree> children;
    for (const auto& [name, child] : tree.get_child(key)) children.push_back(child);
    return children;
}

struct WindowCase {
    std::string name;
    MailWindow kind;
};

class MailHostWindowCallTest : public MailHostProgramTest,
                               public testing::WithParamInterface<WindowCase> {};

// Each window's bar shows Anna's numbers while the program is signed in, and a click on one
// rings the phone it reaches.
TEST_P(MailHostWindowCallTest, ClickingTheContactsNumberOnTheBarCallsIt) {
    const MailWindow kind = GetParam().kind;
    e2e::BaresipPhone bob = Bob();
    StartProgram();
    ASSERT_TRUE(AwaitSignedIn()) << program_->LogTail();
    StartMailClient({"--contacts", WriteContacts()});
    const std::int32_t window = OpenWindowWithAnna(kind);
    ASSERT_EQ(window, 1);

    const auto bar = Bars(window, kind).front().second;
    EXPECT_EQ(bar.get<std::string>("protection"), "1");
    const auto controls = Children(bar, "controls");
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_FALSE(controls[0].get<std::string>("picture").empty());
    EXPECT_EQ(controls[1].get<std::string>("caption"), "Call: \"Berg, Anna\"");
    EXPECT_EQ(controls[1].get<std::string>("enabled"), "1");
    const auto numbers = Children(controls[1], "controls");
    ASSERT_EQ(numbers.size(), 2u);
    EXPECT_EQ(numbers[0].get<std::string>("caption"), "1003");
    EXPECT_EQ(numbers[1].get<std::string>("caption"), "08-1234567");
    EXPECT_FALSE(numbers[1].get<std::string>("picture").empty());

    EXPECT_EQ(Click(window, {1, 2, 2}, kind), 0);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return bob.LogHas("Call established"); }, 30s))
        << bob.LogTail() << program_->LogTail() << host_->LogTail();
    EXPECT_THAT(MessageBoxes(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(EachWindow, MailHostWindowCallTest,
                         testing::Values(WindowCase{"main", MailWindow::Main},
                                         WindowCase{"contact", MailWindow::Item}),
                         [](const testing::TestParamInfo<WindowCase>& info) {
                             return info.param.name;
                         });

TEST_F(MailHostProgramTest, WhenTheProgramGoesTheBarTurnsOfflineAndAClickSaysSo) {
    StartProgram();
    ASSERT_TRUE(AwaitSignedIn()) << program_->LogTail();
    StartMailClient({"--contacts", WriteContacts()});
    const std::int32_t window = OpenWindowWithAnna();
    const auto online = Children(Bars(window).front().second, "controls");
    ASSERT_EQ(online.size(), 3u);
    ASSERT_EQ(online[1].get<std::string>("enabled"), "1");

    program_->Terminate();
    // The bar follows the program every 5 s.
    std::vector<boost::property_tree::ptree> offline;
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            offline = Children(Bars(window).front().second, "controls");
            return offline.at(1).get<std::string>("enabled") == "0";
        },
        30s))
        << host_->LogTail();
    EXPECT_NE(offline.at(0).get<std::string>("picture"), online[0].get<std::string>("picture"));
    EXPECT_EQ(offline.at(0).get<std::string>("mask"), online[0].get<std::string>("mask"));
    EXPECT_EQ(offline.at(2).get<std::string>("enabled"), "0");

    EXPECT_EQ(Click(window, {1, 2, 2}), 0);
    const auto messages = MessageBoxes();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_THAT(messages[0].get<0>(), HasSubstr("is not running"));
    EXPECT_EQ(messages[0].get<1>(), "Can't place call");
}

// The user signs out in the program and in again: the bars of a main window and of a contact's
// window follow the program's sign-in, not only whether it runs. Meanwhile a number's click asks
// for the program, and the status button starts it, which the running instance takes over.
TEST_F(MailHostProgramTest, SigningOutInTheProgramTurnsTheBarOfflineUntilTheUserSignsInAgain) {
    StartProgram(true);
    ASSERT_NE(testsupport::SignedInWindow(*program_, lab_), 0u) << program_->LogTail();
    ASSERT_TRUE(AwaitSignedIn()) << ProgramLog();
    StartMailClient({"--contacts", WriteContacts()});
    const std::int32_t window = OpenWindowWithAnna();
    const std::int32_t item = OpenWindowWithAnna(MailWindow::Item);
    const auto controls = [&](MailWindow kind) {
        return Children(Bars(kind == MailWindow::Main ? window : item, kind).front().second,
                        "controls");
    };
    const auto online = controls(MailWindow::Main);
    ASSERT_EQ(online.size(), 3u);
    ASSERT_EQ(online[1].get<std::string>("enabled"), "1");
    // Whether both windows' bars show the program signed in (or out): the status picture, and
    // the pop-ups enabled.
    const auto barsShow = [&](bool signedIn) {
        for (const MailWindow kind : {MailWindow::Main, MailWindow::Item}) {
            const auto now = controls(kind);
            const std::string enabled = signedIn ? "1" : "0";
            if ((now.at(0).get<std::string>("picture") == online[0].get<std::string>("picture")) !=
                    signedIn ||
                now.at(1).get<std::string>("enabled") != enabled ||
                now.at(2).get<std::string>("enabled") != enabled)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(barsShow(true)) << host_->LogTail();

    // Alt+T opens Tools, O chooses Options; its Account page's first control, after the page
    // bar's four entries and OK and Cancel, is Logout.
    ASSERT_TRUE(testsupport::ChooseFromMenu("Dialcraft+", {XK_t, true}, {{XK_o}}));
    unsigned long options = 0;
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return (options = ViewableWindow("Options")) != 0; }, 20s))
        << ProgramLog();
    ASSERT_TRUE(PressKeys(options, KeysFor("\t\t\t\t\t\t ")));
    unsigned long signIn = 0;
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return (signIn = ViewableWindow("Activation")) != 0; }, 20s))
        << ProgramLog();
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return lab_.RegistrarBindings("alice").empty(); }, 20s))
        << "no un-REGISTER";
    // Still running, signed out.
    EXPECT_EQ(ProgramStatus(), com::SignedOut);

    // Each bar asks the program every 5 s.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return barsShow(false); }, 30s)) << host_->LogTail();
    Screenshot("mail-addin-signed-out.png");

    EXPECT_EQ(Click(window, {1, 2, 2}), 0);
    const auto messages = MessageBoxes();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_THAT(messages[0].get<0>(), HasSubstr("is not running. Please start"));
    EXPECT_EQ(messages[0].get<1>(), "Can't place call");

    // The status button starts the program from the add-in's folder; the start reaches the
    // running instance.
    EXPECT_EQ(Click(window, {1, 1}), 0);
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return ProgramLogHas("A later start handed over a request"); }, 20s))
        << ProgramLog();

    // Signed in again with the password alone: both bars are back online.
    ASSERT_TRUE(PressKeys(signIn, KeysFor("\t\t\talice-secret\t\n")));
    ASSERT_NE(testsupport::SignedInWindow(*program_, lab_), 0u) << ProgramLog();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return barsShow(true); }, 30s)) << host_->LogTail();
    EXPECT_EQ(MessageBoxes().size(), 1u);
}

TEST_F(MailHostProgramTest, AChosenAnswerPlaceTakesTheNextCallToTheLabsCallControl) {
    StartProgram();
    ASSERT_TRUE(AwaitSignedIn()) << program_->LogTail();
    StartMailClient({"--contacts", WriteContacts()});
    const std::int32_t window = OpenWindowWithAnna();
    // The program's answer places reach the bar with its first update.
    std::vector<boost::property_tree::ptree> places;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            places = Children(Children(Bars(window).front().second, "controls").at(2), "controls");
            return !places.empty();
        },
        30s))
        << host_->LogTail();
    ASSERT_EQ(places.at(0).get<std::string>("tag"), "desktop");
    EXPECT_EQ(Click(window, {1, 3, 1}), 0);
    EXPECT_EQ(Children(Bars(window).front().second, "controls").at(2).get<std::string>("caption"),
              "Call with Desk phone");

    lab_.ClearJournal();
    EXPECT_EQ(Click(window, {1, 2, 2}), 0);
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            for (const auto& entry : lab_.JournalEntriesUnder("/api/call/remote/")) {
                if (entry.method == "POST") return true;
            }
            return false;
        },
        30s))
        << lab_.Journal() << program_->LogTail();
    EXPECT_THAT(MessageBoxes(), IsEmpty());
}

// What the user types into the program's search field finds the mail client's contacts through
// the add-in, beside the list server's, which finds nobody by these names. A search the mail
// client stops is answered at once with nothing; Enter calls the one contact a name finds.
class MailHostProgramSearchTest : public MailHostProgramTest {
protected:
    void SetUp() override {
        MailHostProgramTest::SetUp();
        const std::uint16_t port = testsupport::FreeLoopbackPort();
        std::filesystem::create_directories(sipp_);
        listServer_ = testsupport::StartSippServer(
            std::string(SIPP_SCENARIO_DIR) + "/contact_list_search_uas.xml", sipp_, port,
            {"-key", "domain", lab_.Domain(), "-m", "100", "-timeout", "300s"});
        lab_.Admin("POST", "/_admin/configuration",
                   R"({"userId": "alice", "contactListUri": "sip:myContacts@127.0.0.1:)" +
                       std::to_string(port) + R"(;transport=tcp"})");
    }

    void HoldSearches(bool hold) {
        control_->callMethod("HoldSearches")
            .onInterface("org.dialcraft.MailHost")
            .withArguments(hold);
    }
    std::vector<std::string> RunningSearches() {
        std::vector<std::string> tags;
        control_->callMethod("RunningSearches")
            .onInterface("org.dialcraft.MailHost")
            .storeResultsTo(tags);
        return tags;
    }
    bool StopSearch(const std::string& tag) {
        bool stopped = false;
        control_->callMethod("StopSearch")
            .onInterface("org.dialcraft.MailHost")
            .withArguments(tag)
            .storeResultsTo(stopped);
        return stopped;
    }
    // Whether the program took a mail-client answer of `found` contacts into its list, showing
    // `shown` of them.
    bool ShowsLocalContacts(std::size_t shown, std::uint32_t found) const {
        return ProgramLogHas("ContactListManager::OnLocalResult: " + std::to_string(shown) +
                             " of " + std::to_string(found) + " found are shown");
    }

    std::filesystem::path sipp_ = home_.Home() / "sipp";
    std::unique_ptr<testsupport::ChildProcess> listServer_;
};

TEST_F(MailHostProgramSearchTest, TheSearchFieldFindsTheMailClientsContactsAndEnterCallsOne) {
    e2e::BaresipPhone carol = Phone("carol");
    StartProgram(true);
    ASSERT_NE(testsupport::SignedInWindow(*program_, lab_), 0u) << program_->LogTail();
    StartMailClient({"--contacts", WriteContacts()});

    // The mail client holds the search and then stops it.
    HoldSearches(true);
    ASSERT_TRUE(PressKeys("Dialcraft+", KeysFor("anna berg")));
    std::vector<std::string> running;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            running = RunningSearches();
            return !running.empty();
        },
        20s))
        << ProgramLog() << host_->LogTail();
    for (const std::string& tag : running) EXPECT_TRUE(StopSearch(tag));
    // The failure E_ABORT, not the program's own time limit, which ends a search without one.
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return ProgramLogHas("search, error: , 2147500036") && ShowsLocalContacts(0, 0); },
        20s))
        << ProgramLog() << host_->LogTail();

    // Released, the shorter name finds both of the mail client's contacts.
    HoldSearches(false);
    ASSERT_TRUE(PressKeys("Dialcraft+", std::vector<testsupport::Key>(5, {XK_BackSpace})));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return ShowsLocalContacts(2, 2); }, 20s))
        << ProgramLog() << host_->LogTail();
    // The rows take a moment to paint.
    EXPECT_TRUE(testsupport::AwaitStillPicture(testsupport::ViewableWindow("Dialcraft+")));
    Screenshot("mail-contacts-search.png");

    // Her full name finds Anna alone, and Enter calls her business number.
    ASSERT_TRUE(PressKeys("Dialcraft+", KeysFor(" berg")));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ShowsLocalContacts(1, 1); }, 20s))
        << ProgramLog() << host_->LogTail();
    ASSERT_TRUE(PressKeys("Dialcraft+", KeysFor("\n")));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return carol.LogHas("Call established"); }, 30s))
        << carol.LogTail() << ProgramLog();
}

}  // namespace
