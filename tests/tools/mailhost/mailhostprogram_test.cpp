// The mail client with the registered add-in, the program signed in to the lab on the same
// private session bus, and baresip as the far end: what the user does in the mail client
// reaches a real call.

#include <fstream>
#include <sstream>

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
    void StartMailClient() {
        ASSERT_TRUE(testsupport::RunCommand({MAILHOST_PATH, "--register", LUMBRIX_LIBRARY_PATH})
                        .Succeeded());
        host_ = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = {MAILHOST_PATH}, .logFile = home_.Home() / "host.log"});
        ASSERT_TRUE(mailhosttest::AwaitAddins(*control_)) << host_->LogTail();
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
    e2e::BaresipPhone bob(
        e2e::BaresipPhone::Registrar{
            .domain = lab_.Domain(),
            .tcpPort = lab_.RegistrarTcpPort(),
            .bindings = [&](const std::string& user) { return lab_.RegistrarBindings(user); }},
        {.codecModule = "g711.so", .srtpMandatory = false, .dumpAudio = false});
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
