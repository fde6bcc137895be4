// The ACD bar over the calls of an account signed in to the lab and its registrar: a SIPp caller
// reaches the agent through the registrar with a help address and a diversion, the in-call panel
// answers it, and "Help Me" places a real call that a SIPp answerer at the help address takes;
// calls of the agent's own to baresip phones show connected before held, and "Call Options"
// holds and resumes them at baresip, which hears nothing through the hold, while the agent hears
// silence and then baresip's tone again. Writes acd-incall-*.png.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/stattext.h>

#include <boost/make_shared.hpp>

#include "baresipphone.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/settingschangeset.h"
#include "engine/core/useraccountevent.h"
#include "headlessphone.h"
#include "kit/guienvironment.h"
#include "kit/menudriver.h"
#include "mainview/viewkit.h"
#include "platform/linux/glibeventloop.h"
#include "presence/ziruderitem.h"
#include "presence/zirudermanager.h"
#include "sipstack/message/nameaddr.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/programwindows.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "toneanalysis.h"
#include "toolkit/linkbutton.h"
#include "toolkit/menucontent.h"
#include "views/acdview.h"
#include "views/activecallpanel.h"
#include "views/menuids.h"

namespace {

using namespace std::chrono_literals;
using State = mdl::ILocalCallChannel::State;
using CallPtr = std::shared_ptr<mdl::ILocalCallChannel>;

constexpr double kAgentTone = 600;
constexpr double kBaresipTone = 440;
// Half the tones' RMS must arrive.
constexpr double kHeardToneRms = 0.5 * 10000 / 1.41421356;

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

    // A SIPp caller that plays `scenario` (a file of tests/sipp, its placeholders filled from
    // `fill`) to alice through the registrar; `more` arguments follow SIPp's usual ones.
    void StartCaller(const std::string& scenario, const std::map<std::string, std::string>& fill,
                     const std::vector<std::string>& more = {}) {
        const auto filled = dir.Path() / "caller.xml";
        testsupport::WriteFilledScenario(SIPP_SCENARIO_DIR "/" + scenario, fill, filled);
        std::vector<std::string> argv = testsupport::SippClientArguments(
            filled, registrar.TcpPort(), "alice", registrar.Domain(), 60s);
        callerTrace = dir.Path() / "caller.messages";
        argv.insert(argv.end(), {"-trace_msg", "-message_file", callerTrace.string()});
        argv.insert(argv.end(), more.begin(), more.end());
        caller = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = argv, .workingDirectory = dir.Path(), .logFile = dir.Path() / "caller.log"});
    }

    // A baresip phone of the lab that answers at once; plain RTP, as alice offers it here.
    std::unique_ptr<e2e::BaresipPhone> StartBaresip(const std::string& user) {
        return std::make_unique<e2e::BaresipPhone>(
            registrar, e2e::BaresipPhone::Options{.user = user,
                                                  .password = user + "-secret",
                                                  .toneHz = kBaresipTone,
                                                  .srtpMandatory = false});
    }

    // A call of alice's own to `phone`, the other calls held first; once it is connected.
    CallPtr CallAndAwaitConnected(const e2e::BaresipPhone& phone) {
        CallPtr call = alice->CallManager().CreateOutgoing(sip::NameAddr(phone.Aor()), true);
        EXPECT_NE(call, nullptr);
        if (call == nullptr) return call;
        EXPECT_TRUE(Await([&] { return call->GetState() == State::kConnected; }))
            << phone.LogTail() << registrar.Process().LogTail(10);
        return call;
    }

    // A click on `window` where it shows, as the agent's.
    void Click(wxWindow* window) { ASSERT_TRUE(guitest::Click(window)); }

    // Opens "Call Options" with a click and picks the entry `label` with the keys (Down passes
    // over disabled entries, Enter picks); the entries the menu showed. A screenshot of the open
    // menu goes to `shot` unless it is empty.
    std::vector<guitest::MenuDriver::Item> ChooseCallOption(const std::wstring& label,
                                                            const std::string& shot = {}) {
        gui::ActiveCallPanel* panel = view->GetActiveCallPanel();
        int downs = 0;
        for (const gui::MenuContent& entry : panel->GetCallOptionsMenu()) {
            downs += entry.enabled ? 1 : 0;
            if (entry.text == label) break;
        }
        guitest::MenuDriver driver(panel->GetOptionsLink(), downs);
        if (!shot.empty()) {
            driver.WhileOpen([&] {
                EXPECT_TRUE(
                    guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / shot));
            });
        }
        Click(panel->GetOptionsLink());
        EXPECT_TRUE(guitest::PumpUntil([&] { return driver.Opened() && !driver.Items().empty(); }));
        return driver.Items();
    }

    void Shot(const std::string& name) {
        guitest::AwaitPainted();
        EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / name));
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

    StartCaller(
        "acd_caller_uac.xml",
        {{"HEADERS", "      Orlisk-ACD-Support: " + help +
                         "\n      Diversion: \"Carol Queue\" <sip:carol@" + registrar.Domain() +
                         ">;reason=unconditional\n      Subject: Invoice 4711, second "
                         "reminder\n"}});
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

// Two calls of the agent's own to baresip phones: the first, held for the second, is listed
// first, yet the connected one shows. A caller who rings takes the panel over with its help
// address whatever the other calls do, and its giving up brings back the connected call, not the
// held one; once that ends by "Hangup" the held call shows, and "Call Options" resumes it.
TEST_F(AcdRealCallsTest, TheConnectedCallShowsBeforeTheHeldOneAndARingingCallerTakesOverMeanwhile) {
    const auto bob = StartBaresip("bob");
    const auto carol = StartBaresip("carol");
    const CallPtr held = CallAndAwaitConnected(*bob);
    const CallPtr connected = CallAndAwaitConnected(*carol);
    ASSERT_TRUE(held && connected);
    ASSERT_TRUE(Await([&] { return held->GetState() == State::kOnHold; })) << bob->LogTail();
    ASSERT_EQ(alice->CallManager().GetCalls().front(), held);

    StartView();
    gui::ActiveCallPanel* panel = view->GetActiveCallPanel();
    EXPECT_EQ(panel->GetCurrentCall(), connected);
    EXPECT_TRUE(panel->IsShowingCall());
    EXPECT_EQ(panel->GetStateText()->GetLabel(), connected->GetStateText());
    EXPECT_FALSE(panel->GetAnswerLink()->IsEnabled());
    EXPECT_TRUE(panel->GetHangupLink()->IsEnabled());
    EXPECT_FALSE(view->GetHelpButton()->IsEnabled());
    Shot("acd-incall-connected-before-held.png");

    // Each call the panel takes, with whether "Help Me" could reach anyone for it.
    std::vector<std::pair<CallPtr, bool>> taken;
    const boost::signals2::scoped_connection watch = panel->ConnectHelpAvailable(
        [&](bool help) { taken.emplace_back(panel->GetCurrentCall(), help); });
    // It rings for three seconds, then cancels.
    StartCaller("invite_caller_cancel_uac.xml",
                {{"FROM", "\"Queue caller\" <sip:caller@" + registrar.Domain() + ">"},
                 {"HEADER", "Orlisk-ACD-Support: <sip:900@" + registrar.Domain() + ">"}},
                {"-d", "3000"});
    ASSERT_TRUE(Await([&] {
        const CallPtr shown = panel->GetCurrentCall();
        return shown != connected && shown != nullptr && shown->GetState() == State::kRinging;
    })) << Diagnostics();
    const CallPtr ringing = panel->GetCurrentCall();
    EXPECT_TRUE(panel->GetAnswerLink()->IsEnabled());
    EXPECT_TRUE(panel->GetHangupLink()->IsEnabled());
    EXPECT_TRUE(view->GetHelpButton()->IsEnabled());
    EXPECT_EQ(connected->GetState(), State::kConnected) << "a ringing call holds nobody";
    Shot("acd-incall-ringing-caller.png");

    ASSERT_TRUE(Await([&] { return !caller->IsRunning(); })) << Diagnostics();
    EXPECT_EQ(caller->Wait(1s), 0) << Diagnostics();
    ASSERT_TRUE(Await([&] { return panel->GetCurrentCall() == connected; })) << Diagnostics();
    EXPECT_EQ(taken, (std::vector<std::pair<CallPtr, bool>>{{ringing, true}, {connected, false}}));
    EXPECT_FALSE(view->GetHelpButton()->IsEnabled());
    EXPECT_FALSE(panel->GetAnswerLink()->IsEnabled());

    Click(panel->GetHangupLink());
    ASSERT_TRUE(Await([&] { return panel->GetCurrentCall() == held; })) << carol->LogTail();
    EXPECT_TRUE(Await([&] { return carol->LogHas("session closed"); })) << carol->LogTail();
    EXPECT_EQ(panel->GetStateText()->GetLabel(), held->GetStateText());
    Shot("acd-incall-held-after-end.png");

    const auto offered = ChooseCallOption(L"Resume", "acd-incall-call-options-resume.png");
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(offered[0].label, "Start Record");
    EXPECT_FALSE(offered[0].enabled) << "a held call is not recorded";
    EXPECT_EQ(offered[1].label, "Resume");
    EXPECT_TRUE(offered[1].enabled);
    EXPECT_EQ(offered[2].label, "Park");
    ASSERT_TRUE(Await([&] { return held->GetState() == State::kConnected; })) << bob->LogTail();
    EXPECT_EQ(panel->GetCurrentCall(), held);
    EXPECT_EQ(panel->GetStateText()->GetLabel(), held->GetStateText());

    Click(panel->GetHangupLink());
    EXPECT_TRUE(Await([&] { return !panel->IsShowingCall(); })) << bob->LogTail();
}

// The status cards and the in-call panel share the bar's middle in halves whoever calls: a
// caller's long name is shortened within the panel's half instead of pushing the cards aside,
// and the links stay in view.
TEST_F(AcdRealCallsTest, TheCardsKeepTheirHalfOfTheBarWhateverTheCallersName) {
    mdl::ZiruDerItem card(registry, mdl::ZiruDerItemType::Notice, mdl::ZiruDerCloseMode::Default);
    card.AddTextMember(L"Queue Sales: 3 callers waiting");
    card.Publish();
    StartView();
    gui::ActiveCallPanel* panel = view->GetActiveCallPanel();
    wxWindow* list = wxWindow::FindWindowByName("ZiruDerWindow", view);
    ASSERT_NE(list, nullptr);
    wxWindow* cards = list->GetParent();

    struct Case {
        std::string name;
        std::string shot;
    };
    for (const Case& c :
         {Case{"Ann", ""},
          Case{"Maximiliane Konstantinopoulou-Wertheimer of Sales Escalations and Complaints",
               "acd-incall-long-caller.png"}}) {
        SCOPED_TRACE(c.name);
        StartCaller("invite_caller_cancel_uac.xml",
                    {{"FROM", "\"" + c.name + "\" <sip:caller@" + registrar.Domain() + ">"},
                     {"HEADER", "Subject: queue call"}},
                    {"-d", "3000"});
        ASSERT_TRUE(Await([&] {
            return panel->IsShowingCall() &&
                   panel->GetCallerText()->GetLabel().utf8_string().starts_with(c.name);
        })) << Diagnostics();
        guitest::Settle();
        EXPECT_NEAR(cards->GetSize().x, panel->GetSize().x, 2)
            << "cards " << cards->GetSize().x << ", in-call panel " << panel->GetSize().x;
        EXPECT_LE(panel->GetOptionsLink()->GetRect().GetRight(), panel->GetClientSize().x);
        EXPECT_LE(panel->GetCallerText()->GetRect().GetRight(),
                  panel->GetStateText()->GetRect().GetLeft());
        if (!c.shot.empty()) Shot(c.shot);
        ASSERT_TRUE(Await([&] { return !caller->IsRunning(); })) << Diagnostics();
        EXPECT_EQ(caller->Wait(1s), 0) << Diagnostics();
        ASSERT_TRUE(Await([&] { return !panel->IsShowingCall(); })) << Diagnostics();
    }
}

// Hold and Resume picked from "Call Options" with the pointer and keys reach baresip: it hears
// the agent's tone until the hold and nothing through it, and the agent hears baresip's tone
// before and after a silence as long as the hold.
// The Call menu's commands are offered while a call of the agent's runs, and only then; the
// options of the next call stay offered throughout.
TEST_F(AcdRealCallsTest, TheCallMenuActsOnlyWhileThereIsACall) {
    services.FireAccountEvent(mdl::UserAccountEvent::kRegistered);
    StartView();
    const auto enabled = [this](int id) { return view->GetMenuBar()->FindItem(id)->IsEnabled(); };
    using namespace gui::menuid;
    const int commands[] = {kAnswer, kHangup, kTransfer, kHold, kPark, kRequeue};
    for (const int id : commands) EXPECT_FALSE(enabled(id)) << "no call, item " << id;
    EXPECT_TRUE(enabled(kIntrude));

    const auto bob = StartBaresip("bob");
    CallPtr call = CallAndAwaitConnected(*bob);
    ASSERT_NE(call, nullptr);
    for (const int id : commands) EXPECT_TRUE(enabled(id)) << "a call, item " << id;
    view->Raise();
    ASSERT_TRUE(guitest::PressKey(view, 'c', wxMOD_ALT));
    ASSERT_TRUE(guitest::PumpUntil(testsupport::MenuOpen)) << "Alt+C opened no menu";
    Shot("acd-call-menu-with-a-call.png");
    EXPECT_TRUE(guitest::PressKey(view, WXK_ESCAPE));
    EXPECT_TRUE(guitest::PumpUntil([] { return !testsupport::MenuOpen(); }))
        << "Escape left the menu open";

    call->Hangup();
    // The call ends a moment after its state says so, when the manager lets it go.
    ASSERT_TRUE(Await([&] { return alice->CallManager().GetCallsCount() == 0; })) << bob->LogTail();
    for (const int id : commands) EXPECT_FALSE(enabled(id)) << "the call ended, item " << id;
    EXPECT_TRUE(enabled(kIntrude));
}

TEST_F(AcdRealCallsTest, HoldAndResumeFromCallOptionsSilenceBaresipAndBringTheToneBack) {
    using Clock = std::chrono::steady_clock;
    const auto bob = StartBaresip("bob");
    CallPtr call = CallAndAwaitConnected(*bob);
    ASSERT_NE(call, nullptr);
    const Clock::time_point connectedAt = Clock::now();
    StartView();
    gui::ActiveCallPanel* panel = view->GetActiveCallPanel();
    ASSERT_EQ(panel->GetCurrentCall(), call);
    alice->Talk(3s);

    struct Step {
        const wchar_t* offered;
        State reached;
        std::string shot;
    };
    std::vector<Clock::time_point> reachedAt;
    for (const Step& step : {Step{L"Hold", State::kOnHold, "acd-incall-call-options-hold.png"},
                             Step{L"Resume", State::kConnected, ""}}) {
        SCOPED_TRACE(wxString(step.offered).utf8_string());
        const auto offered = ChooseCallOption(step.offered, step.shot);
        ASSERT_EQ(offered.size(), 3u);
        EXPECT_EQ(offered[1].label, step.offered);
        EXPECT_TRUE(offered[1].enabled);
        ASSERT_TRUE(Await([&] { return call->GetState() == step.reached; }))
            << "state " << call->GetState() << "\n"
            << bob->LogTail();
        reachedAt.push_back(Clock::now());
        EXPECT_EQ(panel->GetStateText()->GetLabel(), call->GetStateText());
        alice->Talk(4s);
    }
    Click(panel->GetHangupLink());
    ASSERT_TRUE(Await([&] { return call->GetState() == State::kTerminated; })) << bob->LogTail();
    EXPECT_TRUE(Await([&] { return !panel->IsShowingCall(); }));
    call.reset();
    ASSERT_TRUE(alice->EndAudio());
    bob->Stop();

    // The agent's recording: baresip's tone, a silence of the hold's length (a stalled quarter
    // second on a loaded machine allowed for), the tone again.
    const std::string heard =
        voetest::ToneTimeline(alice->Recording(), kBaresipTone, kHeardToneRms);
    std::smatch parts;
    ASSERT_TRUE(std::regex_search(heard, parts, std::regex("^(.*?#)\\.{8,}(.*)$"))) << heard;
    EXPECT_GE(std::count(parts[1].first, parts[1].second, '#'), 4) << heard;
    EXPECT_GE(std::count(parts[2].first, parts[2].second, '#'), 8) << heard;

    // baresip writes what it decodes as it arrives: the agent's tone up to the hold and none
    // through it (audio sent on while held would add the hold's seconds). It takes both
    // re-INVITEs.
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const double beforeHold = seconds(reachedAt[0] - connectedAt);
    const double held = seconds(reachedAt[1] - reachedAt[0]);
    const auto dumps = bob->Dumps();
    ASSERT_FALSE(dumps.empty()) << bob->LogTail();
    const std::string decoded = voetest::ToneTimeline(dumps.front(), kAgentTone, kHeardToneRms);
    EXPECT_TRUE(std::regex_search(decoded, std::regex("#{4,}\\.{0,2}$"))) << decoded;
    const double toneSeconds = std::count(decoded.begin(), decoded.end(), '#') / 4.0;
    EXPECT_LT(toneSeconds, beforeHold + held / 2)
        << decoded << " (" << beforeHold << " s before the hold, held " << held << " s)";
    std::size_t reinvites = 0;
    const std::string log = bob->LogTail(1000);
    for (auto at = log.find("got re-INVITE"); at != std::string::npos;
         at = log.find("got re-INVITE", at + 1))
        ++reinvites;
    EXPECT_EQ(reinvites, 2u) << bob->LogTail();
}

}  // namespace
