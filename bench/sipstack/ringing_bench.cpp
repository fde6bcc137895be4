// How fast an incoming call rings: INVITE received to 180 Ringing sent, as the caller sees it
// on the wire (SIPp's message trace times INVITE sent to 180 received over loopback TCP),
// median and 95th percentile. Measured in the same run for this client (the whole stack with the
// call-session layer; the engine lets every call ring, so the stack thread sends its 183 and 180
// at once and the new-call listener's own 180 adds nothing) and for baresip as the callee, side by
// side; ours must not be worse.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sip_manager/ua/appdialogsetfactory.h"
#include "sip_manager/ua/invitesessionhandler.h"
#include "sip_manager/ua/isipengine.h"
#include "sip_manager/ua/session.h"
#include "sip_manager/ua/sessionfactory.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/transport/security.h"
#include "sipstack/transport/sipstack.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/runcommand.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "support/waituntil.h"

namespace {

using namespace std::chrono_literals;

constexpr int kCalls = 200;

struct Figures {
    double median = 0;
    double p95 = 0;
};

// Seconds since midnight of a SIPp trace header "----...---- 2026-12-13 17:19:26.876753".
double TraceTime(const std::string& line) {
    const auto space = line.rfind(' ');
    const std::string clock = line.substr(space + 1);
    return std::stod(clock.substr(0, 2)) * 3600 + std::stod(clock.substr(3, 2)) * 60 +
           std::stod(clock.substr(6));
}

// INVITE sent to first 180 received, per call, from SIPp's message trace (-trace_msg), whose
// time stamps have microseconds (its response-time figures only whole milliseconds).
std::optional<Figures> ReadTrace(const std::filesystem::path& dir) {
    std::map<std::string, double> invited;
    std::map<std::string, double> rang;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().find("_messages.log") == std::string::npos) {
            continue;
        }
        std::ifstream in(entry.path());
        std::string line;
        double at = 0;
        bool sent = false;
        std::string startLine;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (line.rfind("-----", 0) == 0) {
                at = TraceTime(line);
                startLine.clear();
                sent = false;
            } else if (line.find("message sent") != std::string::npos) {
                sent = true;
            } else if (startLine.empty() &&
                       (line.rfind("INVITE ", 0) == 0 || line.rfind("SIP/2.0 ", 0) == 0)) {
                startLine = line;
            } else if (line.rfind("Call-ID:", 0) == 0 && !startLine.empty()) {
                const std::string callId = line.substr(8);
                if (sent && startLine.rfind("INVITE ", 0) == 0) {
                    invited.emplace(callId, at);
                } else if (!sent && startLine.rfind("SIP/2.0 180", 0) == 0) {
                    rang.emplace(callId, at);
                }
            }
        }
    }
    std::vector<double> times;
    for (const auto& [callId, ringAt] : rang) {
        auto invite = invited.find(callId);
        if (invite != invited.end()) {
            times.push_back((ringAt - invite->second) * 1000.0);
        }
    }
    if (times.size() < kCalls) {
        return std::nullopt;
    }
    std::sort(times.begin(), times.end());
    return Figures{times[times.size() / 2], times[times.size() * 95 / 100]};
}

bool Listening(std::uint16_t port) {
    const std::string listening = "127.0.0.1:" + std::to_string(port) + " ";
    return testsupport::WaitUntil(
        [&] {
            return testsupport::RunCommand({"ss", "-ltnH"}).output.find(listening) !=
                   std::string::npos;
        },
        10s);
}

// SIPp with one of the timing scenarios, writing its response times into `dir`.
std::unique_ptr<testsupport::ChildProcess> StartSipp(const testsupport::TempDir& dir,
                                                     const std::string& scenario,
                                                     std::vector<std::string> extra) {
    std::vector<std::string> argv = {
        "sipp",      "-sf",        std::string(SIPP_SCENARIO_DIR "/") + scenario,
        "-t",        "t1",         "-i",
        "127.0.0.1", "-m",         std::to_string(kCalls),
        "-nostdin",  "-trace_msg", "-timeout",
        "120s"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
        .argv = argv, .workingDirectory = dir.Path(), .logFile = dir.Path() / "sipp.log"});
}

// The engine of one signed-in account that every incoming call is addressed to; every call may
// ring at once, so the stack thread rings it with a snapshot of the account's profile.
class OneAccount : public mdl::ISipEngine {
public:
    std::shared_ptr<sip::UserProfile> FindUserProfile(const sip::SipMessage&) override {
        return account;
    }
    std::shared_ptr<const sip::UserProfile> RingingProfile(const sip::SipMessage&) override {
        return ringing;
    }
    std::shared_ptr<sip::UserProfile> account = std::make_shared<sip::UserProfile>();
    // Taken once the account is set up, before the stack thread runs.
    std::shared_ptr<const sip::UserProfile> ringing;
};

// This client as the user agent wires it, ringing at once on every new call.
std::optional<Figures> MeasureOurs() {
    testsupport::TempDir dir;
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    auto sipp = StartSipp(dir, "register_invite_ringing_uac.xml", {"-p", std::to_string(port)});
    if (!Listening(port)) {
        return std::nullopt;
    }
    testsupport::VirtualEventLoop gui;
    OneAccount engine;
    engine.account->setDefaultFrom(sip::NameAddr("sip:alice@lab.test"));
    engine.account->setClientOutboundEnabled(true);
    engine.account->setRegId(1);
    engine.account->setOutboundProxy(
        sip::Uri("sip:127.0.0.1:" + std::to_string(port) + ";transport=tcp"));
    engine.ringing = std::make_shared<const sip::UserProfile>(*engine.account);
    sip::SipStackOptions options;
    options.dns.nameServers = [] { return std::string("127.0.0.1:9"); };
    auto stack = std::make_unique<mdl::UserAgentStack>(std::make_unique<sip::Security>(), options);
    stack->GetStack().addTransport(sip::TransportType::TCP, 5060, sip::IpVersion::V4);
    sip::DialogUsageManager& dum = stack->GetDum();
    dum.setAppDialogSetFactory(std::make_unique<mdl::AppDialogSetFactory>(engine));
    mdl::SessionFactory factory(engine, &dum);
    mdl::InviteSessionHandler handler(factory, &dum);
    dum.setInviteSessionHandler(&handler);
    int ended = 0;
    std::vector<std::shared_ptr<mdl::Session>> calls;
    factory.ConnectNewSession([&](const sip::SipMessage&, std::shared_ptr<mdl::Session> s) {
        calls.push_back(s);
        s->SignalTerminated.connect([&ended](auto, const sip::SipMessage*) { ++ended; });
        s->Provisional(180);
    });
    stack->Run();
    // Each REGISTER starts one call of the scenario.
    for (int i = 0; i < kCalls; ++i) {
        sip::DialogUsageManager::RegistrationOptions registration;
        registration.target = engine.account->getDefaultFrom();
        registration.userProfile = engine.account;
        dum.send(dum.makeRegistration(std::move(registration)));
        if (!gui.RunUntil([&] { return ended > i; }, 10s)) {
            return std::nullopt;
        }
    }
    if (sipp->Wait(20s) != 0) {
        return std::nullopt;
    }
    calls.clear();
    stack.reset();
    return ReadTrace(dir.Path());
}

// baresip 1.0 as the callee, ringing on every call (no auto-answer).
std::optional<Figures> MeasureBaresip() {
    testsupport::TempDir dir;
    // baresip listens for TLS on the next port as well.
    const std::uint16_t sipPort = testsupport::FreeLoopbackPortPair();
    {
        std::ofstream config(dir.Path() / "config");
        config << "poll_method epoll\n"
               << "sip_listen 127.0.0.1:" << sipPort << "\n"
               << "net_interface 127.0.0.1\n"
               << "audio_player alsa,null\naudio_alert alsa,null\naudio_source alsa,null\n"
               << "module_path /usr/lib/baresip/modules\n"
               << "module g711.so\nmodule alsa.so\n"
               << "module_app account.so\nmodule_app menu.so\n";
        std::ofstream(dir.Path() / "accounts") << "<sip:bob@127.0.0.1>;regint=0\n";
        std::ofstream(dir.Path() / "contacts");
    }
    testsupport::ChildProcess baresip({.argv = {"baresip", "-f", dir.Path().string()},
                                       .workingDirectory = dir.Path(),
                                       .logFile = dir.Path() / "baresip.log"});
    if (!Listening(sipPort)) {
        return std::nullopt;
    }
    testsupport::TempDir sippDir;
    auto sipp = StartSipp(sippDir, "invite_ringing_cancel_uac.xml",
                          {"-p", std::to_string(testsupport::FreeLoopbackPort()), "-s", "bob", "-l",
                           "1", "-r", "50", "127.0.0.1:" + std::to_string(sipPort)});
    if (sipp->Wait(120s) != 0) {
        return std::nullopt;
    }
    return ReadTrace(sippDir.Path());
}

void BM_InviteToRinging(benchmark::State& state) {
    std::optional<Figures> ours;
    std::optional<Figures> baresip;
    for (auto _ : state) {
        ours = MeasureOurs();
        baresip = MeasureBaresip();
    }
    if (!ours || !baresip) {
        state.SkipWithError(!ours ? "our client did not ring every call"
                                  : "baresip did not ring every call");
        return;
    }
    state.counters["ours_median_ms"] = ours->median;
    state.counters["ours_p95_ms"] = ours->p95;
    state.counters["baresip_median_ms"] = baresip->median;
    state.counters["baresip_p95_ms"] = baresip->p95;
}
BENCHMARK(BM_InviteToRinging)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
