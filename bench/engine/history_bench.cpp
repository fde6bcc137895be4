// The history engine against the lab over TLS: a 10,000-item communication history and a
// 10,000-event complete call log from the lab's generators. The floor is the same reply bytes
// through libxml2's SAX parser with empty handlers. Figures beside their goals:
// - parse and merge into an empty store: at most 3x the floor;
// - 10 new items merged into the full store (a fetch "since"): at most 1% of the full load;
// - a complete call log with one changed event: at most 2x its floor;
// - memory held by the store after the full load: at most 3x the reply's size.
// Each time is the thread's CPU time of the completion that brought the reply, from its start
// to the service's signal, on a loop of our own; the floor is the CPU time of its parse. Rounds
// interleave ours and the floor (the call log's several times a round); each ratio is printed as
// the median [min-max] of the rounds' ratios, and a round during which the load average moved
// by more than 2 is run again.
#include <libxml/parser.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/history/commhistoryaddress.h"
#include "engine/history/commhistorymanager.h"
#include "engine/history/eventlogmanager.h"
#include "engine/history/vcardcache.h"
#include "engine/http/certstore.h"
#include "engine/http/httpmanager.h"
#include "engine/remotesettings/remotesettings.h"
#include "enginebench.h"
#include "orliskutils/textconversion.h"
#include "support/fakeuseraccount.h"
#include "support/labserverprocess.h"
#include "support/memorysettingsmanager.h"
#include "support/runcommand.h"
#include "support/scriptedticketmanager.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "timedloop.h"

namespace {

using mdl::ICommHistoryManager;
using Clock = std::chrono::steady_clock;

constexpr int kItems = 10000;
constexpr int kRounds = 7;
// Runs of the floor in a round; their median is the round's floor.
constexpr int kFloorRuns = 5;
constexpr int kCommunicationLog = 2;
// Complete call logs, each with one more event changed, read in a round; a single run of ours
// beside the floor's median swung with the speed of the moment.
constexpr int kLogRuns = 5;

constexpr const char* kLoadRatio = "full load / floor";
constexpr const char* kSinceShare = "since % of full load";
constexpr const char* kLogRatio = "call log / floor";
constexpr const char* kMemoryRatio = "held / reply";

std::size_t HeapInUse() { return mallinfo2().uordblks; }

void NoStart(void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
             const xmlChar**) {}
void NoEnd(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
void NoText(void*, const xmlChar*, int) {}

// The median CPU time of libxml2's SAX parser over `bytes` with handlers that do nothing.
double SaxFloorMs(const std::string& bytes) {
    xmlSAXHandler handler{};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = NoStart;
    handler.endElementNs = NoEnd;
    handler.characters = NoText;
    std::vector<double> samples;
    for (int run = 0; run < kFloorRuns; ++run) {
        const double start = enginebench::TimedLoop::ThreadCpuMs();
        if (xmlSAXUserParseMemory(&handler, nullptr, bytes.data(),
                                  static_cast<int>(bytes.size())) != 0) {
            throw std::runtime_error("the floor's parser refused the reply");
        }
        samples.push_back(enginebench::TimedLoop::ThreadCpuMs() - start);
    }
    return benchrounds::Median(samples);
}

using benchrounds::Verdict;

struct Bench {
    testsupport::LabServerProcess lab;
    testsupport::VirtualEventLoop virtualLoop;
    enginebench::TimedLoop loop{virtualLoop};
    testsupport::TempDir home;
    mdl::CertStore certs{(home.Path() / "certs").wstring(), true, lab.CaFile().wstring()};
    std::shared_ptr<mdl::HttpManager> http =
        std::make_shared<mdl::HttpManager>(&certs, "dialcraft-bench/1.0");
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{http, settings};
    testsupport::ScriptedTicketManager tickets;

    Bench() {
        tickets.server = lab.BaseUrlW();
        lab.Admin("POST", "/_admin/tickets", R"({"token": "HIST", "apis": ["COMMUNICATION_LOG"]})");
        tickets.tickets[kCommunicationLog] = L"HIST";
        settings.Seed(L"/server/address", lab.BaseUrlW());
        settings.Seed(L"/server/user-pwd", L"alice-secret");
        account.SetRemoteSettings(std::make_shared<mdl::RemoteSettings>(
            "<user-info><user-settings><user-id>alice</user-id></user-settings>"
            "<sip-server-settings><domain>" +
            lab.Domain() + "</domain></sip-server-settings><configuration-settings><comm-log-url>" +
            lab.BaseUrl() + "/api/commlog</comm-log-url><history-url>" + lab.BaseUrl() +
            "/api/history</history-url></configuration-settings></user-info>"));
    }

    // Runs the loop until `done`, moving virtual time on whenever nothing arrives.
    void Await(const std::function<bool()>& done) {
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        while (Clock::now() < deadline) {
            if (virtualLoop.RunUntil(done, std::chrono::milliseconds(150))) return;
            virtualLoop.AdvanceBy(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("the lab did not answer in time");
    }
    // Lets what the last completion started run out.
    void Settle() {
        virtualLoop.RunUntil([] { return false; }, std::chrono::milliseconds(100));
        virtualLoop.AdvanceBy(std::chrono::milliseconds(50));
    }

    // The bytes of a GET of `url`, fetched by curl.
    std::string Download(const std::string& url, const std::string& credentials = {}) const {
        std::vector<std::string> args{"curl", "-sS", "--fail", "--cacert", lab.CaFile().string()};
        if (!credentials.empty()) args.insert(args.end(), {"--basic", "-u", credentials});
        args.push_back(url);
        const auto result = testsupport::RunCommand(args, {.timeout = std::chrono::seconds(60)});
        if (!result.Succeeded()) throw std::runtime_error("curl failed: " + result.errors);
        return result.output;
    }
};

int Run() {
    Bench bench;
    std::printf("history engine against the lab over TLS; %d rounds, thread CPU time\n",
                benchrounds::RoundsFor(kRounds));
    bench.lab.Admin("POST", "/_admin/history/alice/generate?count=" + std::to_string(kItems));
    bench.lab.Admin("POST", "/_admin/calllog/alice/generate?count=" + std::to_string(kItems));

    // ---- communication history ----
    testsupport::TempDir cacheRoot;
    mdl::VcardCache cache{bench.account, cacheRoot.Path()};
    mdl::CommHistoryManager history{bench.account, bench.http, bench.tickets, bench.account, cache};
    double signalledAfterMs = -1;
    std::size_t added = 0;
    auto changed = history.ConnectItemsChanged([&](const auto& in, const auto&, const auto&) {
        signalledAfterMs = bench.loop.MsInCallback();
        added = in.size();
    });
    const auto fetchOnce = [&](std::int64_t fromId) {
        signalledAfterMs = -1;
        history.Refresh(fromId);
        bench.Await([&] { return signalledAfterMs >= 0; });
        const double ms = signalledAfterMs;
        bench.Settle();
        return ms;
    };
    const mdl::CommHistoryAddress address(bench.lab.BaseUrlW() + L"/api/commlog/" +
                                          orlisk::Utf8ToWideString(bench.lab.Domain()) + L"/alice");
    const std::string historyUrl =
        orlisk::ToNarrowString(address.Fetch(ICommHistoryManager::FILTER_ALL, 0)) + "&t=HIST";

    // ---- call log ----
    mdl::EventLogManager log{bench.account, bench.account};
    double logSignalledMs = -1;
    auto logAdded = log.ConnectEventsAdded(
        [&](const std::list<mdl::LogEvent>&) { logSignalledMs = bench.loop.MsInCallback(); });
    log.Start();
    const auto update = [&] {
        logSignalledMs = -1;
        log.Update(mdl::IEventLogManager::GET_ALL);
        bench.Await([&] { return logSignalledMs >= 0; });
        const double ms = logSignalledMs;
        bench.Settle();
        return ms;
    };
    update();
    const std::size_t events = static_cast<std::size_t>(log.GetEventCount());
    const std::string logUrl =
        bench.lab.BaseUrl() + "/api/history?update_type=UPDATE_TYPE_GET_AFTER";
    const std::string logCredentials = "alice@" + bench.lab.Domain() + ":alice-secret";

    std::size_t items = 0, historyBytes = 0, logBytes = 0;
    int changedId = 5000;
    benchrounds::InterleavedRounds rounds({.rounds = kRounds});
    rounds.Run([&](int) {
        // The full load, its floor, and 10 new items merged into what it stored.
        const std::string fullReply = bench.Download(historyUrl);
        const double historyFloor = SaxFloorMs(fullReply);
        history.Stop();
        history.Start();
        bench.Settle();
        const std::size_t before = HeapInUse();
        const double load = fetchOnce(0);
        const std::size_t heldBytes = HeapInUse() - std::min(HeapInUse(), before);
        items = static_cast<std::size_t>(history.GetTotalItemCount());
        bench.lab.Admin("POST", "/_admin/history/alice/generate?count=10");
        const double since = fetchOnce(history.GetLatestItemId());
        if (added != 10) throw std::runtime_error("a fetch since brought no 10 new items");

        // A complete call log with one event changed, and its floor, in turn: each the median
        // of its runs, as the floor's own runs are.
        std::vector<double> logChanges, logFloors;
        std::string logReply;
        for (int run = 0; run < kLogRuns; ++run) {
            bench.lab.Admin("POST", "/_admin/calllog/alice/read?id=" + std::to_string(changedId++));
            logChanges.push_back(update());
            if (log.GetEventCount() != static_cast<int>(events)) {
                throw std::runtime_error("a changed event changed the count of the log");
            }
            logReply = bench.Download(logUrl, logCredentials);
            logFloors.push_back(SaxFloorMs(logReply));
        }
        const double logChange = benchrounds::Median(logChanges);
        const double logFloor = benchrounds::Median(logFloors);
        historyBytes = fullReply.size();
        logBytes = logReply.size();
        return benchrounds::InterleavedRounds::Figures{
            {"full load ms", load},
            {"history floor ms", historyFloor},
            {"since ms", since},
            {"call log ms", logChange},
            {"call log floor ms", logFloor},
            {kLoadRatio, load / historyFloor},
            {kSinceShare, 100.0 * since / load},
            {kLogRatio, logChange / logFloor},
            {kMemoryRatio, static_cast<double>(heldBytes) / static_cast<double>(fullReply.size())}};
    });
    changed.disconnect();
    history.Stop();
    log.Stop();

    const auto met = [&](const char* figure, double goal) {
        return Verdict(rounds.Median(figure) <= goal);
    };
    std::printf("%s\n", rounds.LoadLine().c_str());
    std::printf("communication history: %zu items, reply %.2f MB\n", items,
                static_cast<double>(historyBytes) / 1e6);
    std::printf(
        "  parse and merge into an empty store / libxml2 SAX with empty handlers: %s (goal at "
        "most 3x): %s\n",
        rounds.Spread(kLoadRatio).c_str(), met(kLoadRatio, 3.0));
    std::printf(
        "  10 new items merged into the full store, %% of the full load: %s (goal at most "
        "1%%): %s\n",
        rounds.Spread(kSinceShare).c_str(), met(kSinceShare, 1.0));
    std::printf("  memory held by the store / the reply: %s (goal at most 3x): %s\n",
                rounds.Spread(kMemoryRatio).c_str(), met(kMemoryRatio, 3.0));
    std::printf("call log: %zu events, complete reply %.2f MB\n", events,
                static_cast<double>(logBytes) / 1e6);
    std::printf(
        "  complete call log with one changed event / libxml2 SAX with empty handlers: %s (goal "
        "at most 2x): %s\n",
        rounds.Spread(kLogRatio).c_str(), met(kLogRatio, 2.0));
    return 0;
}

}  // namespace

int main() {
    try {
        return Run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "history bench failed: %s\n", error.what());
        return 1;
    }
}
