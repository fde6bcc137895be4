#include "enginebench.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace enginebench {

double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses and may hold blanks.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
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

Lab::Lab(const std::string& configuration) {
    if (!configuration.empty()) server.Admin("POST", "/_admin/configuration", configuration);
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
