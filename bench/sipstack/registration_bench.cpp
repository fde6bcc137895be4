// Registration through the whole stack (usage manager on a GUI loop, transactions and
// transports on the stack thread) over loopback TCP:
// - registrations per second against SIPp (no authentication) and against the lab's registrar
//   (digest with an HA1 credential);
// - the time from a response written to the socket to its callback on the GUI loop, against an
//   in-process peer whose write the bench times (target: under 1 ms median).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/clientregistration.h"
#include "sipstack/dum/clientregistrationhandler.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/digestcalculator.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/headertypes.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/transport/security.h"
#include "sipstack/transport/sipstack.h"
#include "streampeer.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/kamailioserver.h"
#include "support/runcommand.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "support/waituntil.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Outcomes : public sip::ClientRegistrationHandler {
public:
    void onSuccess(sip::ClientRegistrationHandle h, const sip::SipMessage&) override {
        done(h, true);
    }
    void onRemoved(sip::ClientRegistrationHandle h, const sip::SipMessage&) override {
        done(h, true);
    }
    int onRequestRetry(sip::ClientRegistrationHandle, int, const sip::SipMessage&) override {
        return -1;
    }
    void onFailure(sip::ClientRegistrationHandle h, const sip::SipMessage& response) override {
        lastFailure = response.header(sip::h_StatusLine).statusCode();
        done(h, false);
    }
    void onFlowTerminated(sip::ClientRegistrationHandle) override {}

    int finished = 0;
    int failed = 0;
    int lastFailure = 0;
    Clock::time_point lastAt;
    sip::ClientRegistrationHandle last;

private:
    void done(sip::ClientRegistrationHandle h, bool ok) {
        lastAt = Clock::now();
        last = h;
        ++finished;
        failed += ok ? 0 : 1;
    }
};

// The user agent's wiring, as the program makes it.
class Agent {
public:
    Agent() {
        mStack.GetStack().addTransport(sip::TransportType::TCP, 5060, sip::IpVersion::V4);
        mStack.GetDum().setClientRegistrationHandler(&outcomes);
        mStack.Run();
    }

    // Registers alice of `domain` through `port` and runs the GUI loop until the outcome.
    bool registerOnce(std::uint16_t port, const std::string& domain = "lab.test",
                      const std::string& realm = "", const std::string& ha1 = "") {
        auto profile = std::make_shared<sip::UserProfile>();
        profile->setDefaultFrom(sip::NameAddr("sip:alice@" + domain));
        profile->setOutboundProxy(
            sip::Uri("sip:127.0.0.1:" + std::to_string(port) + ";transport=tcp"));
        // One contact, so each registration replaces the last binding instead of adding one.
        profile->setRinstanceEnabled(false);
        if (!ha1.empty()) {
            profile->setDigestCredential(realm, "alice", ha1, true);
        }
        sip::DialogUsageManager::RegistrationOptions options;
        options.target = profile->getDefaultFrom();
        options.userProfile = profile;
        const int before = outcomes.finished;
        mStack.GetDum().send(mStack.GetDum().makeRegistration(std::move(options)));
        const bool done = awaitOutcome(before);
        if (done && outcomes.last.isValid()) {
            outcomes.last->end();
        }
        return done;
    }

    bool awaitOutcome(int before) {
        return mGui.RunUntil([&] { return outcomes.finished > before; }, 10s);
    }
    sip::DialogUsageManager& dum() { return mStack.GetDum(); }

    Outcomes outcomes;

private:
    testsupport::VirtualEventLoop mGui;
    mdl::UserAgentStack mStack;
};

void BM_RegistrationsPerSecondOverTcp(benchmark::State& state) {
    testsupport::TempDir dir;
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    testsupport::ChildProcess sipp(
        {.argv = {"sipp", "-sf", SIPP_SCENARIO_DIR "/register_ok_uas.xml", "-t", "t1", "-i",
                  "127.0.0.1", "-p", std::to_string(port), "-nostdin"},
         .workingDirectory = dir.Path(),
         .logFile = dir.Path() / "sipp.log"});
    const std::string listening = "127.0.0.1:" + std::to_string(port) + " ";
    if (!testsupport::WaitUntil(
            [&] {
                return testsupport::RunCommand({"ss", "-ltnH"}).output.find(listening) !=
                       std::string::npos;
            },
            10s)) {
        state.SkipWithError("SIPp did not start");
        return;
    }
    Agent agent;
    for (auto _ : state) {
        if (!agent.registerOnce(port)) {
            state.SkipWithError("no answer");
            break;
        }
    }
    state.counters["registrations/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["failed"] = agent.outcomes.failed;
}
BENCHMARK(BM_RegistrationsPerSecondOverTcp)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

// Against the lab's registrar: each registration is challenged and answered with the HA1.
void BM_LabRegistrationsPerSecondOverTcp(benchmark::State& state) {
    testsupport::KamailioServer lab;
    const std::string ha1 = sip::DigestCalculator::hashHex(
        sip::DigestCalculator::Algorithm::Md5, "alice:" + lab.Realm() + ":alice-secret");
    Agent agent;
    for (auto _ : state) {
        if (!agent.registerOnce(lab.TcpPort(), lab.Domain(), lab.Realm(), ha1)) {
            state.SkipWithError("no answer");
            break;
        }
    }
    state.counters["registrations/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["failed"] = agent.outcomes.failed;
    state.counters["last_failure"] = agent.outcomes.lastFailure;
}
BENCHMARK(BM_LabRegistrationsPerSecondOverTcp)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

// The 200 for the REGISTER the peer received last.
std::string OkFor(const std::string& registerText) {
    auto request = sip::SipMessage::make(registerText);
    std::string via;
    request->header(sip::h_Vias).front().encode(via);
    return "SIP/2.0 200 OK\r\nVia: " + via +
           "\r\nFrom: " + request->header(sip::h_From).toString() +
           "\r\nTo: " + request->header(sip::h_To).toString() +
           ";tag=peer\r\nCall-ID: " + request->header(sip::h_CallId).value() +
           "\r\nCSeq: " + std::to_string(request->header(sip::h_CSeq).sequence()) +
           " REGISTER\r\nContact: " + request->header(sip::h_Contacts).front().toString() +
           ";expires=3600\r\nContent-Length: 0\r\n\r\n";
}

void BM_SocketToGuiCallback(benchmark::State& state) {
    sipstacktest::StreamPeer peer({});
    Agent agent;
    std::vector<double> micros;
    std::size_t seen = 0;
    for (auto _ : state) {
        auto profile = std::make_shared<sip::UserProfile>();
        profile->setDefaultFrom(sip::NameAddr("sip:alice@lab.test"));
        profile->setOutboundProxy(
            sip::Uri("sip:127.0.0.1:" + std::to_string(peer.port()) + ";transport=tcp"));
        sip::DialogUsageManager::RegistrationOptions options;
        options.target = profile->getDefaultFrom();
        options.userProfile = profile;
        const int before = agent.outcomes.finished;
        agent.dum().send(agent.dum().makeRegistration(std::move(options)));
        if (!peer.waitFor([&](const auto& messages, int) { return messages.size() > seen; })) {
            state.SkipWithError("the peer got no REGISTER");
            break;
        }
        const std::string ok = OkFor(peer.messages()[seen++]);
        const auto written = Clock::now();
        peer.write({ok});
        if (!agent.awaitOutcome(before)) {
            state.SkipWithError("no callback");
            break;
        }
        const std::chrono::duration<double, std::micro> took = agent.outcomes.lastAt - written;
        state.SetIterationTime(took.count() / 1e6);
        micros.push_back(took.count());
        agent.outcomes.last->end();
    }
    if (!micros.empty()) {
        std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
        state.counters["median_us"] = micros[micros.size() / 2];
    }
}
BENCHMARK(BM_SocketToGuiCallback)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

}  // namespace
