#include <fstream>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include "engine/contacts/outlookcontactstore.h"
#include "mailhostcontrol.h"
#include "platform/com/busobjecttable.h"
#include "platform/com/hresult.h"
#include "platform/com/itemnamemap.h"
#include "platform/com/registrystore.h"
#include "support/childprocess.h"
#include "support/dbussession.h"
#include "support/runcommand.h"
#include "support/scriptedappremote.h"
#include "support/temphome.h"
#include "support/virtualeventloop.h"
#include "support/waituntil.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// The stand-in mail client run as its own process on a private session bus, with the built
// add-in library and a private registry.
class MailHostTest : public testing::Test {
protected:
    testsupport::CommandResult Tool(const std::string& option) {
        return testsupport::RunCommand({MAILHOST_PATH, option, LUMBRIX_LIBRARY_PATH});
    }

    // Starts the mail client and answers the add-ins it loaded once it listens on the bus.
    std::vector<std::string> LoadedAddins() {
        testsupport::ChildProcess host(
            {.argv = {MAILHOST_PATH}, .logFile = home_.Home() / "host.log"});
        auto proxy = sdbus::createProxy(*bus_, "org.dialcraft.MailHost", "/org/dialcraft/MailHost");
        const auto libraries = mailhosttest::AwaitAddins(*proxy);
        EXPECT_TRUE(libraries) << host.LogTail();
        EXPECT_EQ(host.Terminate(), 0) << host.LogTail();
        log_ = host.LogTail();
        return libraries.value_or(std::vector<std::string>{});
    }

    // The bars of a window as the mail client lists them: `method` names the kind of window.
    boost::property_tree::ptree Bars(const std::string& method, std::int32_t window) {
        std::string json;
        control_->callMethod(method)
            .onInterface("org.dialcraft.MailHost")
            .withArguments(window)
            .storeResultsTo(json);
        std::istringstream in(json);
        boost::property_tree::ptree bars;
        boost::property_tree::read_json(in, bars);
        return bars;
    }

    testsupport::TempHome home_;
    testsupport::DbusSession session_;
    std::unique_ptr<sdbus::IConnection> bus_ = sdbus::createSessionBusConnection();
    std::unique_ptr<sdbus::IProxy> control_ =
        sdbus::createProxy(*bus_, "org.dialcraft.MailHost", "/org/dialcraft/MailHost");
    std::string log_;
};

using Tag = sdbus::Struct<std::string, std::int32_t, std::int32_t>;
using Message = sdbus::Struct<std::string, std::string>;

// The mail client with the registered add-in, running until the test ends, and its control
// object.
class MailHostSmartTagTest : public MailHostTest {
protected:
    explicit MailHostSmartTagTest(std::vector<std::string> argv = {MAILHOST_PATH}) {
        EXPECT_TRUE(Tool("--register").Succeeded());
        host_ = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = std::move(argv), .logFile = home_.Home() / "host.log"});
        EXPECT_TRUE(mailhosttest::AwaitAddins(*control_)) << host_->LogTail();
    }
    ~MailHostSmartTagTest() override {
        if (programServed_) programTable_.Connection().leaveEventLoop();
    }

    std::vector<Tag> Recognize(const std::string& text) {
        std::vector<Tag> tags;
        control_->callMethod("Recognize")
            .onInterface("org.dialcraft.MailHost")
            .withArguments(text)
            .storeResultsTo(tags);
        return tags;
    }
    std::int32_t InvokeVerb(std::int32_t verb, const std::string& text) {
        std::int32_t result = 0;
        control_->callMethod("InvokeVerb")
            .onInterface("org.dialcraft.MailHost")
            .withArguments(verb, text)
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
    // The bars of item window `window` as the mail client lists them.
    boost::property_tree::ptree ItemBars(std::int32_t window) {
        return Bars("ListItemBars", window);
    }
    void ServeProgram(bool signedIn) {
        program_->SetSignedIn(signedIn);
        std::uint32_t cookie = 0;
        ASSERT_EQ(programTable_.Register(com::kAppRemoteItemName,
                                         static_cast<com::IAppRemote*>(program_.Get()), &cookie),
                  com::S_OK);
        programTable_.Connection().enterEventLoopAsync();
        programServed_ = true;
    }

    std::unique_ptr<testsupport::ChildProcess> host_;
    com::ComPtr<testsupport::ScriptedAppRemote> program_{new testsupport::ScriptedAppRemote()};
    com::BusObjectTable programTable_{sdbus::createSessionBusConnection()};
    bool programServed_ = false;
};

TEST_F(MailHostTest, LoadsTheAddinOnlyWhileRegistered) {
    EXPECT_THAT(LoadedAddins(), IsEmpty());
    ASSERT_TRUE(Tool("--register").Succeeded());
    EXPECT_THAT(LoadedAddins(), ElementsAre(LUMBRIX_LIBRARY_PATH));
    ASSERT_TRUE(Tool("--unregister").Succeeded());
    EXPECT_THAT(LoadedAddins(), IsEmpty());
}

TEST_F(MailHostTest, BrokenRegistryOrLibraryLoadsNothingAndSaysWhy) {
    const auto registry = home_.ConfigHome() / "dialcraft" / "registry.json";
    std::filesystem::create_directories(registry.parent_path());
    std::ofstream(registry) << "{ broken";
    EXPECT_THAT(LoadedAddins(), IsEmpty());
    EXPECT_THAT(log_, HasSubstr("registry is unreadable"));
    const auto failed = Tool("--register");
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_THAT(failed.errors, HasSubstr("DllRegisterServer"));

    std::filesystem::remove(registry);
    const auto missing =
        testsupport::RunCommand({MAILHOST_PATH, "--register", (home_.Home() / "none.so").string()});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_THAT(missing.errors, HasSubstr("none.so"));
}

// The program's switch for the mail client's contacts and the add-in's own registration share
// the mail client's registry: the switch decides whether the next start loads the add-in.
TEST_F(MailHostTest, TheProgramsSwitchDecidesWhetherTheMailClientLoadsTheAddin) {
    testsupport::VirtualEventLoop loop;
    mdl::OutlookContactStore program(mdl::OutlookContactStore::Options{
        .applicationName = L"Dialcraft", .registryFile = com::RegistryStore::DefaultPath()});
    ASSERT_TRUE(Tool("--register").Succeeded());
    EXPECT_TRUE(program.IsEnabled());

    ASSERT_TRUE(program.SetEnabled(false));
    EXPECT_THAT(LoadedAddins(), IsEmpty());
    ASSERT_TRUE(program.SetEnabled(true));
    EXPECT_THAT(LoadedAddins(), ElementsAre(LUMBRIX_LIBRARY_PATH));
    ASSERT_TRUE(Tool("--unregister").Succeeded());
    EXPECT_FALSE(program.IsEnabled());
}

TEST_F(MailHostTest, AnAddinListedWhileRunningConnectsAtOnceAndUnlistedLeaves) {
    testsupport::ChildProcess host({.argv = {MAILHOST_PATH}, .logFile = home_.Home() / "host.log"});
    ASSERT_TRUE(mailhosttest::AwaitAddins(*control_)) << host.LogTail();
    std::int32_t window = 0;
    control_->callMethod("OpenExplorer")
        .onInterface("org.dialcraft.MailHost")
        .withArguments(std::string("Inbox"))
        .storeResultsTo(window);
    ASSERT_EQ(window, 1);
    const auto reload = [&] {
        std::vector<std::string> libraries;
        control_->callMethod("ReloadAddins")
            .onInterface("org.dialcraft.MailHost")
            .storeResultsTo(libraries);
        return libraries;
    };
    const auto lookupPublished = [&] {
        com::BusObjectTable table(sdbus::createSessionBusConnection());
        com::ComPtr<com::IUnknown> lookup;
        return table.GetObject(com::kOutlookLookupItemName, &lookup) == com::S_OK;
    };
    const auto barCount = [&] { return Bars("ListBars", window).size(); };
    EXPECT_THAT(reload(), IsEmpty());
    EXPECT_EQ(barCount(), 0u);

    // Loaded after the mail client's start there is no start-up completion to wait for: the
    // connection itself gives the open window its bar.
    ASSERT_TRUE(Tool("--register").Succeeded());
    EXPECT_THAT(reload(), ElementsAre(LUMBRIX_LIBRARY_PATH));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return barCount() == 1; }, std::chrono::seconds(5)))
        << host.LogTail();
    EXPECT_TRUE(lookupPublished());
    EXPECT_THAT(reload(), ElementsAre(LUMBRIX_LIBRARY_PATH));
    EXPECT_EQ(barCount(), 1u);

    ASSERT_TRUE(Tool("--unregister").Succeeded());
    EXPECT_THAT(reload(), IsEmpty());
    EXPECT_EQ(barCount(), 0u);
    EXPECT_FALSE(lookupPublished());
    EXPECT_EQ(host.Terminate(), 0) << host.LogTail();
    EXPECT_THAT(host.LogTail(), testing::Not(HasSubstr("failed"))) << host.LogTail();
}

TEST_F(MailHostSmartTagTest, MarksTheNumberInAMailAndAsksForTheProgramWhenItIsAbsent) {
    const std::string type = "urn:schemas-orlisk-com:smarttags#PhoneNumbers";
    EXPECT_THAT(Recognize("Call me on 08-1234567 today"), ElementsAre(Tag(type, 12, 10)));
    // Characters, not bytes: the no-break spaces are two bytes each on the bus.
    EXPECT_THAT(Recognize("Ring 08\u00A0123\u00A045\u00A067 or +46 8 123 456 78"),
                ElementsAre(Tag(type, 6, 12), Tag(type, 22, 16)));
    EXPECT_THAT(Recognize("no number, and 12345678 is too short"), IsEmpty());

    EXPECT_EQ(InvokeVerb(1, "08-1234567"), com::S_OK);
    EXPECT_EQ(InvokeVerb(2, "08-1234567"), com::E_INVALIDARG);
    EXPECT_THAT(MessageBoxes(),
                ElementsAre(Message("Dialcraft+ Developer Build is not running. Please start "
                                    "Dialcraft+ Developer Build and try again",
                                    "Can't place call")))
        << host_->LogTail();
}

TEST_F(MailHostSmartTagTest, TheVerbDialsTheMarkedTextThroughTheSignedInProgram) {
    ServeProgram(true);
    EXPECT_EQ(InvokeVerb(1, "08\u00A0123\u00A045\u00A067"), com::S_OK);
    ASSERT_EQ(program_->Placed().size(), 1u) << host_->LogTail();
    EXPECT_EQ(program_->Placed()[0].number, L"08\u00A0123\u00A045\u00A067");
    EXPECT_THAT(MessageBoxes(), IsEmpty());

    program_->SetSignedIn(false);
    EXPECT_EQ(InvokeVerb(1, "08-1234567"), com::S_OK);
    EXPECT_THAT(MessageBoxes(), ElementsAre(Message("Dialcraft+ Developer Build must be signed "
                                                    "in. Please ensure network connectivity "
                                                    "with the server.",
                                                    "Can't place call")));
    EXPECT_EQ(program_->Placed().size(), 1u);
}

// The mail client with the fixture's contacts, for its item windows.
class MailHostItemWindowTest : public MailHostSmartTagTest {
protected:
    MailHostItemWindowTest()
        : MailHostSmartTagTest({MAILHOST_PATH, "--contacts", MAILHOST_CONTACTS}) {}

    std::int32_t Open(const std::string& name) {
        std::int32_t window = 0;
        control_->callMethod("OpenItem")
            .onInterface("org.dialcraft.MailHost")
            .withArguments(name)
            .storeResultsTo(window);
        return window;
    }
    // The caption of the numbers pop-up and its buttons' captions, empty without the bar.
    std::vector<std::string> Numbers(std::int32_t window) {
        const auto bars = ItemBars(window);
        if (bars.size() != 1) return {};
        const auto& controls = bars.front().second.get_child("controls");
        if (controls.size() != 3) return {};
        const auto& numbers = std::next(controls.begin())->second;
        std::vector<std::string> captions{numbers.get<std::string>("caption")};
        for (const auto& [key, button] : numbers.get_child("controls"))
            captions.push_back(button.get<std::string>("caption"));
        return captions;
    }
};

TEST_F(MailHostItemWindowTest, AContactWindowCarriesTheBarFollowsEditsAndCallsTheNumbers) {
    ServeProgram(true);
    // A list's window gets no bar; a contact's has it as soon as it opens.
    const std::int32_t list = Open("Anna's team");
    EXPECT_THAT(ItemBars(list), IsEmpty());
    const std::int32_t anna = Open("Anna Berg");
    EXPECT_EQ(anna, 2);
    EXPECT_THAT(Numbers(anna), ElementsAre("Call: \"Berg, Anna\"", "1002", "1003"))
        << host_->LogTail();

    control_->callMethod("EditItem")
        .onInterface("org.dialcraft.MailHost")
        .withArguments(anna, std::string("MobileTelephoneNumber"), std::string("08-1234567"));
    EXPECT_THAT(Numbers(anna), ElementsAre("Call: \"Berg, Anna\"", "1002", "08-1234567"));

    // The edited number is the one the program is asked to call.
    std::int32_t result = -1;
    control_->callMethod("ClickItemControl")
        .onInterface("org.dialcraft.MailHost")
        .withArguments(anna, std::vector<std::int32_t>{1, 2, 2})
        .storeResultsTo(result);
    EXPECT_EQ(result, com::S_OK);
    ASSERT_EQ(program_->Placed().size(), 1u) << host_->LogTail();
    EXPECT_EQ(program_->Placed()[0].number, L"08-1234567");
    EXPECT_THAT(MessageBoxes(), IsEmpty());

    // Closing the window takes the bar along; the window is gone for the control object too.
    control_->callMethod("CloseItem").onInterface("org.dialcraft.MailHost").withArguments(anna);
    EXPECT_THROW(ItemBars(anna), sdbus::Error);
    EXPECT_THAT(ItemBars(list), IsEmpty());
    EXPECT_THROW(control_->callMethod("EditItem")
                     .onInterface("org.dialcraft.MailHost")
                     .withArguments(list, std::string("FullName"), std::string("x")),
                 sdbus::Error);
    EXPECT_TRUE(host_->IsRunning()) << host_->LogTail();
}

}  // namespace
