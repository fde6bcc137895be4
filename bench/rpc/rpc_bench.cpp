// Round trips of a small call (RpcEngine.getMinApiVersion) between this process and a serving
// helper process, over the shared-memory transport and over a Unix-domain socket with the same
// framed, binary, multiplexed stack and handler: round trips per second, median and p99 latency,
// processor time per round trip (both processes), and what one idle connection costs.

#include <sys/resource.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/transport/TSocket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rpc/idl/RpcEngine.h"
#include "rpc/idl/wireconfiguration.h"
#include "rpc/ipc/ipctransport.h"
#include "support/childprocess.h"
#include "support/tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPlayFor = std::chrono::seconds(10);
constexpr auto kIdleFor = std::chrono::seconds(10);

struct Figures {
    double roundTripsPerSecond = 0;
    double medianUs = 0;
    double p99Us = 0;
    double cpuPerRoundTripUs = 0;
    double idleCorePercent = 0;
};

// Processor time of this process [us].
double OwnCpuUs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Processor time of another process [us], from its user and system ticks.
double ProcessCpuUs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> values(std::istream_iterator<std::string>(fields), {});
    const double ticks = std::stod(values.at(11)) + std::stod(values.at(12));
    return ticks * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double BothCpuUs(pid_t peer) { return OwnCpuUs() + ProcessCpuUs(peer); }

Figures Play(const std::vector<std::string>& serveArgs,
             const std::shared_ptr<apache::thrift::transport::TTransport>& inner) {
    testsupport::TempDir dir;
    std::vector<std::string> argv{IPC_PEER};
    argv.insert(argv.end(), serveArgs.begin(), serveArgs.end());
    testsupport::ChildProcess peer({.argv = argv, .logFile = dir.Path() / "peer.log", .lineFd = 3});
    if (peer.ReadLine(std::chrono::seconds(20)) != "listening") peer.Fail("no server");

    auto transport = rpc::MakeFramedTransport(inner);
    varno::remoting::priv::RpcEngineClient engine(
        std::make_shared<apache::thrift::protocol::TMultiplexedProtocol>(
            std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport), "RpcEngine"));
    transport->open();

    std::vector<double> latencies;
    latencies.reserve(1 << 20);
    const double cpuBefore = BothCpuUs(peer.Pid());
    const auto start = Clock::now();
    for (auto now = start; now - start < kPlayFor;) {
        engine.getMinApiVersion();
        const auto after = Clock::now();
        latencies.push_back(std::chrono::duration<double, std::micro>(after - now).count());
        now = after;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpuPlayed = BothCpuUs(peer.Pid()) - cpuBefore;

    const double cpuIdleBefore = BothCpuUs(peer.Pid());
    std::this_thread::sleep_for(kIdleFor);
    const double cpuIdle = BothCpuUs(peer.Pid()) - cpuIdleBefore;
    transport->close();
    peer.Terminate();

    std::sort(latencies.begin(), latencies.end());
    const auto count = static_cast<double>(latencies.size());
    return {count / elapsed, latencies[latencies.size() / 2],
            latencies[static_cast<std::size_t>(count * 0.99)], cpuPlayed / count,
            100.0 * cpuIdle / (std::chrono::duration<double, std::micro>(kIdleFor).count())};
}

void Print(const char* name, const Figures& f) {
    std::printf(
        "%-14s %10.0f round trips/s  median %7.2f us  p99 %7.2f us  cpu %7.2f us/round trip  "
        "idle connection %5.2f%% of a core\n",
        name, f.roundTripsPerSecond, f.medianUs, f.p99Us, f.cpuPerRoundTripUs, f.idleCorePercent);
}

}  // namespace

int main() {
    testsupport::TempDir dir;
    const std::string channel = "rpcbench-" + std::to_string(getpid());
    const std::string socket = (dir.Path() / "rpc.sock").string();
    const Figures ipc = Play({"serve", channel, "1"},
                             std::make_shared<varno::priv::IpcTransport>(channel, 1, nullptr));
    const Figures viaSocket =
        Play({"serve-unix", socket}, std::make_shared<apache::thrift::transport::TSocket>(socket));
    Print("shared memory", ipc);
    Print("unix socket", viaSocket);
    std::printf(
        "ratios (shared memory / unix socket): round trips/s %.2fx (goal >= 1.0x), median "
        "latency %.2fx (goal <= 1.0x), cpu per round trip %.2fx; idle %.2f%% of a core (goal "
        "< 1%%)\n",
        ipc.roundTripsPerSecond / viaSocket.roundTripsPerSecond, ipc.medianUs / viaSocket.medianUs,
        ipc.cpuPerRoundTripUs / viaSocket.cpuPerRoundTripUs, ipc.idleCorePercent);
    return 0;
}
