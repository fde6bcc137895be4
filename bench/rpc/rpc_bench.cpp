// Round trips of a small call (RpcEngine.getMinApiVersion) between this process and a serving
// helper process, over the shared-memory transport and over a Unix-domain socket with the same
// framed, binary, multiplexed stack and handler: round trips per second, median and p99 latency,
// processor time per round trip (both processes), and what one idle connection costs. The two
// transports take turns in short rounds, so that a change in the machine's load reaches both;
// each figure is the median over the rounds.

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/transport/TSocket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "interleavedrounds.h"
#include "rpc/idl/RpcEngine.h"
#include "rpc/idl/wireconfiguration.h"
#include "rpc/ipc/ipctransport.h"
#include "support/childprocess.h"
#include "support/tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;
const int kRounds = benchrounds::FullOrQuick(10, 5);
constexpr auto kRoundFor = std::chrono::seconds(1);
const auto kIdleFor = std::chrono::seconds(benchrounds::FullOrQuick(10, 5));

struct Figures {
    double roundTripsPerSecond = 0;
    double medianUs = 0;
    double p99Us = 0;
    double cpuPerRoundTripUs = 0;
};

// Time every thread of a process has run [us], from the scheduler's nanosecond accounting: the
// user and system ticks of /proc/PID/stat are too coarse for an idle connection.
double ProcessCpuUs(pid_t pid) {
    double total = 0;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double runNs = 0;
        if (schedstat >> runNs) total += runNs / 1e3;
    }
    return total;
}

double BothCpuUs(pid_t peer) { return ProcessCpuUs(getpid()) + ProcessCpuUs(peer); }

using benchrounds::Median;

// One client connection to its own serving helper.
class Connection {
public:
    Connection(const std::vector<std::string>& serveArgs,
               const std::shared_ptr<apache::thrift::transport::TTransport>& inner)
        : peer_({.argv = PeerArgv(serveArgs), .logFile = dir_.Path() / "peer.log", .lineFd = 3}),
          transport_(rpc::MakeFramedTransport(inner)),
          engine_(std::make_shared<apache::thrift::protocol::TMultiplexedProtocol>(
              std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport_),
              "RpcEngine")) {
        if (peer_.ReadLine(std::chrono::seconds(20)) != "listening") peer_.Fail("no server");
        transport_->open();
    }
    ~Connection() {
        transport_->close();
        peer_.Terminate();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Figures PlayRound() {
        std::vector<double> latencies;
        latencies.reserve(1 << 18);
        const double cpuBefore = BothCpuUs(peer_.Pid());
        const auto start = Clock::now();
        for (auto now = start; now - start < kRoundFor;) {
            engine_.getMinApiVersion();
            const auto after = Clock::now();
            latencies.push_back(std::chrono::duration<double, std::micro>(after - now).count());
            now = after;
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = BothCpuUs(peer_.Pid()) - cpuBefore;
        std::sort(latencies.begin(), latencies.end());
        const auto count = static_cast<double>(latencies.size());
        return {count / elapsed, latencies[latencies.size() / 2],
                latencies[static_cast<std::size_t>(count * 0.99)], cpu / count};
    }

    // Percent of one core both processes spend while the connection idles.
    double IdleCorePercent() {
        const double before = BothCpuUs(peer_.Pid());
        std::this_thread::sleep_for(kIdleFor);
        const double idle = BothCpuUs(peer_.Pid()) - before;
        return 100.0 * idle / std::chrono::duration<double, std::micro>(kIdleFor).count();
    }

private:
    static std::vector<std::string> PeerArgv(const std::vector<std::string>& serveArgs) {
        std::vector<std::string> argv{IPC_PEER};
        argv.insert(argv.end(), serveArgs.begin(), serveArgs.end());
        return argv;
    }

    testsupport::TempDir dir_;
    testsupport::ChildProcess peer_;
    std::shared_ptr<apache::thrift::transport::TTransport> transport_;
    varno::remoting::priv::RpcEngineClient engine_;
};

Figures Medians(const std::vector<Figures>& rounds) {
    auto of = [&](double Figures::*field) {
        std::vector<double> values;
        for (const Figures& round : rounds) values.push_back(round.*field);
        return Median(values);
    };
    return {of(&Figures::roundTripsPerSecond), of(&Figures::medianUs), of(&Figures::p99Us),
            of(&Figures::cpuPerRoundTripUs)};
}

void Print(const char* name, const Figures& f, double idlePercent) {
    std::printf(
        "%-14s %10.0f round trips/s  median %7.2f us  p99 %7.2f us  cpu %7.2f us/round trip  "
        "idle connection %5.2f%% of a core\n",
        name, f.roundTripsPerSecond, f.medianUs, f.p99Us, f.cpuPerRoundTripUs, idlePercent);
}

}  // namespace

int main() {
    testsupport::TempDir dir;
    const std::string channel = "rpcbench-" + std::to_string(getpid());
    const std::string socket = (dir.Path() / "rpc.sock").string();
    Connection ipc({"serve", channel, "1"},
                   std::make_shared<varno::priv::IpcTransport>(channel, 1, nullptr));
    Connection viaSocket({"serve-unix", socket},
                         std::make_shared<apache::thrift::transport::TSocket>(socket));

    std::vector<Figures> ipcRounds;
    std::vector<Figures> socketRounds;
    std::vector<double> rateRatios;
    std::vector<double> latencyRatios;
    std::vector<double> cpuRatios;
    for (int round = 0; round < kRounds; ++round) {
        const Figures shared = ipc.PlayRound();
        const Figures local = viaSocket.PlayRound();
        ipcRounds.push_back(shared);
        socketRounds.push_back(local);
        rateRatios.push_back(shared.roundTripsPerSecond / local.roundTripsPerSecond);
        latencyRatios.push_back(shared.medianUs / local.medianUs);
        cpuRatios.push_back(shared.cpuPerRoundTripUs / local.cpuPerRoundTripUs);
    }
    const double ipcIdle = ipc.IdleCorePercent();
    const double socketIdle = viaSocket.IdleCorePercent();

    std::printf("medians of %d interleaved rounds of %lld ms each\n", kRounds,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(kRoundFor).count()));
    Print("shared memory", Medians(ipcRounds), ipcIdle);
    Print("unix socket", Medians(socketRounds), socketIdle);
    std::printf("ratios (shared memory / unix socket): cpu per round trip %.2fx\n",
                Median(cpuRatios));
    std::printf("round trips/s, shared memory / unix socket: %.2fx (goal >= 1.0x): %s\n",
                Median(rateRatios), benchrounds::Verdict(Median(rateRatios) >= 1.0));
    std::printf("median latency, shared memory / unix socket: %.2fx (goal <= 1.0x): %s\n",
                Median(latencyRatios), benchrounds::Verdict(Median(latencyRatios) <= 1.0));
    std::printf("idle shared memory connection: %.2f%% of a core (goal < 1%%): %s\n", ipcIdle,
                benchrounds::Verdict(ipcIdle < 1));
    return 0;
}
