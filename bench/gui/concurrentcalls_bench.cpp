// Fifty calls at once in the calls view: alice's engine signed in to the lab and its registrar
// (kamailio) calls bob, a SIPp callee registered there that answers every call and follows its
// holds, and the calls view (`gui::CallListWindow`) shows the calls under Xvfb on this thread,
// which runs the engine as the program's GUI thread does. Each new call holds the one before, so
// the newest is connected and the others are held, their durations all running. Rounds
// interleave two phases, one call and 50 calls; in each:
// - one call's state change repainted: the newest call held and resumed from its own operations
//   (each change of state from the call's signal, before any window's slot, to the end of its
//   row's paint, with the wait for the paint and the paint itself);
// - the GUI thread's CPU over 10 s of the calls running, nothing else done, and the duration
//   signals that arrived a second.
// Goals: the change with 50 rows at most 1.5x the one-row figure and under a frame (16 ms), at
// the median; the GUI thread under 5% of one core with 50 calls. Figures are median [min-max]
// over the rounds beside the load average. Usage: concurrentcalls_bench [rounds, default 3]
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <boost/make_shared.hpp>

#include "benchkit.h"
#include "calls/calllistwindow.h"
#include "calls/localcalllistitem.h"
#include "engine/account/useraccount.h"
#include "engine/core/ilocalcallmanager.h"
#include "enginebench.h"
#include "headlessphone.h"
#include "platform/ieventloop.h"
#include "platform/linux/glibeventloop.h"
#include "presence/zirudermanager.h"
#include "programresources.h"
#include "sipstack/message/nameaddr.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/labserverprocess.h"
#include "support/readfile.h"
#include "support/sippserver.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;
using benchkit::Clock;
using benchkit::kFrameMs;
using benchkit::Ms;
using State = mdl::ILocalCallChannel::State;
using CallPtr = std::shared_ptr<mdl::ILocalCallChannel>;

constexpr int kManyCalls = 50;
// Hold and resume cycles of the newest call per phase: two or more changes of state each.
constexpr int kCycles = 10;
const auto kRunning = benchrounds::FullOrQuick<std::chrono::seconds>(10s, 5s);
const wxSize kView(760, 700);

using benchrounds::Verdict;

double Median(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The followed row's paints after its call's changes of state, seen through an application-wide
// filter: each change pending since the row's last paint counts from the first of them to the
// end of the next paint (a call posted from the paint, which runs once the frame's drawing is
// over and before the loop's next work).
class RepaintWatch : public wxEventFilter {
public:
    struct Sample {
        double total = 0;    // [ms] the change to the end of the paint
        double waited = 0;   // [ms] the change (its windows' slots included) to the paint's start
        double painted = 0;  // [ms] the paint
    };

    explicit RepaintWatch(orlisk::IEventLoop& loop) : loop_(loop) { wxEvtHandler::AddFilter(this); }
    ~RepaintWatch() override { wxEvtHandler::RemoveFilter(this); }
    RepaintWatch(const RepaintWatch&) = delete;
    RepaintWatch& operator=(const RepaintWatch&) = delete;

    int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() != wxEVT_PAINT || !changed_ || row_ == nullptr ||
            event.GetEventObject() != row_)
            return Event_Skip;
        const Clock::time_point changed = *changed_;
        changed_.reset();
        const Clock::time_point started = Clock::now();
        loop_.Post([this, changed, started] {
            const auto now = Clock::now();
            samples.push_back({Ms(now - changed), Ms(started - changed), Ms(now - started)});
        });
        return Event_Skip;
    }

    // The row whose paints count; none: nothing counts.
    void Follow(wxWindow* row) {
        row_ = row;
        changed_.reset();
    }
    // Called by the first slot of the followed call's state signal.
    void Changed() {
        ++changes;
        if (!changed_) changed_ = Clock::now();
    }

    int changes = 0;
    std::vector<Sample> samples;

private:
    orlisk::IEventLoop& loop_;
    wxWindow* row_ = nullptr;
    std::optional<Clock::time_point> changed_;
};

// One phase's figures in one round.
struct PhaseFigures {
    std::vector<double> total;
    std::vector<double> waited;
    std::vector<double> painted;
    int changes = 0;
    double cpuPercent = 0;     // of one core
    double durationTicks = 0;  // duration signals a second
};

class Bench {
public:
    explicit Bench(orlisk::GlibEventLoop& loop) : loop_(loop), watch_(loop) {}

    bool SetUp(int rounds) {
        std::string why;
        if (!alice_->SignIn(why)) {
            std::printf("concurrentcalls_bench: sign-in failed: %s\n", why.c_str());
            return false;
        }
        // bob: SIPp taking every call the rounds make, with RTP echoed on a port of its own.
        const std::uint16_t port = testsupport::FreeLoopbackPort();
        const std::filesystem::path scenario =
            SIPP_SCENARIO_DIR "/invite_answer_follow_holds_uas.xml";
        const int calls = 1 + rounds * (kManyCalls - 1);
        bob_ = testsupport::StartSippServer(
            scenario, dir_.Path(), port,
            {"-key", "callee", "bob", "-m", std::to_string(calls), "-timeout", "3600s", "-rtp_echo",
             "-mp", std::to_string(testsupport::FreeLoopbackPort()), "-trace_msg", "-message_file",
             (dir_.Path() / "bob.messages").string()});
        testsupport::RegisterSippAtLab(lab_, "bob", port);

        // Before the list's own slots (it connects on its first loop turn): each call's changes
        // of state are seen before any window's slot runs.
        created_ = alice_->CallManager().ConnectCallCreated([this](const CallPtr& call) {
            states_[call.get()] = call->ConnectStateChanged([this](const CallPtr& changed) {
                if (changed == followed_) watch_.Changed();
            });
            durations_[call.get()] = call->ConnectDurationChanged(
                [this](const CallPtr&, const auto&) { ++durationTicks_; });
        });
        frame_ = new wxFrame(nullptr, wxID_ANY, "calls bench", wxPoint(20, 20),
                             wxSize(kView.x, kView.y));
        auto* panel = new wxPanel(frame_, wxID_ANY);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        list_ = new gui::CallListWindow(
            nullptr, panel,
            gui::CallListWindow::Services{
                .localCalls = &alice_->CallManager(),
                .cards = cards_,
                .localRows = {.localCalls = &alice_->CallManager(),
                              .appState = &alice_->Account().GetAppStateManager(),
                              .cards = cards_}});
        sizer->Add(list_, 1, wxEXPAND);
        panel->SetSizer(sizer);
        frame_->Show();
        benchkit::Settle();
        return Grow(1);
    }

    ~Bench() {
        watch_.Follow(nullptr);
        alice_->CallManager().HangupAllCalls();
        alice_->Await([&] { return alice_->CallManager().GetCallsCount() == 0; }, 30s);
        if (frame_ != nullptr) frame_->Destroy();
        benchkit::Settle();
    }

    // Calls bob until `count` calls are up; the newest is connected, the others held.
    bool Grow(std::size_t count) {
        mdl::ILocalCallManager& manager = alice_->CallManager();
        while (calls_.size() < count) {
            // The manager takes a new call once the one before is settled.
            const bool ready = Await([&] { return manager.GetOutgoingCallState(); });
            const CallPtr call =
                ready ? manager.CreateOutgoing(sip::NameAddr("sip:bob@" + lab_.Domain()), true)
                      : nullptr;
            if (!call || !Await([&] { return call->GetState() == State::kConnected; })) {
                std::printf("concurrentcalls_bench: call %zu was not answered (%d); SIPp:\n%s\n",
                            calls_.size() + 1, call ? static_cast<int>(call->GetState()) : -1,
                            bob_->LogTail().c_str());
                return false;
            }
            calls_.push_back(call);
        }
        return Await([&] {
            for (std::size_t i = 0; i + 1 < calls_.size(); ++i)
                if (calls_[i]->GetState() != State::kOnHold) return false;
            return list_->GetLocalCallCount() == static_cast<int>(calls_.size());
        });
    }

    // Hangs up every call but the newest.
    bool Shrink() {
        const CallPtr newest = calls_.back();
        for (std::size_t i = 0; i + 1 < calls_.size(); ++i) calls_[i]->Hangup();
        calls_ = {newest};
        return Await([&] {
            return alice_->CallManager().GetCallsCount() == 1 && list_->GetLocalCallCount() == 1;
        });
    }

    // The figures of the calls up now.
    std::optional<PhaseFigures> Measure() {
        PhaseFigures figures;
        const CallPtr call = calls_.back();
        gui::LocalCallListItem* row = RowOf(call);
        if (row == nullptr) {
            std::printf("concurrentcalls_bench: the newest call has no row\n");
            return std::nullopt;
        }
        // What the last changes left to do is done before anything is timed.
        alice_->Talk(1s);
        watch_.samples.clear();
        watch_.changes = 0;
        followed_ = call;
        watch_.Follow(row);
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            call->HoldClick();
            if (!Await([&] { return call->GetState() == State::kOnHold; })) return Failed(call);
            alice_->Talk(300ms);
            call->ResumeClick();
            if (!Await([&] { return call->GetState() == State::kConnected; })) return Failed(call);
            alice_->Talk(300ms);
        }
        followed_.reset();
        watch_.Follow(nullptr);
        for (const auto& sample : watch_.samples) {
            figures.total.push_back(sample.total);
            figures.waited.push_back(sample.waited);
            figures.painted.push_back(sample.painted);
        }
        figures.changes = watch_.changes;

        durationTicks_ = 0;
        const double cpuBefore = benchkit::GuiThreadCpuMs();
        const auto start = Clock::now();
        alice_->Talk(kRunning);
        const double seconds = Ms(Clock::now() - start) / 1000;
        figures.cpuPercent = (benchkit::GuiThreadCpuMs() - cpuBefore) / seconds / 10;
        figures.durationTicks = durationTicks_ / seconds;
        return figures;
    }

private:
    bool Await(const std::function<bool()>& done) { return alice_->Await(done, 60s); }

    std::optional<PhaseFigures> Failed(const CallPtr& call) {
        const std::string trace = testsupport::ReadFile(dir_.Path() / "bob.messages");
        std::printf("concurrentcalls_bench: the call stopped in state %d; SIPp:\n%s\n%s\n",
                    static_cast<int>(call->GetState()), bob_->LogTail().c_str(),
                    trace.substr(trace.size() > 4000 ? trace.size() - 4000 : 0).c_str());
        return std::nullopt;
    }

    gui::LocalCallListItem* RowOf(const CallPtr& call) const {
        for (gui::ListItem* item : list_->GetItems())
            if (auto* row = dynamic_cast<gui::LocalCallListItem*>(item);
                row != nullptr && row->GetChannel() == call)
                return row;
        return nullptr;
    }

    orlisk::GlibEventLoop& loop_;
    testsupport::LabServerProcess lab_{{.registrar = true}};
    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::ChildProcess> bob_;
    RepaintWatch watch_;
    std::unique_ptr<e2e::HeadlessPhone> alice_ = std::make_unique<e2e::HeadlessPhone>(
        loop_,
        e2e::HeadlessPhone::Lab{.serverUrl = lab_.BaseUrlW(),
                                .serverCa = lab_.CaFile(),
                                .registrarTlsPort = lab_.RegistrarTlsPort(),
                                .registrarCa = lab_.CaFile()},
        e2e::HeadlessPhone::Options{});
    boost::shared_ptr<mdl::ZiruDerManager> cards_ = boost::make_shared<mdl::ZiruDerManager>();
    mdl::ILocalCallManager::Connection created_;
    std::map<const mdl::ILocalCallChannel*, mdl::ICallControl::Connection> states_;
    std::map<const mdl::ILocalCallChannel*, mdl::ICallControl::Connection> durations_;
    CallPtr followed_;
    int durationTicks_ = 0;
    std::vector<CallPtr> calls_;
    wxFrame* frame_ = nullptr;
    gui::CallListWindow* list_ = nullptr;
};

void Run(int rounds) {
    const benchkit::ProgramResources resources;
    orlisk::GlibEventLoop loop;
    Bench bench(loop);
    if (!bench.SetUp(rounds)) return;
    const double loadAtStart = enginebench::LoadAverage();
    std::vector<PhaseFigures> one, many;
    for (int round = 0; round < rounds; ++round) {
        auto single = bench.Measure();
        if (!single || !bench.Grow(kManyCalls)) return;
        auto all = bench.Measure();
        if (!all || !bench.Shrink()) return;
        one.push_back(*single);
        many.push_back(*all);
        std::printf(".");
    }
    std::printf("\n");

    using enginebench::Spread;
    const auto each = [](const std::vector<PhaseFigures>& phases, auto pick) {
        std::vector<double> values;
        for (const PhaseFigures& f : phases) values.push_back(pick(f));
        return values;
    };
    const auto report = [&](const char* what, const std::vector<PhaseFigures>& phases) {
        int changes = 0;
        std::size_t samples = 0;
        for (const PhaseFigures& f : phases) {
            changes += f.changes;
            samples += f.total.size();
        }
        std::printf(
            "%s: state change to the row painted, median %s ms (waited %s ms, painted %s ms) "
            "over %zu paints of %d changes; GUI thread %s%% of a core over %lld s with %s "
            "duration signals a second\n",
            what, Spread(each(phases, [](const auto& f) { return Median(f.total); })).c_str(),
            Spread(each(phases, [](const auto& f) { return Median(f.waited); })).c_str(),
            Spread(each(phases, [](const auto& f) { return Median(f.painted); })).c_str(), samples,
            changes, Spread(each(phases, [](const auto& f) { return f.cpuPercent; })).c_str(),
            static_cast<long long>(kRunning.count()),
            Spread(each(phases, [](const auto& f) { return f.durationTicks; })).c_str());
    };
    std::printf(
        "calls view, %d calls against one (SIPp through the lab's registrar), %d round(s), "
        "interleaved; median [min-max] over the rounds; load average %.2f at the start, %.2f at "
        "the end\n",
        kManyCalls, rounds, loadAtStart, enginebench::LoadAverage());
    report("1 call  ", one);
    report("50 calls", many);
    std::vector<double> ratio;
    for (std::size_t i = 0; i < one.size(); ++i)
        ratio.push_back(Median(many[i].total) / std::max(1e-3, Median(one[i].total)));
    const double manyMedian = Median(each(many, [](const auto& f) { return Median(f.total); }));
    std::printf(
        "state change repainted with 50 rows: %.2f ms, %sx the one-row figure; goal <= 1.5x and "
        "< %.0f ms: %s\n",
        manyMedian, Spread(ratio).c_str(), kFrameMs,
        Verdict(Median(ratio) <= 1.5 && manyMedian < kFrameMs));
    const double cpu = Median(each(many, [](const auto& f) { return f.cpuPercent; }));
    std::printf("GUI thread with 50 running durations: %.2f%% of a core; goal < 5%%: %s\n", cpu,
                Verdict(cpu < 5));
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int code = benchkit::RunOnPrivateDisplay("concurrentcalls_bench", [&] { Run(rounds); });
    curl_global_cleanup();
    return code;
}
