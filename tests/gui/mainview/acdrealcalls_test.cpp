// The ACD bar over the calls of an account signed in to the lab and its registrar: a SIPp caller
// reaches the agent through the registrar with a help address and a diversion, the in-call panel
// answers it, and "Help Me" places a real call that a SIPp answerer at the help address takes.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/stattext.h>

#include <boost/make_shared.hpp>

#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/settingschangeset.h"
#include "headlessphone.h"
#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "platform/linux/glibeventloop.h"
#include "presence/zirudermanager.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "toolkit/linkbutton.h"
#include "toolkit/menucontent.h"
#include "views/acdview.h"
#include "views/activecallpanel.h"

namespace {

using namespace std::chrono_literals;
using State = mdl::ILocalCallChannel::State;

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class AcdRealCallsTest : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(alice->SignIn(why)) << why << "\n" << registrar.Process().LogTail();
        services.localCalls = &alice->CallManager();
        // An ordinary frame: the test is about the calls, not the screen edge.
        mdl::SettingsChangeSet(*services.settings, 1).SetInt(L"/view/ACD/dock", 4);
    }
    ~AcdRealCallsTest() override {
        if (view != nullptr) view->CloseForExit();
        services.mainView = nullptr;
        guitest::PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
        alice->CallManager().HangupAllCalls();
        alice->Await([this] { return alice->CallManager().GetCallsCount() == 0; }, 10s);
    }

    // A SIPp answerer at "900" on a port of its own; its address.
    std::string StartHelpDesk() {
        const std::uint16_t port = testsupport::FreeLoopbackPort();
        const auto scenario = dir.Path() / "help-desk.xml";
        testsupport::WriteFilledScenario(
            SIPP_SCENARIO_DIR "/invite_request_uri_uas.xml",
            {{"URI", "sip:900@127\\.0\\.0\\.1:" + std::to_string(port) + "[^ ]*"}}, scenario);
        helpTrace = dir.Path() / "help-desk.messages";
        helpDesk = testsupport::StartSippServer(
            scenario, dir.Path(), port,
            {"-timeout", "60s", "-trace_msg", "-message_file", helpTrace.string()});
        return "<sip:900@127.0.0.1:" + std::to_string(port) + ";transport=tcp>";
    }

    // A SIPp caller that reaches alice through the registrar with `headers`.
    void StartCaller(const std::string& headers) {
        const auto scenario = dir.Path() / "caller.xml";
        testsupport::WriteFilledScenario(SIPP_SCENARIO_DIR "/acd_caller_uac.xml",
                                         {{"HEADERS", headers}}, scenario);
        std::vector<std::string> argv = testsupport::SippClientArguments(
            scenario, registrar.TcpPort(), "alice", registrar.Domain(), 60s);
        callerTrace = dir.Path() / "caller.messages";
        argv.insert(argv.end(), {"-trace_msg", "-message_file", callerTrace.string()});
        caller = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = argv, .workingDirectory = dir.Path(), .logFile = dir.Path() / "caller.log"});
    }

    void StartView() {
        view = new gui::AcdView(registry);
        services.mainView = view;
        view->BuildLayout();
        view->RestoreState();
        view->Show();
        guitest::WaitShown(view);
    }

    bool Await(const std::function<bool()>& done) { return alice->Await(done, 30s); }

    std::string Diagnostics() {
        return (caller ? caller->LogTail() + ReadAll(callerTrace) : "") + "\n" +
               (helpDesk ? helpDesk->LogTail() + ReadAll(helpTrace) : "") + "\n" +
               registrar.Process().LogTail(10);
    }

    orlisk::GlibEventLoop loop;
    testsupport::TempDir dir;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    std::unique_ptr<e2e::HeadlessPhone> alice =
        std::make_unique<e2e::HeadlessPhone>(loop, lab, registrar, e2e::HeadlessPhone::Options{});
    viewtest::TestViewServices services;
    boost::shared_ptr<mdl::ZiruDerManager> registry = boost::make_shared<mdl::ZiruDerManager>();
    gui::AcdView* view = nullptr;
    std::unique_ptr<testsupport::ChildProcess> caller, helpDesk;
    std::filesystem::path callerTrace, helpTrace;
};

// The caller's call shows with its diverter and the subject it gave as its information; Answer and
// Hangup follow what the call allows and "Call Options" holds and resumes it at the caller; the
// help address it carries enables "Help Me", which calls it: the help desk's call takes the panel
// over, and its end brings the caller's call back.
TEST_F(AcdRealCallsTest, HelpMeCallsTheHelpAddressTheCallerBrought) {
    const std::string help = StartHelpDesk();
    StartView();
    gui::ActiveCallPanel* panel = view->GetActiveCallPanel();
    EXPECT_FALSE(panel->IsShowingCall());
    EXPECT_FALSE(view->GetHelpButton()->IsEnabled());

    StartCaller("      Orlisk-ACD-Support: " + help +
                "\n      Diversion: \"Carol Queue\" <sip:carol@" + registrar.Domain() +
                ">;reason=unconditional\n      Subject: Invoice 4711, second reminder\n");
    ASSERT_TRUE(Await([&] { return panel->IsShowingCall(); })) << Diagnostics();
    const auto incoming = panel->GetCurrentCall();
    EXPECT_TRUE(panel->GetAnswerLink()->IsEnabled());
    EXPECT_TRUE(panel->GetHangupLink()->IsEnabled());
    EXPECT_EQ(panel->GetDivertedText()->GetLabel(), "Diverted by: Carol Queue");
    EXPECT_EQ(panel->GetInformationText()->GetLabel(),
              "Call information: Invoice 4711, second reminder");
    EXPECT_TRUE(view->GetHelpButton()->IsEnabled());

    panel->Answer();
    ASSERT_TRUE(Await([&] { return incoming->GetState() == State::kConnected; })) << Diagnostics();
    EXPECT_FALSE(panel->GetAnswerLink()->IsEnabled());
    EXPECT_TRUE(panel->GetHangupLink()->IsEnabled());

    // "Call Options" holds the call at the caller and resumes it.
    struct Step {
        std::wstring offered;
        State reached;
    };
    for (const Step& step : {Step{L"Hold", State::kOnHold}, Step{L"Resume", State::kConnected}}) {
        SCOPED_TRACE(std::string(step.offered.begin(), step.offered.end()));
        const std::vector<gui::MenuContent> options = panel->GetCallOptionsMenu();
        ASSERT_EQ(options.size(), 3u);
        EXPECT_EQ(options[1].text, step.offered);
        EXPECT_TRUE(options[1].enabled);
        panel->OnCallOptionSelected(1);
        ASSERT_TRUE(Await([&] { return incoming->GetState() == step.reached; })) << Diagnostics();
    }
    // Both re-INVITEs reached the caller.
    EXPECT_TRUE(Await([&] {
        const std::string trace = ReadAll(callerTrace);
        size_t reinvites = 0;
        for (size_t at = trace.find("INVITE sip:caller@"); at != std::string::npos;
             at = trace.find("INVITE sip:caller@", at + 1))
            ++reinvites;
        return reinvites >= 2;
    })) << Diagnostics();

    view->OnHelpMe();
    ASSERT_TRUE(Await([&] {
        const auto shown = panel->GetCurrentCall();
        return shown != incoming && shown != nullptr && shown->GetState() == State::kConnected;
    })) << Diagnostics();
    EXPECT_NE(ReadAll(helpTrace).find("INVITE sip:900@127.0.0.1:"), std::string::npos)
        << Diagnostics();
    // The program's own call says nothing about itself.
    EXPECT_EQ(panel->GetInformationText()->GetLabel(), "");

    panel->Hangup();
    // The peers end once the BYE went, which the loop sends.
    ASSERT_TRUE(Await([&] { return !helpDesk->IsRunning(); })) << Diagnostics();
    EXPECT_EQ(helpDesk->Wait(1s), 0) << Diagnostics();
    ASSERT_TRUE(Await([&] { return panel->GetCurrentCall() == incoming; })) << Diagnostics();
    EXPECT_TRUE(panel->IsShowingCall());
    EXPECT_EQ(panel->GetInformationText()->GetLabel(),
              "Call information: Invoice 4711, second reminder");

    panel->Hangup();
    ASSERT_TRUE(Await([&] { return !caller->IsRunning(); })) << Diagnostics();
    EXPECT_EQ(caller->Wait(1s), 0) << Diagnostics();
    EXPECT_TRUE(Await([&] { return !panel->IsShowingCall(); })) << Diagnostics();
    EXPECT_FALSE(view->GetHelpButton()->IsEnabled());
}

}  // namespace
