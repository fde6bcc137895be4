#include "enginebench.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "support/freeport.h"

namespace enginebench {

double CpuSeconds(pid_t pid) {
    // The process's CPU clock, in nanoseconds and with the threads that have ended: /proc's
    // stat counts in ticks of 10 ms, as much as a few calls of the ringing bench cost.
    clockid_t clock = 0;
    timespec spent{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &spent) != 0)
        throw std::runtime_error("no CPU clock for process " + std::to_string(pid));
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) * 1e-9;
}

long ContextSwitches(pid_t pid) {
    long switches = 0;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("voluntary_ctxt_switches:") ||
                line.starts_with("nonvoluntary_ctxt_switches:"))
                switches += std::stol(line.substr(line.find(':') + 1));
        }
    }
    if (error) throw std::runtime_error("no threads for process " + std::to_string(pid));
    return switches;
}

Memory MemoryOf(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    Memory memory;
    while (std::getline(rollup, line)) {
        std::istringstream fields(line);
        std::string name;
        double kb = 0;
        fields >> name >> kb;
        if (name == "Rss:") memory.rss = kb;
        if (name == "Pss:") memory.pss = kb;
        if (name == "Pss_Anon:") memory.pssAnon = kb;
    }
    return memory;
}

std::map<pid_t, ThreadSwitches> SwitchesByThread(pid_t pid) {
    std::map<pid_t, ThreadSwitches> threads;
    std::error_code error;
    // A thread may end between listing it and reading it: it is left out.
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        ThreadSwitches thread;
        std::ifstream(task.path() / "comm") >> thread.name;
        std::ifstream status(task.path() / "status");
        bool read = false;
        for (std::string line; std::getline(status, line);) {
            std::istringstream fields(line);
            std::string name;
            double count = 0;
            fields >> name >> count;
            if (name == "voluntary_ctxt_switches:" || name == "nonvoluntary_ctxt_switches:") {
                thread.switches += count;
                read = true;
            }
        }
        if (read) threads[std::stoi(task.path().filename().string())] = thread;
    }
    return threads;
}

std::map<std::string, double> WakeupsPerSecond(pid_t pid, std::chrono::seconds window) {
    const auto before = SwitchesByThread(pid);
    std::this_thread::sleep_for(window);
    std::map<std::string, double> byName;
    for (const auto& [tid, thread] : SwitchesByThread(pid)) {
        const auto earlier = before.find(tid);
        const double grown =
            thread.switches - (earlier == before.end() ? 0 : earlier->second.switches);
        byName[thread.name] += grown / static_cast<double>(window.count());
    }
    return byName;
}

Lab::Lab(const std::string& configuration) {
    if (!configuration.empty()) server.Admin("POST", "/_admin/configuration", configuration);
}

std::vector<std::string> BaresipOverTls(const std::filesystem::path& folder, Lab& lab,
                                        const std::string& user, const std::string& moreConfig) {
    // baresip listens for TLS on the port after its SIP port.
    const std::uint16_t sipPort = testsupport::FreeLoopbackPortPair();
    std::ofstream(folder / "config")
        << "poll_method\t\tepoll\nsip_listen\t\t127.0.0.1:" << sipPort
        << "\nnet_interface\t\t127.0.0.1\naudio_player\t\talsa,null\naudio_alert\t\talsa,null\n"
           "audio_source\t\talsa,null\nmodule_path\t\t/usr/lib/baresip/modules\n"
           "module\t\t\tg711.so\nmodule\t\t\talsa.so\nmodule\t\t\tuuid.so\n"
           "module_app\t\taccount.so\nmodule_app\t\tmenu.so\n"
        << moreConfig;
    // Outbound needs an instance id, which its uuid module reads from here.
    std::ofstream(folder / "uuid") << "f81d4fae-7dec-11d0-a765-00a0c91e6bf6";
    std::ofstream(folder / "accounts")
        << "<sip:" << user << "@" << lab.registrar.Domain() << ";transport=tls>;auth_user=" << user
        << ";auth_pass=" << user
        << "-secret;sipnat=outbound;outbound=\"sip:127.0.0.1:" << lab.registrar.TlsPort()
        << ";transport=tls\";regint=3600\n";
    std::ofstream(folder / "contacts");
    return {"baresip", "-f", folder.string()};
}

void Figures::Add(double runSeconds, const Memory& memory, double runIdleRss) {
    seconds += runSeconds;
    rss += memory.rss;
    pss += memory.pss;
    idleRss += runIdleRss;
    ++runs;
}

double Figures::Mean(double Figures::*field) const { return runs > 0 ? this->*field / runs : 0.0; }

std::map<std::string, Figures>& Results() {
    static std::map<std::string, Figures> results;
    return results;
}

double Ratio(const Figures& ours, const Figures& peer, double Figures::*field) {
    return ours.Mean(field) / peer.Mean(field);
}

}  // namespace enginebench
