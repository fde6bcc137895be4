// How fast a headset's hook answers a call, against the RPC API's answerCall in the same run.
// The program runs signed in to the lab with its RPC server and its built-in Jabra support on a
// private session bus, where the headset simulator holds one headset; baresip calls it again and
// again. Each call is answered in turn either by an OffHook press on the simulator or by
// answerCall from an outside client of the client library in this process. Measured: from the
// press or the request to the 200 OK at baresip (its "Call established"). Printed: median and
// 95th percentile of each, and their ratio; the goal is at most 1.2.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "baresipphone.h"
#include "benchmode.h"
#include "client/api/callservice.h"
#include "client/api/client.h"
#include "support/childprocess.h"
#include "support/dbussession.h"
#include "support/freeport.h"
#include "support/headsetsimcommands.h"
#include "support/labserverprocess.h"
#include "support/pulseaudioserver.h"
#include "support/temphome.h"
#include "support/waituntil.h"
#include "support/xvfbsession.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const int kRoundsEach = benchrounds::FullOrQuick(20, 8);
constexpr std::uint16_t kHeadset = 1;
constexpr std::int32_t kOffHook = 1;
constexpr double kGoal = 1.2;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The value below which `share` of the samples lie (nearest rank).
double Percentile(std::vector<double> samples, double share) {
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<std::size_t>(std::ceil(share * samples.size()));
    return samples[std::max<std::size_t>(rank, 1) - 1];
}

class Bench {
public:
    Bench() {
        sim_ = std::make_unique<testsupport::ChildProcess>(
            testsupport::ChildProcess::Options{.argv = {DIALCRAFT_HEADSETSIM},
                                               .logFile = home_.Home() / "sim.log",
                                               .outputFile = home_.Home() / "sim.out"});
        if (!testsupport::WaitForFirstLine(home_.Home() / "sim.out", "ready", 10s))
            sim_->Fail("the headset simulator did not start");
        simProxy_ =
            sdbus::createProxy(sdbus::createSessionBusConnection(), "org.dialcraft.HeadsetSim",
                               "/org/dialcraft/HeadsetSim/jabra");
        bool attached = false;
        simProxy_->callMethod("Attach")
            .onInterface("org.dialcraft.HeadsetSim")
            .withArguments(kHeadset, std::string("Desk Headset"), std::uint16_t{3}, true, true,
                           true)
            .storeResultsTo(attached);
        if (!attached) throw std::runtime_error("the simulator took no headset");

        program_ = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = {DIALCRAFT_BINARY, "--lab", lab_.ReadyFile().string(), "--nogui", "--nosplash",
                     "--rpcport", std::to_string(port_)},
            .logFile = home_.Home() / "program.out"});
        if (!testsupport::WaitUntil([&] { return ProgramLogHas("Jabra integration connected!"); },
                                    60s))
            program_->Fail("the built-in headset support did not connect");

        client_ = std::make_unique<varno::VarnoClient>(1, port_, 0, "");
        client_->setRequestTimeout(5s);
        client_->start(1, "", "com.example", "Bench", "answer-bench", "Bench");
    }

    ~Bench() {
        client_->disconnect();
        program_->Terminate();
    }

    // One call from bob, answered by the headset or by answerCall; milliseconds to its 200 OK.
    double Round(bool byHeadset) {
        const std::size_t established = Count("Call established");
        const std::size_t commands = Commands().size();
        if (!bob_.Command("dial", "sip:alice@" + lab_.Domain()))
            throw std::runtime_error("baresip did not dial");
        // Both ways start with the call ringing in the program and at the headset.
        std::vector<std::string> calls;
        if (!testsupport::WaitUntil(
                [&] {
                    const auto now = Commands();
                    if (now.size() <= commands || now.back() != "ringer 1") return false;
                    client_->getCallService()->getCalls(calls);
                    return calls.size() == 1;
                },
                30s))
            throw std::runtime_error("the call did not ring: " + program_->LogTail());
        const auto start = Clock::now();
        if (byHeadset) {
            bool pressed = false;
            simProxy_->callMethod("Press")
                .onInterface("org.dialcraft.HeadsetSim")
                .withArguments(kHeadset, kOffHook, true)
                .storeResultsTo(pressed);
            if (!pressed) throw std::runtime_error("the simulator refused the press");
        } else {
            client_->getCallService()->answerCall(calls.front());
        }
        while (Count("Call established") == established) {
            if (Clock::now() - start > 30s)
                throw std::runtime_error("the call was not answered: " + bob_.LogTail());
            std::this_thread::sleep_for(1ms);
        }
        const double elapsed = Ms(Clock::now() - start);
        if (!bob_.Command("hangup")) throw std::runtime_error("baresip did not hang up");
        // Over, and the headset back on its hook, before the next call.
        if (!testsupport::WaitUntil(
                [&] {
                    client_->getCallService()->getCalls(calls);
                    const auto now = Commands();
                    return calls.empty() && !now.empty() && now.back() == "offhook 0";
                },
                30s))
            throw std::runtime_error("the call did not end: " + program_->LogTail());
        std::this_thread::sleep_for(500ms);
        return elapsed;
    }

private:
    bool ProgramLogHas(const std::string& text) const {
        const auto logs = home_.StateHome() / "dialcraft" / "logs";
        if (!std::filesystem::exists(logs)) return false;
        for (const auto& entry : std::filesystem::directory_iterator(logs)) {
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);)
                if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    // How often baresip has logged `text`.
    std::size_t Count(const std::string& text) const {
        const std::string log = bob_.LogTail(1000000);
        std::size_t count = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }

    std::vector<std::string> Commands() { return testsupport::HeadsetSimCommands(*simProxy_); }

    testsupport::TempHome home_;
    testsupport::DbusSession bus_;
    testsupport::XvfbSession display_;
    testsupport::PulseAudioServer sound_;
    testsupport::LabServerProcess lab_{{.registrar = true, .demoUser = "alice"}};
    e2e::BaresipPhone bob_{
        e2e::BaresipPhone::Registrar{
            .domain = lab_.Domain(),
            .tcpPort = lab_.RegistrarTcpPort(),
            .bindings = [this](const std::string& user) { return lab_.RegistrarBindings(user); }},
        {.codecModule = "g711.so", .srtpMandatory = false, .dumpAudio = false}};
    const std::uint16_t port_ = testsupport::FreeLoopbackPort();
    std::unique_ptr<testsupport::ChildProcess> sim_;
    std::unique_ptr<sdbus::IProxy> simProxy_;
    std::unique_ptr<testsupport::ChildProcess> program_;
    std::unique_ptr<varno::VarnoClient> client_;
};

}  // namespace

int main() {
    try {
        Bench bench;
        std::vector<double> headset;
        std::vector<double> request;
        for (int round = 0; round < kRoundsEach; ++round) {
            // Alternating, so both see the same state of the program and the machine.
            headset.push_back(bench.Round(true));
            request.push_back(bench.Round(false));
        }
        const double headsetMedian = Percentile(headset, 0.5);
        const double requestMedian = Percentile(request, 0.5);
        std::printf("answer by headset hook: median %.1f ms, p95 %.1f ms over %d calls\n",
                    headsetMedian, Percentile(headset, 0.95), kRoundsEach);
        std::printf("answer by answerCall:   median %.1f ms, p95 %.1f ms over %d calls\n",
                    requestMedian, Percentile(request, 0.95), kRoundsEach);
        const double ratio = headsetMedian / requestMedian;
        std::printf("headset/answerCall median %.2f (goal at most %.1f): %s\n", ratio, kGoal,
                    benchrounds::Verdict(ratio <= kGoal));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "headset_bench: %s\n", error.what());
        return 1;
    }
}
