#pragma once

// What the engine's benches share: the lab's peers, a process's CPU time and memory as the
// kernel counts them, and the sums of each program's runs for the ratios printed at the end.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "interleavedrounds.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"

namespace enginebench {

// User and system CPU seconds of `pid`, all its threads (those ended too), to the nanosecond.
double CpuSeconds(pid_t pid);

// Context switches of `pid`, voluntary and not, summed over its threads now running (the kernel
// keeps no count of the threads that have ended).
long ContextSwitches(pid_t pid);

// RSS and PSS of a process in kB (smaps_rollup).
struct Memory {
    double rss = 0;
    double pss = 0;
    // The share of the private and anonymous pages: the heap, what the program itself made.
    double pssAnon = 0;
};
Memory MemoryOf(pid_t pid);

// The context switches (voluntary and involuntary) of each thread of `pid` so far, by thread
// id, with the thread's name: each one ends a sleep, so their growth is the thread's wake-ups.
struct ThreadSwitches {
    std::string name;
    double switches = 0;
};
std::map<pid_t, ThreadSwitches> SwitchesByThread(pid_t pid);

// The wake-ups a second of `pid`'s threads over `window`, summed by thread name (a thread
// born within the window counts from its start): the figure of a program that sits idle.
std::map<std::string, double> WakeupsPerSecond(pid_t pid, std::chrono::seconds window);

// The lab server and its registrar (kamailio), started once for a whole run.
struct Lab {
    // `configuration`, when given, is posted to the lab server's admin configuration before
    // anything signs in.
    explicit Lab(const std::string& configuration = {});

    testsupport::LabServerProcess server;
    testsupport::KamailioServer registrar;
};

// baresip's folder `folder` as `user` of the lab (password "<user>-secret"), registering over
// TLS through the lab registrar as its outbound proxy (RFC 5626, as ours registers) and
// listening on free loopback ports; `moreConfig` (whole lines) is added to its configuration.
// Returns the command line that starts it.
std::vector<std::string> BaresipOverTls(const std::filesystem::path& folder, Lab& lab,
                                        const std::string& user,
                                        const std::string& moreConfig = {});

// The sums over one program's runs: the seconds each measured (CPU or elapsed), its memory at
// the end, and its RSS while idle before.
struct Figures {
    double seconds = 0;
    double rss = 0;
    double pss = 0;
    double idleRss = 0;
    int runs = 0;

    void Add(double runSeconds, const Memory& memory, double runIdleRss = 0);
    // The mean of `field` over the runs; 0 without runs.
    double Mean(double Figures::*field) const;
};

// Each program's figures by name ("dialcraft", "baresip"), for the whole run.
std::map<std::string, Figures>& Results();

// ours / peer of the means of `field`.
double Ratio(const Figures& ours, const Figures& peer, double Figures::*field);

// The load average and median [min-max] of the shared harness.
using benchrounds::LoadAverage;
using benchrounds::Spread;

}  // namespace enginebench
