// The mail client with the registered add-in, the program signed in to the lab on the same
// private session bus, and baresip as the far end: what the user does in the mail client
// reaches a real call.

#include <fstream>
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
#include "support/labserverprocess.h"
#include "support/pulseaudioserver.h"
#include "support/runcommand.h"
#include "support/temphome.h"
#include "support/waituntil.h"
#include "support/xvfbsession.h"

using testing::ElementsAre;
using testing::IsEmpty;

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

class MailHostProgramTest : public testing::Test {
protected:
    void StartProgram() {
        program_ = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = {DIALCRAFT_BINARY, "--lab", lab_.ReadyFile().string(), "--nogui", "--nosplash"},
            .logFile = home_.Home() / "program.out"});
    }
    bool AwaitSignedIn() {
        return testsupport::WaitUntil(
            [&] {
                if (!program_->IsRunning()) throw std::runtime_error("the program ended");
                com::ComPtr<com::IUnknown> object;
                com::ComPtr<com::IAppRemote> remote;
                if (com::Failed(table_.GetObject(com::kAppRemoteItemName, &object)) ||
                    com::Failed(object.As(&remote)))
                    return false;
                com::tagStatus status = com::SignedOut;
                return com::Succeeded(remote->GetStatus(&status)) && status == com::SignedIn;
            },
            60s);
    }
    void StartMailClient(std::vector<std::string> options = {}) {
        ASSERT_TRUE(testsupport::RunCommand({MAILHOST_PATH, "--register", LUMBRIX_LIBRARY_PATH})
                        .Succeeded());
        options.insert(options.begin(), MAILHOST_PATH);
        host_ = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = std::move(options), .logFile = home_.Home() / "host.log"});
        ASSERT_TRUE(mailhosttest::AwaitAddins(*control_)) << host_->LogTail();
    }

    // The bars of the mail client's main window `window`, as it lists them.
    boost::property_tree::ptree Bars(std::int32_t window) {
        std::string json;
        control_->callMethod("ListBars")
            .onInterface("org.dialcraft.MailHost")
            .withArguments(window)
            .storeResultsTo(json);
        std::istringstream in(json);
        boost::property_tree::ptree bars;
        boost::property_tree::read_json(in, bars);
        return bars;
    }
    // A main window with Anna selected, whose mobile number is Bob's in the lab, once the
    // add-in's bar is in it.
    std::int32_t OpenWindowWithAnna() {
        std::int32_t window = 0;
        control_->callMethod("OpenExplorer")
            .onInterface("org.dialcraft.MailHost")
            .withArguments(std::string("Contacts"))
            .storeResultsTo(window);
        // The bar comes on a later turn of the mail client's loop.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return Bars(window).size() == 1; }, 30s))
            << host_->LogTail();
        control_->callMethod("SelectItems")
            .onInterface("org.dialcraft.MailHost")
            .withArguments(window, std::vector<std::string>{"Anna Berg"});
        return window;
    }
    std::string WriteContacts() {
        const auto contacts = home_.Home() / "contacts.json";
        std::ofstream(contacts) << R"({"contacts": [{"EntryID": "c1", "FullName": "Anna Berg",
            "FileAs": "Berg, Anna", "BusinessTelephoneNumber": "1003",
            "MobileTelephoneNumber": "08-1234567"}]})";
        return contacts.string();
    }
    std::int32_t Click(std::int32_t window, const std::vector<std::int32_t>& path) {
        std::int32_t result = -1;
        control_->callMethod("ClickControl")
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
    e2e::BaresipPhone Bob() {
        return e2e::BaresipPhone(
            e2e::BaresipPhone::Registrar{
                .domain = lab_.Domain(),
                .tcpPort = lab_.RegistrarTcpPort(),
                .bindings = [&](const std::string& user) { return lab_.RegistrarBindings(user); }},
            {.codecModule = "g711.so", .srtpMandatory = false, .dumpAudio = false});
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

TEST_F(MailHostProgramTest, ClickingASelectedContactsNumberOnTheBarCallsIt) {
    e2e::BaresipPhone bob = Bob();
    StartProgram();
    ASSERT_TRUE(AwaitSignedIn()) << program_->LogTail();
    StartMailClient({"--contacts", WriteContacts()});
    const std::int32_t window = OpenWindowWithAnna();
    ASSERT_EQ(window, 1);

    const auto bar = Bars(window).front().second;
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

    EXPECT_EQ(Click(window, {1, 2, 2}), 0);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return bob.LogHas("Call established"); }, 30s))
        << bob.LogTail() << program_->LogTail() << host_->LogTail();
    EXPECT_THAT(MessageBoxes(), IsEmpty());
}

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
    EXPECT_THAT(messages[0].get<0>(), testing::HasSubstr("is not running"));
    EXPECT_EQ(messages[0].get<1>(), "Can't place call");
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

}  // namespace
