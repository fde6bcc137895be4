// The add-in's application client in the test process against the program itself, signed in
// to the lab (later without its registrar) on a private session bus, with baresip as the far end.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "baresipphone.h"
#include "lumbrix/app.h"
#include "platform/com/busobjecttable.h"
#include "platform/com/comerror.h"
#include "support/childprocess.h"
#include "support/dbussession.h"
#include "support/labserverprocess.h"
#include "support/pulseaudioserver.h"
#include "support/tempdir.h"
#include "support/temphome.h"
#include "support/waituntil.h"
#include "support/xvfbsession.h"

namespace {

using namespace std::chrono_literals;

const std::map<int, std::wstring> kProgramTexts = {
    {100, L"Click to launch %1%"},
    {101, L"Call: \"%1%\""},
    {102, L"Call: <select a Contact>"},
    {103, L"Call with %1%"},
    {104, L"An error occurred placing the call"},
    {105, L"Can't place call"},
    {106, L"%1% is not running. Please start %1% and try again"},
    {107, L"Call"},
    {108, L"    using "},
    {109, L"%1% must be signed in. Please ensure network connectivity with the server."}};

class AppProgramTest : public testing::Test {
protected:
    // The program without windows, its own home in this process's environment.
    void StartProgram() {
        program_ = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = {DIALCRAFT_BINARY, "--lab", lab_.ReadyFile().string(), "--nogui", "--nosplash"},
            .logFile = home_.Home() / "program.out"});
    }

    // The program's object once it is published and in the `signedIn` state.
    com::ComPtr<com::IAppRemote> AwaitProgram(bool signedIn) {
        com::ComPtr<com::IAppRemote> remote;
        testsupport::WaitUntil(
            [&] {
                if (!program_->IsRunning()) return true;
                const auto found = app_.FindAppRemote();
                if (!found.remote || found.signedIn != signedIn) return false;
                remote = found.remote;
                return true;
            },
            60s);
        return remote;
    }

    testsupport::DbusSession bus_;
    testsupport::TempHome home_;
    testsupport::XvfbSession display_;
    testsupport::PulseAudioServer sound_;
    testsupport::LabServerProcess lab_{{.registrar = true, .demoUser = "alice"}};
    testsupport::TempDir module_;
    lumbrix::App app_{module_.Path(),
                      std::make_shared<com::BusObjectTable>(sdbus::createSessionBusConnection())};
    std::unique_ptr<testsupport::ChildProcess> program_;
};

TEST_F(AppProgramTest, TheSignedInProgramGivesItsTextsAndAnswerPlacesAndCallsBaresip) {
    e2e::BaresipPhone bob(
        e2e::BaresipPhone::Registrar{
            .domain = lab_.Domain(),
            .tcpPort = lab_.RegistrarTcpPort(),
            .bindings = [&](const std::string& user) { return lab_.RegistrarBindings(user); }},
        {.codecModule = "g711.so", .srtpMandatory = false, .dumpAudio = false});
    EXPECT_FALSE(app_.FindAppRemote().remote) << "a program before it started";
    StartProgram();
    const auto remote = AwaitProgram(true);
    ASSERT_TRUE(remote) << program_->LogTail();

    app_.FetchTexts(remote);
    for (const auto& [id, text] : kProgramTexts) EXPECT_EQ(app_.GetText(id), text) << id;
    const auto places = app_.FetchAnswerPlaces(remote);
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].type, L"desktop");
    EXPECT_EQ(places[0].label, L"Desk phone");
    EXPECT_FALSE(places[1].uri.empty());

    EXPECT_EQ(remote->PlaceCall(L"1002"), com::S_OK);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return bob.LogHas("Call established"); }, 30s))
        << bob.LogTail() << program_->LogTail();
}

TEST_F(AppProgramTest, AProgramThatLostItsRegistrationRefusesCallsAndPlaces) {
    StartProgram();
    ASSERT_TRUE(AwaitProgram(true)) << program_->LogTail();
    // The registrar goes: the account is no longer signed in.
    ASSERT_EQ(kill(-lab_.RegistrarPid(), SIGKILL), 0);
    const auto remote = AwaitProgram(false);
    ASSERT_TRUE(remote) << program_->LogTail();
    EXPECT_EQ(remote->PlaceCall(L"1002"), com::S_FALSE);
    try {
        app_.FetchAnswerPlaces(remote);
        ADD_FAILURE() << "answer places while signed out";
    } catch (const com::_com_error& error) {
        EXPECT_EQ(error.Error(), com::E_FAIL);
    }
}

}  // namespace
