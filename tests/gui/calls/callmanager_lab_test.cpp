// Where the user's calls run, over the account's own services: the engine without windows signed
// in to the lab and its registrar. A call on this computer reaches a SIPp callee through the
// registrar, and the callee answers only the Request-URI the call's options make; a call with
// the desk phone or the mobile goes to the lab's click-to-call or call control, which journal
// the request.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "calls/callmanager.h"
#include "cardtexts.h"
#include "engine/account/useraccount.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/settingschangeset.h"
#include "engine/media/replacecallinfo.h"
#include "headlessphone.h"
#include "platform/linux/glibeventloop.h"
#include "presence/iziruderitem.h"
#include "presence/iziruderitemmember.h"
#include "presence/zirudermanager.h"
#include "sipstack/message/nameaddr.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/sippserver.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;
using mdl::ILocalCallChannel;
using Journal = testsupport::LabServerProcess::JournalEntry;

// `text` with its %XX escapes decoded, as a server reads a query value.
std::string Unescaped(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            plain += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

// The value of `name` in a query ("a=1&b=2"), decoded.
std::string QueryValue(const std::string& query, const std::string& name) {
    std::istringstream pairs(query);
    for (std::string pair; std::getline(pairs, pair, '&');)
        if (pair.starts_with(name + "=")) return Unescaped(pair.substr(name.size() + 1));
    return {};
}

// Whether the request carries the account's credentials or a ticket of its own.
bool Authorized(const Journal& entry) {
    if (!QueryValue(entry.query, "t").empty()) return true;
    for (const auto& [name, value] : entry.headers)
        if (name == "authorization" || name == "Authorization") return true;
    return false;
}

class CallManagerLabTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(alice->SignIn(why)) << why << "\n" << registrar.Process().LogTail();
    }
    void TearDown() override {
        // A failure notice owns itself: it goes before the list that shows it.
        for (mdl::IZiruDerItem* card : cards->GetItems()) card->RequestClose();
    }

    void SetCallControl(bool on) {
        mdl::SettingsChangeSet changes(*alice->Account().GetSettingsManager(), 0);
        changes.SetInt(L"/general/enable-call-control", on ? 1 : 0);
    }

    // A SIPp callee on its own port that answers only a request line "INVITE `uri` SIP/2.0"
    // (`uri` a regular expression with "@PORT@" for its port); its SIP address.
    std::string StartCallee(const std::string& uri) {
        const std::uint16_t port = testsupport::FreeLoopbackPort();
        std::string pattern = uri;
        pattern.replace(pattern.find("@PORT@"), 6, std::to_string(port));
        const auto scenario = dir.Path() / ("callee-" + std::to_string(port) + ".xml");
        testsupport::WriteFilledScenario(SIPP_SCENARIO_DIR "/invite_request_uri_uas.xml",
                                         {{"URI", pattern}}, scenario);
        calleeTrace = dir.Path() / ("callee-" + std::to_string(port) + ".messages");
        callee = testsupport::StartSippServer(
            scenario, dir.Path(), port,
            {"-timeout", "60s", "-trace_msg", "-message_file", calleeTrace.string()});
        return "<sip:callee@127.0.0.1:" + std::to_string(port) + ";transport=tcp>";
    }
    std::string CalleeTrace() const {
        std::ifstream in(calleeTrace);
        std::stringstream read;
        read << in.rdbuf();
        return read.str();
    }

    // The call of the local call manager that is not among `before`.
    std::shared_ptr<ILocalCallChannel> NewCall(
        const std::vector<std::shared_ptr<ILocalCallChannel>>& before) {
        for (const auto& call : alice->CallManager().GetCalls())
            if (std::find(before.begin(), before.end(), call) == before.end()) return call;
        return nullptr;
    }

    // The lab's request under `path` that carries the account's credentials (an
    // unauthenticated first try is challenged), once it came.
    std::optional<Journal> AwaitAuthorized(const std::string& path) {
        std::optional<Journal> found;
        alice->Await(
            [&] {
                for (const Journal& entry : lab.JournalEntriesUnder(path))
                    if (Authorized(entry)) found = entry;
                return found.has_value();
            },
            30s);
        return found;
    }

    std::string Diagnostics() {
        return (callee ? callee->LogTail() : std::string()) + "\n" + CalleeTrace() + "\n" +
               registrar.Process().LogTail(10);
    }

    orlisk::GlibEventLoop loop;
    testsupport::TempDir dir;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    std::unique_ptr<e2e::HeadlessPhone> alice =
        std::make_unique<e2e::HeadlessPhone>(loop, lab, registrar, e2e::HeadlessPhone::Options{});
    std::unique_ptr<testsupport::ChildProcess> callee;
    std::filesystem::path calleeTrace;
    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
    std::unique_ptr<mdl::CallManager> manager =
        std::make_unique<mdl::CallManager>(mdl::CallManager::Services{
            .settings = alice->Account().GetSettingsManager(),
            .localCalls = [this] { return &alice->CallManager(); },
            .myCalls = [this] { return alice->Account().GetMyCallsManager(); },
            .callControl = [this] { return alice->Account().GetCallControlManager(); },
            .remoteSettings = [this]() -> std::shared_ptr<const mdl::IRemoteSettings> {
                return alice->Account().GetRemoteSettingsManager()->GetRemoteSettings();
            },
            .cards = cards,
            .notices = nullptr,
        });
};

// The device chosen, the call-control switch, the lab's answer places and a dialog to replace
// decide the road; the role, diversion bypass and intrusion chosen for the call travel on it.
TEST_F(CallManagerLabTest, EachRoadCarriesTheChosenOptionsToItsPeer) {
    struct Case {
        const char* name;
        const wchar_t* device;
        bool callControl;
        bool fromLogItem;  // called as a log item calls; else as the Call button places a call
        bool replace;
        std::wstring role;
        bool intrude;
        // The callee's Request-URI parameters after "transport=tcp"; null: no call runs here.
        const char* uriParameters;
        // Where the lab took the call (click-to-call or call control); null: nowhere.
        const char* labPath;
        std::vector<std::wstring> cards;
    };
    const Case cases[] = {
        {"ThisComputer",
         L"soft",
         true,
         false,
         false,
         L"sales",
         true,
         ";call-with-role=sales;diversion-bypass=true;intrusion=true",
         nullptr,
         {}},
        {"NoChoiceFromALogItem",
         L"",
         false,
         true,
         false,
         L"a;intrusion=true",
         false,
         ";call-with-role=a%3Bintrusion%3Dtrue;diversion-bypass=true",
         nullptr,
         {}},
        {"ReplacingADialog",
         L"soft",
         false,
         false,
         true,
         L"Süd>?",
         false,
         ";call-with-role=S%C3%BCd%3E%3F;diversion-bypass=true",
         nullptr,
         {}},
        {"DeskPhone",
         L"desktop",
         false,
         false,
         false,
         L"sales",
         false,
         nullptr,
         "/api/click-to-call",
         {L"Calling with Desk phone"}},
        {"MobileWithoutAnswerPlaceType",
         L"mobile",
         false,
         true,
         false,
         L"sales",
         false,
         nullptr,
         "/api/click-to-call",
         {}},
        {"DeskPhoneReplacesNothing",
         L"desktop",
         false,
         false,
         true,
         L"sales",
         false,
         nullptr,
         nullptr,
         {}},
        {"DeskPhoneUnderCallControl",
         L"desktop",
         true,
         false,
         false,
         L"sales",
         false,
         nullptr,
         "/api/call/remote/",
         {}},
    };
    mdl::ReplaceCallInfo dialog;
    dialog.callId = "picked-7@lab.test";
    dialog.toTag = "desk-1";
    dialog.fromTag = "far-2";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous calling card has gone; the previous call may still be listed.
        ASSERT_TRUE(alice->Await([&] { return cards->GetItems().empty(); }, 20s));
        lab.ClearJournal();
        SetCallControl(c.callControl);
        const std::string target =
            c.uriParameters ? StartCallee("sip:callee@127\\.0\\.0\\.1:@PORT@;transport=tcp" +
                                          std::string(c.uriParameters))
                            : "<sip:callee@127.0.0.1:5099;transport=tcp>";
        mdl::CallOptions& options = *manager->GetCallOptions();
        options.device = c.device;
        options.role = c.role;
        options.bypassDiversion = true;
        options.intrude = c.intrude;

        const auto before = alice->CallManager().GetCalls();
        if (c.fromLogItem)
            manager->CallAddress(sip::NameAddr(target));
        else
            manager->PlaceCall(sip::NameAddr(target), nullptr, c.replace ? &dialog : nullptr, true);
        EXPECT_EQ(calltest::CardTexts(*cards), c.cards);

        const auto call = NewCall(before);
        ASSERT_EQ(call != nullptr, c.uriParameters != nullptr);
        if (call) {
            ASSERT_TRUE(alice->Await(
                [&] { return call->GetState() == ILocalCallChannel::kConnected; }, 30s))
                << Diagnostics();
            // A call on this computer takes the options; the next call starts without them.
            EXPECT_TRUE(options.role.empty());
            EXPECT_FALSE(options.bypassDiversion || options.intrude);
            const bool replaces = CalleeTrace().find(
                                      "Replaces: picked-7@lab.test;to-tag=desk-1;"
                                      "from-tag=far-2") != std::string::npos;
            EXPECT_EQ(replaces, c.replace) << CalleeTrace();
            call->HangupClick();
            EXPECT_TRUE(alice->Await([&] { return !callee->IsRunning(); }, 20s)) << Diagnostics();
            EXPECT_EQ(callee->Wait(1s), 0) << Diagnostics();
        }

        if (c.labPath == nullptr) {
            alice->Talk(500ms);
            EXPECT_TRUE(lab.JournalEntriesUnder("/api/click-to-call").empty());
            EXPECT_TRUE(lab.JournalEntriesUnder("/api/call/remote/").empty());
            continue;
        }
        const auto request = AwaitAuthorized(c.labPath);
        ASSERT_TRUE(request.has_value()) << lab.Journal();
        // The server is given the options as parameters of the number.
        const std::string called =
            "sip:callee@127.0.0.1:5099;transport=tcp;call-with-role=sales;diversion-bypass=true";
        if (std::string(c.labPath) == "/api/click-to-call") {
            EXPECT_EQ(request->method, "GET");
            EXPECT_EQ(QueryValue(request->query, "called"), called) << request->query;
            const std::string place = std::wstring(c.device) == L"desktop"
                                          ? "sip:alice-desk@" + lab.Domain() + ";aptype=desktop"
                                          : "sip:alice-mobile@" + lab.Domain();
            EXPECT_EQ(QueryValue(request->query, "phonenum"), place) << request->query;
        } else {
            EXPECT_EQ(request->method, "POST");
            EXPECT_TRUE(request->path.ends_with("/desktop/call")) << request->path;
            EXPECT_EQ(QueryValue(request->query, "destination"), "callee@127.0.0.1")
                << request->query;
        }
        // The server took it: no failure notice.
        alice->Talk(500ms);
        EXPECT_EQ(calltest::CardTexts(*cards), c.cards);
    }
}

// A number dialled the moment the previous call has ended for good, while that call still waits
// for its turn to leave the call list, goes out.
TEST_F(CallManagerLabTest, ACallPlacedAsThePreviousOneLeavesTheListGoesOut) {
    const std::string anyCallee = "sip:callee@127\\.0\\.0\\.1:@PORT@;transport=tcp";
    // Both callees run before the first call ends: nothing turns the loop in between.
    const std::string next = StartCallee(anyCallee);
    const std::unique_ptr<testsupport::ChildProcess> nextCallee = std::move(callee);
    const std::string first = StartCallee(anyCallee);
    manager->PlaceCall(sip::NameAddr(first), nullptr, nullptr, true);
    const auto ended = NewCall({});
    ASSERT_NE(ended, nullptr);
    ASSERT_TRUE(
        alice->Await([&] { return ended->GetState() == ILocalCallChannel::kConnected; }, 30s))
        << Diagnostics();
    bool stopped = false;
    const auto stop = ended->ConnectOnStopped([&] { stopped = true; });
    ended->HangupClick();
    ASSERT_TRUE(alice->Await([&] { return stopped; }, 20s)) << Diagnostics();
    ASSERT_EQ(alice->CallManager().GetCalls(),
              std::vector<std::shared_ptr<ILocalCallChannel>>{ended})
        << "the ended call has already left the list";

    manager->PlaceCall(sip::NameAddr(next), nullptr, nullptr, true);
    const auto call = NewCall({ended});
    ASSERT_NE(call, nullptr) << "the call was refused";
    EXPECT_EQ(calltest::CardTexts(*cards), std::vector<std::wstring>{});
    ASSERT_TRUE(
        alice->Await([&] { return call->GetState() == ILocalCallChannel::kConnected; }, 30s))
        << nextCallee->LogTail();
    call->HangupClick();
    EXPECT_TRUE(alice->Await([&] { return !nextCallee->IsRunning(); }, 20s))
        << nextCallee->LogTail();
    EXPECT_EQ(nextCallee->Wait(1s), 0) << nextCallee->LogTail();
}

// The lab refuses a click-to-call request: the calling card turns into the failure notice,
// whose "more..." can be clicked for the server's answer.
TEST_F(CallManagerLabTest, ARefusedClickToCallShowsTheFailureNotice) {
    lab.ArmFault(R"({"path": "/api/click-to-call", "status": 403, "times": 5})");
    manager->GetCallOptions()->device = L"desktop";
    manager->PlaceCall(sip::NameAddr("sip:bob@" + lab.Domain()), nullptr, nullptr, true);
    EXPECT_EQ(calltest::CardTexts(*cards), std::vector<std::wstring>{L"Calling with Desk phone"});
    ASSERT_TRUE(alice->Await(
        [&] {
            return calltest::CardTexts(*cards) ==
                   std::vector<std::wstring>{L"!Failed to setup the call|more..."};
        },
        30s))
        << lab.Journal();
    const auto members = cards->GetItems().front()->GetMembers();
    EXPECT_EQ(members.back()->GetClickMode(), mdl::ZiruDerClickMode::Click);
    EXPECT_FALSE(lab.JournalEntriesUnder("/api/click-to-call").empty());
}

}  // namespace
